// SPDX-License-Identifier: GPL-3.0-or-later
// A stretch is the decode job over a stretch of its source: the expander
// starts a lead-in before it, the output holds only the stretch. Whatever the
// source and the runner, its bytes are the whole decode's for those frames.

#include "cx/cxcalc.h"
#include "decode/DecodeJob.h"
#include "decode/PipelinedJob.h"
#include "decode/Stretch.h"
#include "samples/RawPcmIn.h"
#include "samples/RawPcmOut.h"
#include "samples/StretchSource.h"
#include "samples/WavSink.h"
#include "samples/WavSource.h"
#include "support/ReferenceDecode.h"
#include "support/TempDir.h"
#include "support/TestSignal.h"
#include "support/WavBuilder.h"
#include "wav/WavFileIn.h"
#include "wav/WavFileOut.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace testkit;

constexpr uint32_t Rate = 44100;
// 12 s, 529200 frames, longer than the five-second lead-in.
constexpr uint32_t Frames = Rate * 12;

struct TCase
{
    // Expected is the stretch's length once To is clipped to the data's end. For example, Rate * 9
    // + 1 - (Rate * 7 + 3) = 88198.
    uint64_t From, To, Expected;
};

const TCase Cases[] = {
        {0, 1000, 1000},
        {Rate * 7 + 3, Rate * 9 + 1, Rate * 2 - 2}, // beyond the lead-in, off the block grid
        {Rate * 2, Rate * 3, Rate}, // inside the lead-in: starts at frame 0
        {Rate * 11, UINT64_MAX, Frames - Rate * 11},
        {Frames, UINT64_MAX, 0},
};

class StretchTest : public TempDirTest
{
protected:
    // The whole decode is built once per test: CX 15 at -13 dB, in pieces of 4410 frames (0.1 s).
    void SetUp() override
    {
        TempDirTest::SetUp();
        Data = Stereo16(Frames, Rate);
        Reference = ReferenceDecode(
                Data,
                {.Mode = TCXMode::CX15, .LevelDb = -13.0, .SampleRate = Rate, .PieceFrames = 4410});
    }

    // The stretch through one job over Source into Sink; Slots 0 runs it in turn.
    TJobResult Run(TSampleSource &Source, TSampleSink &Sink, const TCase &C, uint32_t Slots)
    {
        // The source starts reading at the lead-in. For From = Rate * 7 + 3 that is Rate * 2 + 3,
        // and for any From under 5 s it is frame 0.
        TStretchSource stretch(Source, LeadInStart(C.From, Rate), C.To);
        TCXCalc calc;
        calc.SetLevel(-13.0);
        // Level and mode match the reference's settings; otherwise the bytes cannot equal the
        // whole decode.
        TDecodeJob job(stretch, Sink, calc);
        job.SetProcessingMode(TCXMode::CX15);
        // Frames the job processes before From feed the expander but are not written.
        job.SetFirstWrittenFrame(C.From);
        return Slots == 0 ? job.RunJob().Result : TPipelinedJob(job, Slots).Run().Result;
    }

    Bytes Data, Reference;
};

TEST_F(StretchTest, AWavStretchHoldsTheWholeDecodesFramesWithAHeadThatMatches)
{
    const std::string path = Write("in.wav", BuildWav({.SampleRate = Rate, .Data = Data}));
    // Each case runs once in turn and once pipelined over 4 slots; both must give the same file.
    for (const uint32_t slots : {0u, 4u}) {
        for (const TCase &c : Cases) {
            SCOPED_TRACE(testing::Message()
                         << c.From << " to " << c.To << ", " << slots << " slots");
            TWavFileIn in;
            in.Filename = path;
            ASSERT_TRUE(in.Open());
            ASSERT_EQ(in.ReadHeader(), HeadOk);
            TWavSource source(in);
            TWavFileOut out;
            ASSERT_TRUE(out.OpenFile(Path("out.wav")));
            TWavSink sink(out, &in);
            EXPECT_EQ(Run(source, sink, c, slots), TJobResult::Done);
            const Bytes file = Read(Path("out.wav"));
            // A 44-byte head plus 4 bytes per stretch frame.
            ASSERT_EQ(file.size(), 44 + c.Expected * 4);
            EXPECT_EQ(GetLe32(file, 4), file.size() - 8);
            // The RIFF size at offset 4 and the data size at offset 40 describe the stretch, not
            // the input.
            EXPECT_EQ(GetLe32(file, 40), c.Expected * 4);
            EXPECT_TRUE(std::equal(file.begin() + 44, file.end(), Reference.begin() + c.From * 4));
        }
    }
}

TEST_F(StretchTest, ARawFileStretchHoldsTheSameBytes)
{
    const std::string path = Write("in.pcm", Data);
    for (const TCase &c : Cases) {
        SCOPED_TRACE(testing::Message() << c.From << " to " << c.To);
        const int inFd = open(path.c_str(), O_RDONLY);
        const int outFd = open(Path("out.pcm").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(inFd, 0);
        ASSERT_GE(outFd, 0);
        TRawPcmIn source;
        ASSERT_TRUE(source.Open(inFd, TSampleEncoding::S16, Rate));
        // A regular file can seek, which the lead-in start needs.
        ASSERT_TRUE(source.CanSeek());
        TRawPcmOut sink;
        ASSERT_TRUE(sink.Open(outFd, TSampleEncoding::S16));
        EXPECT_EQ(Run(source, sink, c, 0), TJobResult::Done);
        close(inFd);
        close(outFd);
        const Bytes file = Read(Path("out.pcm"));
        ASSERT_EQ(file.size(), c.Expected * 4);
        EXPECT_TRUE(std::equal(file.begin(), file.end(), Reference.begin() + c.From * 4));
    }
}

// A source that cannot seek fails the stretch as a read error, before any
// frame is written.
TEST_F(StretchTest, APipeCannotBeStretched)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // 4096 bytes is 1024 frames; closing the write end gives the pipe a definite end.
    ASSERT_EQ(write(fds[1], Data.data(), 4096), 4096);
    close(fds[1]);
    TRawPcmIn source;
    ASSERT_TRUE(source.Open(fds[0], TSampleEncoding::S16, Rate));
    EXPECT_FALSE(source.CanSeek());
    const int outFd = open(Path("out.pcm").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    TRawPcmOut sink;
    ASSERT_TRUE(sink.Open(outFd, TSampleEncoding::S16));
    // From = Rate * 7 puts the lead-in start at Rate * 2, which a source that cannot seek cannot
    // reach.
    EXPECT_EQ(Run(source, sink, {Rate * 7, Rate * 8, 0}, 0), TJobResult::InputReadError);
    EXPECT_EQ(sink.FramesWritten(), 0u);
    close(fds[0]);
    close(outFd);
}

TEST(SecondsToFrames, RoundsToTheNearestFrame)
{
    EXPECT_EQ(SecondsToFrames(0.0, 44100), 0u);
    EXPECT_EQ(SecondsToFrames(-1.0, 44100), 0u);
    EXPECT_EQ(SecondsToFrames(1.5, 48000), 72000u);
    // 0.6 of a frame rounds up to 1.
    EXPECT_EQ(SecondsToFrames(1.0 / 44100 * 0.6, 44100), 1u);
}

TEST(LeadInStart, StartsFiveSecondsBeforeOrAtTheStart)
{
    EXPECT_EQ(LeadInStart(0, 44100), 0u);
    EXPECT_EQ(LeadInStart(44100 * 3, 44100), 0u);
    // 7 s + 5 frames minus 5 s gives 2 s + 5 frames.
    EXPECT_EQ(LeadInStart(44100 * 7 + 5, 44100), 44100u * 2 + 5);
}

} // namespace
