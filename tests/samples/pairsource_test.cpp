// SPDX-License-Identifier: GPL-3.0-or-later
// Two mono sources as one stereo source, whatever block sizes each hands out.

#include "samples/PairSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

namespace {

// A mono 16-bit source whose samples count up from First, in blocks of
// BlockFrames; Known says whether it tells its length.
class TCountingSource final : public TSampleSource
{
public:
    // Takes the frame count and block size in frames; First is the value of frame 0, and later
    // frames count up from it.
    TCountingSource(uint32_t Rate, TSampleEncoding Encoding, uint32_t Frames, uint32_t BlockFrames,
                    uint16_t First, bool Known = true)
        : Frames(Frames)
        , Block(BlockFrames)
        , Next(First)
    {
        // With Known false the source reports no length, so TPairSource can only find out while
        // reading that the two sides differ.
        SetFormat(Rate, {Encoding, 1}, Known ? std::optional<uint64_t>(Frames) : std::nullopt);
        // The buffer holds exactly one block of mono samples; for example, 100 frames of S16 take
        // 200 bytes.
        FBuffer.resize(size_t(BlockFrames) * SampleBytes(Encoding));
    }

    // Each call fills up to Block frames. Once Given reaches Frames, n is 0 and the call returns
    // zero bytes.
    int64_t ReadBlock() override
    {
        // Given grows by at most the frames left, so Frames - Given never wraps.
        const uint32_t n = std::min(Block, Frames - Given);
        const uint32_t bytes = SampleBytes(Format().Encoding);
        // Each sample holds the counter in its two low bytes, little-endian, and any wider
        // encoding gets zeros above them; a 24-bit sample of 5000 reads back as 5000 from its
        // first two bytes.
        for (uint32_t i = 0; i < n * bytes; i += bytes) {
            FBuffer[i] = uint8_t(Next);
            FBuffer[i + 1] = uint8_t(Next >> 8);
            for (uint32_t b = 2; b < bytes; ++b)
                FBuffer[i + b] = 0;
            // Next is a uint16_t, so it wraps past 65535; the 1234 frames read here stay far below
            // that.
            ++Next;
        }
        Given += n;
        return int64_t(n) * bytes;
    }
    // Close only sets this flag, so the source can report whether Close was called.
    bool Closed = false;
    void Close() override { Closed = true; }

private:
    uint32_t Frames, Block, Given = 0;
    uint16_t Next;
};

// Builds a mono source at 1000 Hz in S16 whose length is known, unless the caller asks otherwise.
std::unique_ptr<TCountingSource> Mono(uint32_t Frames, uint32_t Block, uint16_t First,
                                      bool Known = true, uint32_t Rate = 1000,
                                      TSampleEncoding Encoding = TSampleEncoding::S16)
{
    return std::make_unique<TCountingSource>(Rate, Encoding, Frames, Block, First, Known);
}

// Every frame of Pair as (left, right) 16-bit values, and the final result.
std::pair<std::vector<std::pair<int, int>>, int64_t> ReadAll(TPairSource &Pair)
{
    // Each stereo frame is four bytes: two for the left sample, then two for the right.
    std::vector<std::pair<int, int>> frames;
    int64_t n;
    while ((n = Pair.ReadBlock()) > 0) {
        // Every block must hold whole stereo frames and no more than BlockFrames of them.
        EXPECT_EQ(n % 4, 0);
        EXPECT_LE(n / 4, Pair.BlockFrames());
        for (int64_t i = 0; i < n; i += 4) {
            const uint8_t *f = Pair.Buffer() + i;
            // Joins the little-endian byte pairs back into the counter values the sides wrote.
            frames.emplace_back(f[0] | f[1] << 8, f[2] | f[3] << 8);
        }
    }
    // n is the first result that is not positive: ReadEnd, or the failure that stopped the loop.
    return {frames, n};
}

// The left side counts from 0 and the right from 5000, so frame i must read back as (i, 5000 + i)
// in every case.
TEST(PairSource, InterleavesSidesWhateverTheirBlockSizes)
{
    struct Case
    {
        uint32_t leftBlock, rightBlock;
    } cases[] = {{100, 100}, {7, 100}, {100, 1}, {33, 34}, {250, 250}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.leftBlock) + "/" + std::to_string(c.rightBlock));
        // Rate 1000: blocks of 100 frames; 1234 frames leave a short last block.
        TPairSource pair(Mono(1234, c.leftBlock, 0), Mono(1234, c.rightBlock, 5000));
        // An empty Mismatch means the rate, format and length of both sides agree.
        ASSERT_EQ(pair.Mismatch(), "");
        EXPECT_EQ(pair.Channels(), 2u);
        EXPECT_EQ(pair.SampleRate(), 1000u);
        // 2 channels of 2 bytes each give 4 bytes per frame.
        EXPECT_EQ(pair.BlockAlign(), 4u);
        EXPECT_EQ(pair.FrameCount(), 1234u);
        const auto [frames, last] = ReadAll(pair);
        EXPECT_EQ(last, TSampleSource::ReadEnd);
        ASSERT_EQ(frames.size(), 1234u);
        for (int i = 0; i < 1234; ++i)
            ASSERT_EQ(frames[i], std::make_pair(i, 5000 + i)) << i;
        EXPECT_EQ(pair.FramesRead(), 1234u);
        EXPECT_EQ(pair.ReadBlock(), TSampleSource::ReadEnd) << "the end repeats";
    }
}

TEST(PairSource, SidesThatDoNotAgreeAreNamed)
{
    struct Case
    {
        std::unique_ptr<TCountingSource> left, right;
        std::string mismatch;
    };
    // The cases are filled by assignment, each moving in its two sources.
    Case cases[4];
    cases[0] = {Mono(10, 5, 0, true, 1000), Mono(10, 5, 0, true, 2000),
                "the sample rates differ (1000 Hz and 2000 Hz)"};
    cases[1] = {Mono(10, 5, 0), Mono(10, 5, 0, true, 1000, TSampleEncoding::S24),
                "the sample formats differ (s16le and s24le)"};
    cases[2] = {Mono(10, 5, 0), Mono(11, 5, 0), "the lengths differ (10 and 11 frames)"};
    // With the right side's length unknown, the 10 and 11 frames are never compared up front, so
    // no mismatch is named.
    cases[3] = {Mono(10, 5, 0), Mono(11, 5, 0, false), ""};
    for (Case &c : cases) {
        SCOPED_TRACE(c.mismatch);
        TPairSource pair(std::move(c.left), std::move(c.right));
        EXPECT_EQ(pair.Mismatch(), c.mismatch);
    }
}

// The sides hold 250 and 260 frames in blocks of 30 and 70. After the 250 shared frames the
// shorter side runs out, and the read fails; the longer side's extra frames are not padded.
TEST(PairSource, ASideThatEndsFirstFailsTheRead)
{
    // Lengths not known beforehand: found out while reading, never padded.
    for (const bool leftShort : {true, false}) {
        SCOPED_TRACE(leftShort);
        TPairSource pair(Mono(leftShort ? 250 : 260, 30, 0, false),
                         Mono(leftShort ? 260 : 250, 70, 0, false));
        const auto [frames, last] = ReadAll(pair);
        EXPECT_EQ(frames.size(), 250u) << "the frames both sides hold";
        EXPECT_EQ(last, TSampleSource::ReadFailed);
        EXPECT_EQ(pair.ErrorText(),
                  leftShort ? "the left file ends before the right"
                            : "the right file ends before the left");
        EXPECT_EQ(pair.ReadBlock(), TSampleSource::ReadFailed) << "the failure repeats";
    }
}

} // namespace
