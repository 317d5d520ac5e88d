#pragma once

// Builders for small WAV byte images and a private temporary folder, shared by
// the reader and writer tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace wavtest {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes &To, const Bytes &From)
{
    To.insert(To.end(), From.begin(), From.end());
}

inline Bytes Le16(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8)};
}

inline Bytes Le32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

inline Bytes Id(const char *Four)
{
    return {uint8_t(Four[0]), uint8_t(Four[1]), uint8_t(Four[2]), uint8_t(Four[3])};
}

// A chunk: head, body and the pad byte an odd body needs. DeclaredSize
// overrides the size field (for chunks that lie about their length).
inline Bytes Chunk(const char *ChunkId, const Bytes &Body,
                   std::optional<uint32_t> DeclaredSize = std::nullopt)
{
    Bytes Out = Id(ChunkId);
    Append(Out, Le32(DeclaredSize.value_or(uint32_t(Body.size()))));
    Append(Out, Body);
    if (Body.size() % 2 != 0)
        Out.push_back(0);
    return Out;
}

struct Format
{
    uint16_t Tag = 1;
    uint16_t Channels = 2;
    uint32_t Rate = 44100;
    uint16_t Align = 4;
    uint16_t Bits = 16;
};

// A fmt chunk of 16 + Extra bytes.
inline Bytes FmtChunk(const Format &f, uint32_t Extra = 0)
{
    Bytes Body;
    Append(Body, Le16(f.Tag));
    Append(Body, Le16(f.Channels));
    Append(Body, Le32(f.Rate));
    Append(Body, Le32(f.Rate * f.Align));
    Append(Body, Le16(f.Align));
    Append(Body, Le16(f.Bits));
    Body.resize(Body.size() + Extra, 0);
    return Chunk("fmt ", Body);
}

inline Bytes Pattern(std::size_t Count, uint8_t Seed = 1)
{
    Bytes Out(Count);
    for (std::size_t i = 0; i < Count; ++i)
        Out[i] = uint8_t(Seed + i * 7 + (i >> 8));
    return Out;
}

// "RIFF", size (by default what follows it), form type, then the chunks.
inline Bytes Riff(std::initializer_list<Bytes> Chunks, std::optional<uint32_t> RiffSize = {},
                  const char *RiffId = "RIFF", const char *Form = "WAVE")
{
    Bytes Body = Id(Form);
    for (const Bytes &c : Chunks)
        Append(Body, c);
    Bytes Out = Id(RiffId);
    Append(Out, Le32(RiffSize.value_or(uint32_t(Body.size()))));
    Append(Out, Body);
    return Out;
}

// A private folder, removed with its contents at the end of the test.
class TempDirTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string Templ = (std::filesystem::temp_directory_path() / "ostrel-wav.XXXXXX").string();
        ASSERT_NE(::mkdtemp(Templ.data()), nullptr);
        Dir = Templ;
    }
    void TearDown() override
    {
        std::error_code Ec;
        std::filesystem::remove_all(Dir, Ec);
    }

    std::string Path(const std::string &Name) const { return (Dir / Name).string(); }

    std::string Write(const std::string &Name, const Bytes &Content) const
    {
        const std::string p = Path(Name);
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(Content.data()), std::streamsize(Content.size()));
        EXPECT_TRUE(f.good()) << p;
        return p;
    }

    static Bytes Read(const std::string &p)
    {
        std::ifstream f(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    std::filesystem::path Dir;
};

} // namespace wavtest
