// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/SegmentedProcessor.h"

#include "decode/DecodeJob.h"
#include "samples/RawPcmIn.h"
#include "samples/RawPcmOut.h"
#include "support/ReferenceDecode.h"
#include "support/TempDir.h"
#include "support/TestSignal.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

using namespace testkit;

namespace {

// At 48000 Hz the job's block is 4800 frames, and every test below measures frames and segment
// positions in these blocks.
constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = kRate / 10; // the job's block at the rate
// Signed 16-bit stereo takes 4 bytes per frame, which is why the helpers and tests below multiply
// and divide by a literal 4.
const TSampleFormat kFormat {TSampleEncoding::S16, 2};

// Runs Data through Processor in blocks of Block frames (the last shorter).
Bytes RunInBlocks(TJobProcessor &Processor, const Bytes &Data, uint32_t Block)
{
    // Whole frames only: a trailing partial frame in Data is neither processed nor encoded, and
    // its bytes stay zero in the output.
    const uint32_t frames = uint32_t(Data.size() / 4);
    // The two buffers are reused for every block and the processor works in place, taking them as
    // both input and output.
    std::vector<double> left(Block), right(Block);
    Bytes out(Data.size());
    // The last call gets the remainder. For example, with 48000 frames in blocks of 1234 there are
    // 38 full calls covering 46892 frames, then one of 1108.
    for (uint32_t i = 0; i < frames; i += Block) {
        const uint32_t n = std::min(Block, frames - i);
        DecodeBlock(kFormat, Data.data() + size_t(i) * 4, n * 4, left.data(), right.data());
        // A refused block fails the expectation, but the loop goes on and encodes whatever the
        // buffers hold, so the byte comparison in the caller fails too.
        EXPECT_EQ(Processor.Process(left.data(), right.data(), left.data(), right.data(), n), n);
        // The output is sized up front, so each block is written at its own byte offset i * 4
        // rather than appended.
        EncodeBlock(kFormat, left.data(), right.data(), n * 4, out.data() + size_t(i) * 4);
    }
    return out;
}

// Changes at the first frame, inside the first block, twice in one block,
// on a block's edge and one frame after it, against the expander switched
// directly in pieces unlike the job's blocks.
TEST(SegmentedProcessor, SwitchesAtTheSegmentsFramesWhereverTheBlocksFall)
{
    // Ten job blocks, 48000 frames.
    const Bytes data = Stereo16(10 * kBlock, kRate);
    // First frames ascend from 0. Block 1 changes twice, at kBlock + 17 and one frame later. The
    // change at 3 * kBlock falls on a block edge, and the one at 4 * kBlock + 1 falls one frame
    // after an edge.
    const std::vector<TModeSegment> segments = {
            {0, TCXMode::Copy},
            {1, TCXMode::CX15},
            {1000, TCXMode::Copy},
            {kBlock + 17, TCXMode::CX15},
            {kBlock + 18, TCXMode::Copy},
            {3 * kBlock, TCXMode::CX15},
            {4 * kBlock + 1, TCXMode::Copy},
            {7 * kBlock + 333, TCXMode::CX15},
    };
    TReference reference;
    reference.Mode = TCXMode::CX15;
    reference.SampleRate = kRate;
    // 777 frames does not divide 4800, so the reference switches modes inside pieces that fall
    // unlike the processor's blocks.
    reference.PieceFrames = 777;
    for (const TModeSegment &segment : segments)
        reference.ModeChanges.push_back({uint32_t(segment.FirstFrame), segment.Mode});
    const Bytes expected = ReferenceDecode(data, reference);

    TCXCalc calc;
    TSegmentedProcessor processor(calc, segments);
    // Setup is given CX 20, but the mode reported is that of the segment at frame 0.
    processor.Setup(kRate, 2, TCXMode::CX20);
    EXPECT_EQ(processor.Mode(), TCXMode::Copy);
    EXPECT_TRUE(RunInBlocks(processor, data, kBlock) == expected);
    // NextFrame counts the input frames processed since Setup.
    EXPECT_EQ(processor.NextFrame(), 10u * kBlock);
    EXPECT_EQ(calc.GetMode(), TCXMode::CX15);

    // Again from Setup, in other blocks: the same bytes.
    processor.Setup(kRate, 2, TCXMode::CX20);
    // Setup restarted the frame count, so blocks of 1234 frames must give the same bytes.
    EXPECT_TRUE(RunInBlocks(processor, data, 1234) == expected);
}

// A stretch's source starts inside the input: the segments keep the
// input's frame numbers.
TEST(SegmentedProcessor, FirstFrameStartsInsideTheSegments)
{
    const Bytes data = Stereo16(6 * kBlock, kRate);
    // 9650; the segment changes fall at 9750 and 14450 in the input's numbering.
    const uint64_t first = 2 * kBlock + 50;
    const std::vector<TModeSegment> segments
            = {{0, TCXMode::CX15}, {first + 100, TCXMode::Copy}, {first + kBlock, TCXMode::CX15}};
    TReference reference;
    reference.Mode = TCXMode::CX15;
    reference.SampleRate = kRate;
    // The reference sees only the stretch, so its changes are the segment frames minus first: 9750
    // - 9650 = 100 and 14450 - 9650 = 4800.
    reference.ModeChanges = {{100, TCXMode::Copy}, {kBlock, TCXMode::CX15}};
    const Bytes stretch(data.begin() + first * 4, data.end());

    TCXCalc calc;
    TSegmentedProcessor processor(calc, segments);
    // The first frame is set before Setup, and Setup takes the mode of the segment holding it,
    // here CX 15 from frame 0.
    processor.SetFirstFrame(first);
    processor.Setup(kRate, 2, TCXMode::Copy);
    EXPECT_EQ(processor.Mode(), TCXMode::CX15);
    EXPECT_TRUE(RunInBlocks(processor, stretch, kBlock) == ReferenceDecode(stretch, reference));
    // The end is 28800 in the input's numbering, not the stretch's 19150 frames.
    EXPECT_EQ(processor.NextFrame(), 6u * kBlock);

    // Starting in a copied segment: the expander still gets the CX 15 rows
    // for the segment after it.
    processor.SetFirstFrame(first + 200);
    // 9850 lies in the Copy segment from 9750 to 14450, so the starting mode is Copy.
    processor.Setup(kRate, 2, TCXMode::CX20);
    EXPECT_EQ(processor.Mode(), TCXMode::Copy);
    const Bytes later(data.begin() + (first + 200) * 4, data.end());
    // The next change, relative to 9850, falls at 14450 - 9850 = 4600, which is kBlock - 200.
    reference.ModeChanges = {{0, TCXMode::Copy}, {kBlock - 200, TCXMode::CX15}};
    EXPECT_TRUE(RunInBlocks(processor, later, kBlock) == ReferenceDecode(later, reference));
}

TEST(SegmentedProcessor, RefusesWhatThePlainExpanderRefusesAndInvalidSegments)
{
    // Two blocks of room, so the oversized kBlock + 1 call below stays inside the buffers.
    std::vector<double> left(2 * kBlock), right(2 * kBlock);
    TCXCalc calc;
    // The invalid lists are: empty, a first segment not at 0, a duplicate first frame, and first
    // frames going backwards.
    const std::vector<std::vector<TModeSegment>> invalid = {
            {},
            {{5, TCXMode::CX15}},
            {{0, TCXMode::CX15}, {100, TCXMode::Copy}, {100, TCXMode::CX15}},
            {{0, TCXMode::CX15}, {100, TCXMode::Copy}, {50, TCXMode::CX15}},
    };
    for (const std::vector<TModeSegment> &segments : invalid) {
        TSegmentedProcessor processor(calc, segments);
        processor.Setup(kRate, 2, TCXMode::CX15);
        EXPECT_EQ(processor.Process(left.data(), right.data(), left.data(), right.data(), 10), 0u)
                << segments.size();
    }
    TCXCalc fresh;
    TSegmentedProcessor processor(fresh, {{0, TCXMode::CX15}, {10, TCXMode::Copy}});
    EXPECT_EQ(processor.Process(left.data(), right.data(), left.data(), right.data(), 10), 0u)
            << "before Setup";
    processor.Setup(kRate, 2, TCXMode::CX15);
    // One frame more than the block is refused, and the refused call leaves NextFrame at 0.
    EXPECT_EQ(processor.Process(left.data(), right.data(), left.data(), right.data(), kBlock + 1),
              0u);
    EXPECT_EQ(processor.NextFrame(), 0u);
    EXPECT_EQ(processor.Process(left.data(), right.data(), left.data(), right.data(), kBlock),
              kBlock);
}

// A processor that refuses every block halts the job with the head made
// true, as any refusing processor does.
TEST(SegmentedProcessor, InvalidSegmentsHaltTheJob)
{
    TTempDir dir;
    const std::string in = dir / "in.pcm", outName = dir / "out.pcm";
    ASSERT_TRUE(WriteFile(in, Stereo16(kBlock * 2, kRate)));
    const int inFd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    const int outFd = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    TRawPcmIn source;
    TRawPcmOut sink;
    ASSERT_TRUE(source.Open(inFd, TSampleEncoding::S16, kRate));
    ASSERT_TRUE(sink.Open(outFd, TSampleEncoding::S16));
    TCXCalc calc;
    // The only segment starts at frame 1, not 0, so every block is refused.
    TSegmentedProcessor processor(calc, {{1, TCXMode::CX15}});
    TDecodeJob job(source, sink, processor);
    EXPECT_EQ(job.RunJob().Result, TJobResult::ProcessedCountMismatch);
    // The refusal comes before any output, so the sink is left with no frames.
    EXPECT_EQ(sink.FramesWritten(), 0u);
    ::close(inFd);
    ::close(outFd);
}

} // namespace
