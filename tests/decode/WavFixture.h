#pragma once

// Small WAV files built in the test, and a private temporary folder.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wavfixture {

using Bytes = std::vector<uint8_t>;

inline void PutLe(Bytes &Out, uint32_t Value, int Width)
{
    for (int i = 0; i < Width; ++i)
        Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

inline uint32_t GetLe32(const Bytes &In, size_t Offset)
{
    return uint32_t(In.at(Offset)) | uint32_t(In.at(Offset + 1)) << 8
            | uint32_t(In.at(Offset + 2)) << 16 | uint32_t(In.at(Offset + 3)) << 24;
}

struct TChunk
{
    std::string Id; // 4 characters
    Bytes Body;
};

struct TWavLayout
{
    uint16_t FormatTag = 1;
    uint16_t Channels = 2;
    uint32_t SampleRate = 44100;
    uint16_t BitsPerSample = 16;
    uint16_t BlockAlign = 0; // 0: Channels * BitsPerSample / 8
    uint32_t FmtSize = 16; // more than 16: zero bytes follow the fields
    Bytes Data;
    std::optional<uint32_t> DataSize; // the size field, if not Data.size()
    std::vector<TChunk> BeforeData; // between fmt and data
    std::vector<TChunk> AfterData;
};

inline void PutChunk(Bytes &Out, const std::string &Id, const Bytes &Body)
{
    Out.insert(Out.end(), Id.begin(), Id.end());
    PutLe(Out, static_cast<uint32_t>(Body.size()), 4);
    Out.insert(Out.end(), Body.begin(), Body.end());
    if (Body.size() % 2)
        Out.push_back(0);
}

// RiffSize is the length of what is written minus 8, even when DataSize
// claims more than Data holds (a file cut off inside its data chunk).
inline Bytes BuildWav(const TWavLayout &Layout)
{
    const uint16_t align = Layout.BlockAlign ? Layout.BlockAlign
                                             : uint16_t(Layout.Channels * Layout.BitsPerSample / 8);
    Bytes fmt;
    PutLe(fmt, Layout.FormatTag, 2);
    PutLe(fmt, Layout.Channels, 2);
    PutLe(fmt, Layout.SampleRate, 4);
    PutLe(fmt, Layout.SampleRate * align, 4);
    PutLe(fmt, align, 2);
    PutLe(fmt, Layout.BitsPerSample, 2);
    fmt.resize(Layout.FmtSize, 0);

    Bytes body {'W', 'A', 'V', 'E'};
    PutChunk(body, "fmt ", fmt);
    for (const TChunk &c : Layout.BeforeData)
        PutChunk(body, c.Id, c.Body);
    body.insert(body.end(), {'d', 'a', 't', 'a'});
    PutLe(body, Layout.DataSize.value_or(static_cast<uint32_t>(Layout.Data.size())), 4);
    body.insert(body.end(), Layout.Data.begin(), Layout.Data.end());
    if (Layout.Data.size() % 2)
        body.push_back(0);
    for (const TChunk &c : Layout.AfterData)
        PutChunk(body, c.Id, c.Body);

    Bytes file {'R', 'I', 'F', 'F'};
    PutLe(file, static_cast<uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// 16-bit stereo music-like test signal: two tones whose level swells and
// falls over about a second, different on each channel, so the expander
// works through its whole range.
inline Bytes Stereo16(uint32_t Frames, uint32_t SampleRate = 44100)
{
    Bytes out;
    for (uint32_t i = 0; i < Frames; ++i) {
        const double t = double(i) / SampleRate;
        const double env = 0.02 + 0.4 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.9 * t));
        const double l = env * std::sin(2 * std::numbers::pi * 440 * t);
        const double r = env * std::sin(2 * std::numbers::pi * 1250 * t + 0.3);
        PutLe(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(l * 32767))), 2);
        PutLe(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(r * 32767))), 2);
    }
    return out;
}

inline Bytes ReadFile(const std::filesystem::path &Path)
{
    std::ifstream in(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path &Path, const Bytes &Content)
{
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(Content.data()),
              static_cast<std::streamsize>(Content.size()));
}

// A fresh folder under the system's temporary folder, removed with its contents.
class TTempDir
{
public:
    TTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-test.XXXXXX");
        if (mkdtemp(pattern.data()))
            Dir = pattern;
    }
    ~TTempDir()
    {
        std::error_code ignored;
        if (!Dir.empty())
            std::filesystem::remove_all(Dir, ignored);
    }
    TTempDir(const TTempDir &) = delete;
    TTempDir &operator=(const TTempDir &) = delete;

    std::string operator/(const std::string &Name) const { return (Dir / Name).string(); }
    const std::filesystem::path &Path() const { return Dir; }

private:
    std::filesystem::path Dir;
};

} // namespace wavfixture
