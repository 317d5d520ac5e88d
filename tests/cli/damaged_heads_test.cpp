// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged heads on every reader: one kind of damage per row, one container
// (and reader) per column, each cell the result cxdecode must give, as a
// user runs it. The same damage gives the same result whichever reader
// decodes the file: our WAV reader (44100 Hz), libsndfile for a plain WAV at
// another rate, and libsndfile for the other containers.

#include "base/MessageBody.h"
#include "base/QuoteName.h"
#include "cli/RunCxdecode.h"
#include "decode/DecodeJob.h"
#include "decode/JobTexts.h"
#include "sndfile/SoundFixture.h"
#include "support/ReferenceDecode.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestSignal.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace {

using namespace testkit;

enum class TColumn { Wav, Wav22050, Wavex, Rf64, W64, Flac, Aiff };

struct TContainer
{
    TColumn Column;
    const char *Name; // the input's file name
    uint32_t Rate;
    int Format; // libsndfile's; 0: built here, a plain WAV
};

const TContainer kContainers[] = {
        {TColumn::Wav, "native.wav", 44100, 0},
        {TColumn::Wav22050, "libsndfile.wav", 22050, 0},
        {TColumn::Wavex, "extensible.wav", 44100, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
        {TColumn::Rf64, "in.rf64", 44100, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
        {TColumn::W64, "in.w64", 44100, SF_FORMAT_W64 | SF_FORMAT_PCM_16},
        {TColumn::Flac, "in.flac", 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {TColumn::Aiff, "in.aiff", 44100, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
};

constexpr uint32_t kAlign = 4; // 16-bit stereo

size_t Find(const Bytes &File, const char *Id, size_t From = 0)
{
    const auto at = std::search(File.begin() + long(From), File.end(), Id, Id + 4);
    EXPECT_NE(at, File.end()) << Id;
    return size_t(at - File.begin());
}

void SetLe32(Bytes &File, size_t At, uint32_t Value)
{
    for (int i = 0; i < 4; ++i)
        File.at(At + i) = uint8_t(Value >> (8 * i));
}

void SetLe64(Bytes &File, size_t At, uint64_t Value)
{
    for (int i = 0; i < 8; ++i)
        File.at(At + i) = uint8_t(Value >> (8 * i));
}

void SetBe32(Bytes &File, size_t At, uint32_t Value)
{
    for (int i = 0; i < 4; ++i)
        File.at(At + i) = uint8_t(Value >> (24 - 8 * i));
}

// Where each container keeps the fields the damages change.
struct TPlaces
{
    size_t DataStart = 0; // first sample byte (not for FLAC)
    size_t DataSize = 0; // the data size field
};

TPlaces PlacesOf(TColumn Column, const Bytes &File)
{
    switch (Column) {
    case TColumn::W64:
        return {Find(File, "data") + 24, Find(File, "data") + 16};
    case TColumn::Aiff:
        return {Find(File, "SSND") + 16, Find(File, "SSND") + 4};
    case TColumn::Flac:
        return {};
    default: // RIFF and RF64: the data chunk's head (RF64: its size says "see ds64")
        return {Find(File, "data", 12) + 8, Find(File, "data", 12) + 4};
    }
}

// What a cell expects: exit status, whole frames decoded (the first ones of
// the signal), and what differs between head and file.
struct TExpect
{
    int Status = 0;
    uint64_t Frames = 0;
    TDataMismatch Mismatch;
    bool FewerFrames = false; // a FLAC cut: some whole blocks, MissingFrames the rest
    const char *Refusal = nullptr; // refused before any output, with this text
};

// A row: changes File (the signal's Frames frames in Column's container) and
// says what cxdecode must make of it, or nullopt where the damage does not
// apply to that container.
using TDamage = std::optional<TExpect> (*)(TColumn Column, Bytes &File, uint64_t Frames);

bool IsRiff(TColumn Column)
{
    return Column == TColumn::Wav || Column == TColumn::Wav22050 || Column == TColumn::Wavex;
}

// The data size field as the container states it (W64's counts its 24-byte
// head, AIFF's SSND its offset and block size fields, RF64's lives in ds64).
void SetDataSize(TColumn Column, Bytes &File, uint64_t DataBytes)
{
    const TPlaces places = PlacesOf(Column, File);
    switch (Column) {
    case TColumn::W64:
        SetLe64(File, places.DataSize, DataBytes + 24);
        break;
    case TColumn::Aiff:
        SetBe32(File, places.DataSize, uint32_t(DataBytes + 8));
        break;
    case TColumn::Rf64:
        SetLe64(File, 28, DataBytes); // ds64: RIFF size, data size, frames
        break;
    default:
        SetLe32(File, places.DataSize, uint32_t(DataBytes));
        break;
    }
}

// STREAMINFO's 36-bit frame count, at bytes 21 to 25.
void SetFlacFrames(Bytes &File, uint64_t Frames)
{
    File.at(21) = uint8_t((File[21] & 0xF0) | ((Frames >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i)
        File.at(22 + i) = uint8_t(Frames >> (24 - 8 * i));
}

const struct
{
    const char *Name;
    TDamage Damage;
} kDamages[] = {
        {"streaming sizes (0xFFFFFFFF, length unknown)",
         [](TColumn c, Bytes &f, uint64_t n) -> std::optional<TExpect> {
             if (c == TColumn::Flac) {
                 SetFlacFrames(f, 0); // a FLAC head without a count
                 return TExpect {0, n, {}};
             }
             if (!IsRiff(c))
                 return std::nullopt;
             SetLe32(f, 4, 0xFFFFFFFF);
             SetDataSize(c, f, 0xFFFFFFFF);
             return TExpect {0, n, {}};
         }},
        {"data size 0xFFFFFFF0, far beyond the file",
         [](TColumn c, Bytes &f, uint64_t n) -> std::optional<TExpect> {
             if (c == TColumn::Flac) {
                 SetFlacFrames(f, (uint64_t(1) << 36) - 1);
                 return TExpect {0, n, {.MissingFrames = (uint64_t(1) << 36) - 1 - n}};
             }
             const uint64_t claim = c == TColumn::Aiff ? 0xFFFFFFF0u - 8 : 0xFFFFFFF0u;
             SetDataSize(c, f, claim);
             return TExpect {0, n, {.MissingBytes = claim - n * kAlign}};
         }},
        {"data size 0 with the audio after it",
         [](TColumn c, Bytes &f, uint64_t n) -> std::optional<TExpect> {
             if (c == TColumn::Flac)
                 return std::nullopt;
             SetDataSize(c, f, 0);
             return TExpect {0, 0, {.UnclaimedBytes = n * kAlign}};
         }},
        {"data size half of the audio (FLAC: its frame count)",
         [](TColumn c, Bytes &f, uint64_t n) -> std::optional<TExpect> {
             if (c == TColumn::Flac) {
                 SetFlacFrames(f, n / 2);
                 return TExpect {0, n / 2, {.UnclaimedFrames = n - n / 2}};
             }
             SetDataSize(c, f, n / 2 * kAlign);
             return TExpect {0, n / 2, {.UnclaimedBytes = (n - n / 2) * kAlign}};
         }},
        {"a killed decode's partial file: RIFF size 36, data size 0, audio after",
         [](TColumn c, Bytes &f, uint64_t n) -> std::optional<TExpect> {
             if (c != TColumn::Wav && c != TColumn::Wav22050)
                 return std::nullopt;
             SetLe32(f, 4, 36);
             SetDataSize(c, f, 0);
             return TExpect {0, 0, {.UnclaimedBytes = n * kAlign}};
         }},
        {"RIFF (form) size equal to the file's length",
         [](TColumn c, Bytes &f, uint64_t n) -> std::optional<TExpect> {
             switch (c) {
             case TColumn::Flac:
                 return std::nullopt;
             case TColumn::Rf64:
                 SetLe64(f, 20, f.size());
                 break;
             case TColumn::W64:
                 SetLe64(f, 16, f.size() + 8);
                 break;
             case TColumn::Aiff:
                 SetBe32(f, 4, uint32_t(f.size()));
                 break;
             default:
                 SetLe32(f, 4, uint32_t(f.size()));
             }
             return TExpect {0, n, {}};
         }},
        {"ByteRate 0",
         [](TColumn c, Bytes &f, uint64_t n) -> std::optional<TExpect> {
             if (c == TColumn::Flac || c == TColumn::Aiff)
                 return std::nullopt;
             // The fmt body's third field, after tag, channels and rate.
             const size_t fmt = c == TColumn::W64 ? Find(f, "fmt ") + 24 : Find(f, "fmt ") + 8;
             SetLe32(f, fmt + 8, 0);
             return TExpect {0, n, {}};
         }},
        {"cut short: 1000 bytes of the data missing",
         [](TColumn c, Bytes &f, uint64_t n) -> std::optional<TExpect> {
             if (c == TColumn::Flac) {
                 f.resize(f.size() * 6 / 10);
                 return TExpect {0, 0, {}, true};
             }
             f.resize(f.size() - 1000); // the data is the last chunk
             return TExpect {0, n - 250, {.MissingBytes = 1000}};
         }},
        {"cut inside a frame: 1001 bytes missing",
         [](TColumn c, Bytes &f, uint64_t n) -> std::optional<TExpect> {
             if (c == TColumn::Flac)
                 return std::nullopt;
             f.resize(f.size() - 1001);
             return TExpect {0, n - 251, {.MissingBytes = 1001, .CutFrameBytes = 3}};
         }},
        {"a data chunk shorter than one frame",
         [](TColumn c, Bytes &f, uint64_t) -> std::optional<TExpect> {
             if (c == TColumn::Flac)
                 return std::nullopt;
             SetDataSize(c, f, 3);
             f.resize(PlacesOf(c, f).DataStart + 3);
             return TExpect {0, 0, {.CutFrameBytes = 3}};
         }},
        {"an ID3v1 tag appended to the file",
         [](TColumn, Bytes &f, uint64_t n) -> std::optional<TExpect> {
             Bytes tag = AsBytes("TAG");
             tag.resize(128, ' ');
             f.insert(f.end(), tag.begin(), tag.end());
             return TExpect {0, n, {}};
         }},
        {"AIFF SSND offset beyond its chunk",
         [](TColumn c, Bytes &f, uint64_t n) -> std::optional<TExpect> {
             if (c != TColumn::Aiff)
                 return std::nullopt;
             SetBe32(f, Find(f, "SSND") + 8, 0x7FFFFFF0);
             return TExpect {0, 0, {.UnclaimedBytes = n * kAlign}};
         }},
        {"16-bit samples in frames of 8 bytes, another stereo width",
         [](TColumn c, Bytes &f, uint64_t) -> std::optional<TExpect> {
             if (c == TColumn::Flac || c == TColumn::Aiff)
                 return std::nullopt;
             const size_t fmt = c == TColumn::W64 ? Find(f, "fmt ") + 24 : Find(f, "fmt ") + 8;
             f.at(fmt + 12) = 8;
             return TExpect {.Status = 1, .Refusal = SWrongFrameSize};
         }},
        {"FLAC damaged in the middle: audio lost",
         [](TColumn c, Bytes &f, uint64_t) -> std::optional<TExpect> {
             if (c != TColumn::Flac)
                 return std::nullopt;
             for (size_t i = f.size() / 2; i < f.size() / 2 + 2000; ++i)
                 f[i] = uint8_t(i * 37);
             return TExpect {1, 0, {}, true};
         }},
};

Bytes DecodeOf(const Bytes &Data, uint32_t Rate)
{
    return ReferenceDecode(Data,
                           {.Mode = TCXMode::CX20,
                            .SampleRate = Rate,
                            .Rows = TRateRows::Derived,
                            .Format = {TSampleEncoding::S16, 2},
                            .PieceFrames = 777});
}

TEST(DamagedHeads, EachDamageGivesTheSameResultOnEveryReader)
{
    TTempDir dir;
    for (const TContainer &container : kContainers) {
        const uint64_t frames = container.Rate / 2;
        const Bytes data
                = soundfixture::Signal(TSampleEncoding::S16, uint32_t(frames), container.Rate);
        const Bytes decoded = DecodeOf(data, container.Rate);
        Bytes whole;
        if (container.Format == 0) {
            whole = BuildWav({.SampleRate = container.Rate, .Data = data});
        } else {
            ASSERT_TRUE(soundfixture::WriteWithLibsndfile(
                    dir / "w", container.Format, TSampleEncoding::S16, container.Rate, data));
            whole = ReadFile(dir / "w");
        }
        for (const auto &row : kDamages) {
            Bytes file = whole;
            const std::optional<TExpect> expect = row.Damage(container.Column, file, frames);
            if (!expect)
                continue;
            SCOPED_TRACE(std::string(container.Name) + ": " + row.Name);
            ASSERT_TRUE(WriteFile(dir / container.Name, file));
            std::filesystem::remove(dir / "out.wav");
            const TResult r = RunCxdecode(dir, {"--force", container.Name, "-o", "out.wav"});
            EXPECT_EQ(r.Status, expect->Status) << r.Err;
            if (r.Status != expect->Status)
                continue;
            if (expect->Refusal) {
                EXPECT_EQ(r.Err,
                          "cxdecode: " + QuoteName(container.Name)
                                  + ": error: " + MessageBody(expect->Refusal) + "\n");
                EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
                EXPECT_FALSE(std::filesystem::exists(dir / "out.partial.wav"));
                continue;
            }
            if (expect->Status != 0) {
                EXPECT_NE(r.Err.find(MessageBody(SInputReadError)), std::string::npos) << r.Err;
                EXPECT_TRUE(std::filesystem::exists(dir / "out.partial.wav"));
                std::filesystem::remove(dir / "out.partial.wav");
                continue;
            }
            // A WAV of whole frames, never RF64 for what the file cannot hold.
            const Bytes out = ReadFile(dir / "out.wav");
            ASSERT_GE(out.size(), 44u);
            EXPECT_EQ(Slice(out, 0, 4), AsBytes("RIFF"));
            const Bytes got = Slice(out, 44, GetLe32(out, 40));
            EXPECT_EQ(got.size() % kAlign, 0u);
            const uint64_t gotFrames = got.size() / kAlign;
            TDataMismatch mismatch = expect->Mismatch;
            if (expect->FewerFrames) {
                EXPECT_LT(gotFrames, frames);
                mismatch.MissingFrames = frames - gotFrames;
            } else {
                EXPECT_EQ(gotFrames, expect->Frames);
            }
            EXPECT_TRUE(got == Slice(decoded, 0, got.size())) << "the first frames' decode";
            // One warning line per count, with that count.
            std::string warnings;
            for (const std::string &line : DataMismatchWarnings(mismatch, "decoded"))
                warnings += "cxdecode: " + QuoteName(container.Name) + ": warning: " + line + "\n";
            // The signal's own clipping is warned about as well; not the point here.
            std::string said;
            for (const std::string &line : Lines(r.Err))
                if (line.find(" samples clipped at full scale") == std::string::npos)
                    said += line + "\n";
            EXPECT_EQ(said, warnings);
        }
    }
}

// Every path that reads an input says the same of the same damage: the
// encoder, a stretch that runs to the end of the data, and a pair of mono
// files with that damage each (their counts add up to the stereo bytes).
TEST(DamagedHeads, EveryPathSaysTheSame)
{
    TTempDir dir;
    const uint32_t rate = 44100;
    const uint64_t frames = 22050;
    const Bytes data = soundfixture::Signal(TSampleEncoding::S16, uint32_t(frames), rate);
    Bytes left, right;
    for (size_t i = 0; i < data.size(); i += 4) {
        left.insert(left.end(), data.begin() + long(i), data.begin() + long(i) + 2);
        right.insert(right.end(), data.begin() + long(i) + 2, data.begin() + long(i) + 4);
    }
    const struct
    {
        const char *What;
        std::optional<uint32_t> DataSize; // the head's claim, in stereo bytes
        uint64_t FileFrames; // frames the file holds
        uint64_t Decoded;
        TDataMismatch Mismatch;
    } cases[] = {
            {"streamed", 0xFFFFFFFF, frames, frames, {}},
            {"data size 0, audio after it", 0, frames, 0, {.UnclaimedBytes = frames * kAlign}},
            {"cut short",
             uint32_t(frames * kAlign),
             frames - 250,
             frames - 250,
             {.MissingBytes = 250 * kAlign}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        const auto wav = [&](const Bytes &Samples, uint16_t Channels) {
            const uint32_t perFrame = Channels * 2u;
            const std::optional<uint32_t> size = !c.DataSize || *c.DataSize == 0xFFFFFFFF
                    ? c.DataSize
                    : std::optional<uint32_t>(*c.DataSize / kAlign * perFrame);
            Bytes file = BuildWav({.Channels = Channels,
                                   .Data = Slice(Samples, 0, c.FileFrames * perFrame),
                                   .DataSize = size});
            if (c.DataSize == 0xFFFFFFFF)
                SetLe32(file, 4, 0xFFFFFFFF);
            return file;
        };
        ASSERT_TRUE(WriteFile(dir / "in.wav", wav(data, 2)));
        ASSERT_TRUE(WriteFile(dir / "L.wav", wav(left, 1)));
        ASSERT_TRUE(WriteFile(dir / "R.wav", wav(right, 1)));
        const auto said
                = [](const TDataMismatch &Mismatch, const std::string &Prefix, const char *Verb) {
                      std::string text;
                      for (const std::string &line : DataMismatchWarnings(Mismatch, Verb))
                          text += Prefix + line + "\n";
                      return text;
                  };
        const auto warnings = [](const std::string &Err) {
            std::string text;
            for (const std::string &line : Lines(Err))
                if (line.find("warning: the ") != std::string::npos)
                    text += line + "\n";
            return text;
        };
        const struct
        {
            const char *Path;
            std::string Program;
            std::vector<std::string> Args;
            std::string Prefix;
            const char *Verb;
            uint64_t Frames; // of the output
        } paths[] = {
                {"cxdecode",
                 CXDECODE_PATH,
                 {"--force", "in.wav", "-o", "out.wav"},
                 "cxdecode: in.wav: warning: ",
                 "decoded",
                 c.Decoded},
                {"cxencode",
                 CXENCODE_PATH,
                 {"--force", "in.wav", "-o", "out.wav"},
                 "cxencode: in.wav: warning: ",
                 "encoded",
                 c.Decoded},
                {"a stretch to the end",
                 CXDECODE_PATH,
                 {"--force", "--from", "0", "in.wav", "-o", "out.wav"},
                 "cxdecode: in.wav: warning: ",
                 "decoded",
                 c.Decoded},
                {"a pair",
                 CXDECODE_PATH,
                 {"--force", "--pair", "L.wav", "R.wav", "-o", "out.wav"},
                 "cxdecode: L.wav: warning: ",
                 "decoded",
                 c.Decoded},
        };
        for (const auto &path : paths) {
            SCOPED_TRACE(path.Path);
            if (c.Decoded == 0 && std::string(path.Path) == "a stretch to the end")
                continue; // nothing to stretch: refused before it starts
            const TResult r = RunProgram(path.Program, dir, path.Args);
            ASSERT_EQ(r.Status, 0) << r.Err;
            const Bytes out = ReadFile(dir / "out.wav");
            ASSERT_GE(out.size(), 44u);
            EXPECT_EQ(GetLe32(out, 40) / (GetLe16(out.data() + 32)), path.Frames);
            EXPECT_EQ(warnings(r.Err), said(c.Mismatch, path.Prefix, path.Verb));
        }
    }
}

// Samples in frames of the size of another width. Our reader's codec picks
// its conversion by the frame size, libsndfile reads by the width: each
// would decode such a file differently, so every reader refuses it alike,
// and the frame size that fits decodes on every reader.
TEST(DamagedHeads, AFrameSizeOfAnotherWidthIsRefusedOnEveryReader)
{
    TTempDir dir;
    const struct
    {
        const char *What;
        uint16_t Tag, Bits, Align; // Align: of a stereo frame
    } widths[] = {
            {"16-bit in 4-byte frames, as it should be", 1, 16, 4},
            {"16-bit in 8-byte frames", 1, 16, 8},
            {"16-bit in 6-byte frames", 1, 16, 6},
            {"24-bit in 4-byte frames", 1, 24, 4},
            {"24-bit in 8-byte frames", 1, 24, 8},
            {"32-bit in 6-byte frames", 1, 32, 6},
            {"float in 4-byte frames", 3, 32, 4},
    };
    const struct
    {
        const char *Reader;
        uint32_t Rate;
        bool Pair; // two mono files, half the frame size each
    } readers[] = {
            {"our WAV reader", 44100, false},
            {"libsndfile", 22050, false},
            {"a pair", 44100, true},
    };
    // Whole frames of every size above; silence, so that no width clips.
    const Bytes data(4410 * 24, 0);
    for (const auto &w : widths) {
        for (const auto &r : readers) {
            SCOPED_TRACE(std::string(w.What) + ", " + r.Reader);
            std::vector<std::string> args = {"-q", "--force", "-o", "out.wav"};
            std::string expected;
            if (r.Pair) {
                for (const char *name : {"L.wav", "R.wav"})
                    ASSERT_TRUE(WriteFile(dir / name,
                                          BuildWav({.FormatTag = w.Tag,
                                                    .Channels = 1,
                                                    .SampleRate = r.Rate,
                                                    .BitsPerSample = w.Bits,
                                                    .BlockAlign = uint16_t(w.Align / 2),
                                                    .Data = Slice(data, 0, data.size() / 2)})));
                args.insert(args.end(), {"--pair", "L.wav", "R.wav"});
                expected = "cxdecode: L.wav: error: frame size (block align) of "
                        + std::to_string(w.Align / 2) + " bytes does not match one channel of "
                        + std::to_string(w.Bits) + "-bit samples\n";
            } else {
                ASSERT_TRUE(WriteFile(dir / "in.wav",
                                      BuildWav({.FormatTag = w.Tag,
                                                .SampleRate = r.Rate,
                                                .BitsPerSample = w.Bits,
                                                .BlockAlign = w.Align,
                                                .Data = data})));
                args.push_back("in.wav");
                expected = "cxdecode: in.wav: error: " + MessageBody(SWrongFrameSize) + "\n";
            }
            std::filesystem::remove(dir / "out.wav");
            const TResult run = RunCxdecode(dir, args);
            if (w.Align == w.Bits / 4) {
                EXPECT_EQ(run.Status, 0) << run.Err;
                EXPECT_EQ(ReadFile(dir / "out.wav").size(), 44 + data.size());
                continue;
            }
            EXPECT_EQ(run.Status, 1);
            EXPECT_EQ(run.Err, expected);
            EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
            EXPECT_FALSE(std::filesystem::exists(dir / "out.partial.wav"));
        }
    }
}

// Runs cxdecode with Args, its standard output a pipe. Once the run has
// written its first bytes (it opened and measured its input before), Change
// acts on the input; then the output is read to its end into Out.
TProgramResult RunWhileChanging(const TTempDir &Dir, const std::vector<std::string> &Args,
                                const std::function<void()> &Change, Bytes &Out)
{
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = StartProgram(CXDECODE_PATH, Dir, Args, {.StdoutFd = fds[1]});
    close(fds[1]);
    pollfd ready {fds[0], POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 30000), 1) << "no output";
    Change();
    uint8_t chunk[65536];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        Out.insert(Out.end(), chunk, chunk + n);
    close(fds[0]);
    return WaitProgram(Dir, pid);
}

// A file another program changes while it is read. Cut short: every reader
// fails the run as a read error, naming the file of a pair that failed.
// Grown where the data runs to the end of the file (a streamed WAV,
// headerless samples): the audio appended is counted and said, not decoded,
// since the run was planned for the file as it was (a WAV or RF64 output,
// the progress).
TEST(DamagedHeads, AFileThatChangesWhileItIsReadIsSaidSo)
{
    const uint32_t frames = 44100 * 5;
    const struct
    {
        const char *Reader;
        uint32_t Rate;
        bool Streamed; // data sizes 0xFFFFFFFF
        bool Raw;
        bool Pair; // the right file changes
    } readers[] = {
            {"our WAV reader", 44100, false, false, false},
            {"our WAV reader, streamed", 44100, true, false, false},
            {"libsndfile", 22050, false, false, false},
            {"libsndfile, streamed", 22050, true, false, false},
            {"raw file", 44100, false, true, false},
            {"pair", 44100, false, false, true},
            {"pair, streamed", 44100, true, false, true},
    };
    for (const auto &reader : readers) {
        for (const bool grows : {false, true}) {
            if (grows && !reader.Streamed && !reader.Raw)
                continue; // audio after a counted data chunk is the head's to give
            SCOPED_TRACE(std::string(reader.Reader) + (grows ? ", grows" : ", cut short"));
            TTempDir dir;
            const Bytes data = Stereo16(frames, reader.Rate);
            const uint16_t channels = reader.Pair ? 1 : 2;
            const auto wav = [&](const Bytes &Samples) {
                Bytes file = BuildWav({.Channels = channels,
                                       .SampleRate = reader.Rate,
                                       .Data = Samples,
                                       .DataSize = reader.Streamed
                                               ? std::optional<uint32_t>(0xFFFFFFFF)
                                               : std::nullopt});
                if (reader.Streamed)
                    SetLe32(file, 4, 0xFFFFFFFF);
                return file;
            };
            std::vector<std::string> args = {"-o", "-"};
            std::string changed = "in.wav";
            if (reader.Raw) {
                changed = "in.pcm";
                ASSERT_TRUE(WriteFile(dir / changed, data));
                args.insert(args.end(), {"--raw", "s16le", "--rate", "44100", changed});
            } else if (reader.Pair) {
                changed = "R.wav";
                Bytes sides[2];
                for (size_t i = 0; i < data.size(); i += 4)
                    for (int side = 0; side < 2; ++side)
                        Append(sides[side], Slice(data, i + 2 * side, 2));
                ASSERT_TRUE(WriteFile(dir / "L.wav", wav(sides[0])));
                ASSERT_TRUE(WriteFile(dir / "R.wav", wav(sides[1])));
                args.insert(args.end(), {"--pair", "L.wav", "R.wav"});
            } else {
                ASSERT_TRUE(WriteFile(dir / changed, wav(data)));
                args.push_back(changed);
            }
            const std::string path = dir / changed;
            const uint64_t length = std::filesystem::file_size(path);
            const uint64_t appended = grows ? 8820 : 0;
            Bytes out;
            const TProgramResult r = RunWhileChanging(
                    dir, args,
                    [&] {
                        if (grows) {
                            const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
                            const Bytes more = Slice(data, 0, appended);
                            EXPECT_EQ(write(fd, more.data(), more.size()), ssize_t(more.size()));
                            close(fd);
                        } else {
                            EXPECT_EQ(truncate(path.c_str(), off_t(length / 4)), 0);
                        }
                    },
                    out);
            if (!grows) {
                EXPECT_EQ(r.Status, 1);
                EXPECT_NE(r.Err.find(MessageBody(SInputReadError)), std::string::npos) << r.Err;
                if (reader.Pair) {
                    EXPECT_NE(r.Err.find("(R.wav: "), std::string::npos) << r.Err;
                }
                continue;
            }
            EXPECT_EQ(r.Status, 0) << r.Err;
            // Every frame of the file as it was, in a WAV stream (raw: as it is).
            EXPECT_EQ(out.size(), (reader.Raw ? 0 : 44) + data.size());
            const std::string input = reader.Pair ? "L.wav" : changed;
            std::string said;
            for (const std::string &line : Lines(r.Err))
                if (line.find(": warning: ") != std::string::npos
                    && line.find(" samples clipped at full scale") == std::string::npos)
                    said += line + "\n";
            EXPECT_EQ(said,
                      "cxdecode: " + input + ": warning: "
                              + DataMismatchWarnings({.AppendedBytes = appended}, "decoded")[0]
                              + "\n");
        }
    }
}

} // namespace
