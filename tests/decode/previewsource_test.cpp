// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/PreviewSource.h"

#include "decode/Stretch.h"
#include "open/InputAcceptance.h"
#include "samples/RawPcmIn.h"
#include "support/ReferenceDecode.h"
#include "support/TempDir.h"
#include "support/TestSignal.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using namespace testkit;

constexpr uint32_t Rate = 44100;
// Longer than the lead-in, so that positions both inside and beyond it occur.
constexpr uint32_t Frames = Rate * 12;

// The 16-bit test signal widened to 24 bits, plus a low byte that the
// 16-bit copy cannot carry.
Bytes Widen24(const Bytes &Data16)
{
    Bytes out;
    for (size_t i = 0; i + 1 < Data16.size(); i += 2) {
        out.push_back(uint8_t(i * 37));
        out.push_back(Data16[i]);
        out.push_back(Data16[i + 1]);
    }
    return out;
}

struct TInput
{
    const char *Name;
    TSampleFormat Format;
    uint16_t Bits;
};

const TInput Inputs[] = {
        {"16-bit", {TSampleEncoding::S16, 2}, 16},
        {"24-bit", {TSampleEncoding::S24, 2}, 24},
};

struct TDifference
{
    double MaxLsb = 0.0; // largest difference, in units of the format's last bit
    size_t LastFrame = 0; // last frame that differs (0 also when none does)
};

TDifference Compare(const TInput &In, const Bytes &A, const Bytes &B)
{
    const uint32_t frames = uint32_t(std::min(A.size(), B.size()) / In.Format.FrameBytes());
    std::vector<double> al(frames), ar(frames), bl(frames), br(frames);
    DecodeBlock(In.Format, A.data(), frames * In.Format.FrameBytes(), al.data(), ar.data());
    DecodeBlock(In.Format, B.data(), frames * In.Format.FrameBytes(), bl.data(), br.data());
    const double lsb = std::ldexp(1.0, 1 - In.Bits);
    TDifference d;
    for (size_t i = 0; i < frames; ++i) {
        const double worst = std::max(std::fabs(al[i] - bl[i]), std::fabs(ar[i] - br[i])) / lsb;
        if (worst > 0.0)
            d.LastFrame = i;
        d.MaxLsb = std::max(d.MaxLsb, worst);
    }
    return d;
}

class PreviewSourceTest : public TempDirTest
{
protected:
    // Opens Path under the window's rule, as the preview window does, and
    // hands its source to Source; the input stays open with the fixture.
    bool Open(TPreviewSource &Source, const std::string &Path)
    {
        Opened.push_back(OpenWindowInput(Path));
        return Opened.back()->Source && Source.Open(*Opened.back()->Source);
    }

    Bytes DataFor(const TInput &In) const
    {
        const Bytes data16 = Stereo16(Frames, Rate);
        return In.Bits == 16 ? data16 : Widen24(data16);
    }

    std::string WriteInput(const TInput &In, const Bytes &Data)
    {
        return Write(std::string("in") + In.Name + ".wav",
                     BuildWav({.SampleRate = Rate, .BitsPerSample = In.Bits, .Data = Data}));
    }

    std::vector<std::unique_ptr<TOpenedInput>> Opened;

    // Every block from the source's position to the end: the decoded bytes
    // and the original samples (left channel) in order.
    static void ReadToEnd(TPreviewSource &Source, Bytes &Decoded, std::vector<double> *Original)
    {
        while (const uint32_t frames = Source.NextBlock()) {
            Decoded.insert(Decoded.end(), Source.DecodedBytes(),
                           Source.DecodedBytes() + Source.DecodedByteCount());
            if (Original) {
                const double *left = Source.Left(TPreviewStream::Original);
                Original->insert(Original->end(), left, left + frames);
            }
        }
    }
};

// What is heard at a position is what the decoded file holds there: from the
// start, from inside the lead-in and from beyond it, in both modes and at
// two levels, for two encodings.
TEST_F(PreviewSourceTest, DecodedStreamEqualsTheWholeDecodeFromAnyPosition)
{
    struct TCase
    {
        double Seconds;
        TCXMode Mode;
        double LevelDb;
    };
    const TCase cases[] = {
            {0.0, TCXMode::CX20, -10.0},    {1.5, TCXMode::CX20, -10.0},
            {7.3137, TCXMode::CX20, -10.0}, {9.0, TCXMode::CX15, -10.0},
            {6.02, TCXMode::CX20, -17.5},   {11.99, TCXMode::CX15, 0.0},
    };
    for (const TInput &in : Inputs) {
        const Bytes data = DataFor(in);
        const std::string path = WriteInput(in, data);
        for (const TCase &c : cases) {
            SCOPED_TRACE(testing::Message() << in.Name << " at " << c.Seconds << " s, mode "
                                            << int(c.Mode) << ", " << c.LevelDb << " dB");
            const Bytes reference = ReferenceDecode(data,
                                                    {.Mode = c.Mode,
                                                     .LevelDb = c.LevelDb,
                                                     .SampleRate = Rate,
                                                     .Format = in.Format,
                                                     .PieceFrames = 4410});
            TPreviewSource source;
            ASSERT_TRUE(Open(source, path));
            source.SetMode(c.Mode);
            source.SetLevel(c.LevelDb);
            const uint64_t frame = SecondsToFrames(c.Seconds, Rate);
            ASSERT_TRUE(source.Seek(frame));
            EXPECT_EQ(source.Position(), frame);

            Bytes decoded;
            std::vector<double> original;
            ReadToEnd(source, decoded, &original);
            const size_t from = frame * in.Format.FrameBytes();
            ASSERT_EQ(decoded.size(), data.size() - from);
            // 16-bit output is the file's bit for bit from the position on.
            // 24 bits show the detector's last traces: within 1 LSB, gone
            // after the first 100 ms.
            const TDifference d = Compare(in, decoded, Slice(reference, from));
            EXPECT_LE(d.MaxLsb, in.Bits == 16 ? 0.0 : 1.0);
            EXPECT_LT(d.LastFrame, Rate / 10) << "still differs " << d.LastFrame << " frames in";

            // The original stream is the capture's own samples.
            std::vector<double> left(Frames), right(Frames);
            DecodeBlock(in.Format, data.data(), uint32_t(data.size()), left.data(), right.data());
            ASSERT_EQ(original.size(), Frames - frame);
            EXPECT_TRUE(std::equal(original.begin(), original.end(), left.begin() + frame));
        }
    }
}

// The lead-in is what makes the position match: without it (the expander
// started at the position) the first second would differ.
TEST_F(PreviewSourceTest, WithoutTheLeadInTheFirstSecondDiffers)
{
    const Bytes data = DataFor(Inputs[0]);
    const Bytes reference = ReferenceDecode(data, {.SampleRate = Rate, .PieceFrames = 4410});
    const size_t from = size_t(Rate) * 8 * 4;
    const Bytes cold
            = ReferenceDecode(Slice(data, from), {.SampleRate = Rate, .PieceFrames = 4410});
    EXPECT_FALSE(std::equal(cold.begin(), cold.begin() + Rate * 4, reference.begin() + from));
}

TEST_F(PreviewSourceTest, SettingsChangeFromTheNextBlock)
{
    const Bytes data = DataFor(Inputs[0]);
    const std::string path = WriteInput(Inputs[0], data);
    struct TCase
    {
        const char *Name;
        TCXMode Mode;
        double LevelDb;
    };
    const TCase cases[] = {{"level", TCXMode::CX20, -16.0}, {"mode", TCXMode::CX15, -10.0}};
    const Bytes before = ReferenceDecode(data, {.SampleRate = Rate, .PieceFrames = 4410});
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes after = ReferenceDecode(
                data,
                {.Mode = c.Mode, .LevelDb = c.LevelDb, .SampleRate = Rate, .PieceFrames = 4410});
        TPreviewSource source;
        ASSERT_TRUE(Open(source, path));
        source.Seek(Rate * 6);
        ASSERT_GT(source.NextBlock(), 0u);
        const size_t first = source.BlockStart() * 4;
        EXPECT_TRUE(std::equal(source.DecodedBytes(),
                               source.DecodedBytes() + source.DecodedByteCount(),
                               before.begin() + first));

        source.SetMode(c.Mode);
        source.SetLevel(c.LevelDb);
        Bytes rest;
        ReadToEnd(source, rest, nullptr);
        const size_t next = first + source.FrameBytes() * (Rate * TPreviewSource::BlockMs / 1000);
        ASSERT_EQ(rest.size(), data.size() - next);
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), after.begin() + next));
        EXPECT_FALSE(std::equal(rest.begin(), rest.end(), before.begin() + next));
    }
}

TEST_F(PreviewSourceTest, EndOfTheData)
{
    // 2.5 blocks of audio: two whole blocks, a short one, then nothing.
    const uint32_t block = Rate * TPreviewSource::BlockMs / 1000;
    const Bytes data = Stereo16(block * 5 / 2, Rate);
    TPreviewSource source;
    ASSERT_TRUE(Open(source, WriteInput(Inputs[0], data)));
    EXPECT_EQ(source.TotalFrames(), block * 5 / 2);
    EXPECT_EQ(source.NextBlock(), block);
    EXPECT_EQ(source.NextBlock(), block);
    EXPECT_EQ(source.NextBlock(), block / 2);
    EXPECT_EQ(source.NextBlock(), 0u);
    EXPECT_EQ(source.NextBlock(), 0u);
    EXPECT_EQ(source.Position(), source.TotalFrames());

    // A seek past the end stops at it; a seek back plays again.
    EXPECT_TRUE(source.Seek(UINT64_MAX));
    EXPECT_EQ(source.Position(), source.TotalFrames());
    EXPECT_EQ(source.NextBlock(), 0u);
    EXPECT_TRUE(source.Seek(block * 2));
    EXPECT_EQ(source.NextBlock(), block / 2);
}

TEST_F(PreviewSourceTest, TruncatedCaptureEndsWhereItsBytesEnd)
{
    const Bytes data = Stereo16(1000, Rate);
    TPreviewSource source;
    const std::string path = Write("cut.wav", BuildWav({.Data = data, .DataSize = 40000}));
    ASSERT_TRUE(Open(source, path));
    // What the file holds, not what its head claims.
    EXPECT_EQ(source.TotalFrames(), 1000u);
    EXPECT_EQ(source.NextBlock(), 882u);
    EXPECT_EQ(source.NextBlock(), 118u);
    EXPECT_EQ(source.NextBlock(), 0u);
    // A position beyond the bytes that are there yields nothing, and no crash.
    EXPECT_TRUE(source.Seek(5000));
    EXPECT_EQ(source.NextBlock(), 0u);
}

// The window's refusals keep the preview closed, and so does an input that
// cannot be read from any position.
TEST_F(PreviewSourceTest, RefusedInputsLeaveItClosed)
{
    struct TCase
    {
        const char *Name;
        Bytes File;
        const char *Text;
    };
    const TCase cases[] = {
            {"mono", BuildWav({.Channels = 1, .Data = Pattern(200)}),
             "Error: Input file must have 2 audio channels"},
            {"8-bit", BuildWav({.BitsPerSample = 8, .Data = Pattern(200)}),
             "Error: Input file must have 16, 24 or 32 bit samples"},
            {"no RIFF", BuildWav({.Data = Pattern(200), .RiffId = "RIFX"}), "No RIFF File: "},
            {"22050 Hz", BuildWav({.SampleRate = 22050, .Data = Pattern(200)}),
             "Not supported sampling rate: "},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TPreviewSource source;
        EXPECT_FALSE(Open(source, Write("in.wav", c.File)));
        ASSERT_NE(Opened.back()->WindowText, nullptr);
        EXPECT_STREQ(Opened.back()->WindowText, c.Text);
        EXPECT_FALSE(source.IsOpen());
        EXPECT_FALSE(source.Seek(0));
        EXPECT_EQ(source.NextBlock(), 0u);
    }
    TPreviewSource missing;
    EXPECT_FALSE(Open(missing, Path("none.wav")));
    EXPECT_STREQ(Opened.back()->WindowText, "Cannot open: ");

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    TRawPcmIn pipeIn;
    ASSERT_TRUE(pipeIn.Open(fds[0], TSampleEncoding::S16, Rate));
    TPreviewSource fromPipe;
    EXPECT_FALSE(fromPipe.Open(pipeIn));
    close(fds[0]);
    close(fds[1]);
}

} // namespace
