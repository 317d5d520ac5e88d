// SPDX-License-Identifier: GPL-3.0-or-later
// Frames from any position, as the calibration reads its excerpts: what a
// read gives at every place a read can start, the end of the input among
// them, which is no failure.

#include "samples/RawPcmIn.h"
#include "samples/SourceFrames.h"

#include "support/LittleEndian.h"
#include "support/TempDir.h"
#include "support/TestSignal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

using namespace testkit;

// Frame Index of 16-bit stereo Data, as the codec decodes it.
double Sample(const Bytes &Data, uint64_t Index, int Channel)
{
    // Byte offset of one 16-bit sample in an interleaved stereo frame; frame 3, channel 1 starts
    // at 3 * 4 + 2 = 14.
    const size_t at = size_t(Index) * 4 + size_t(Channel) * 2;
    // The bytes are read as signed 16-bit and scaled by 1/32768, so -32768 maps to exactly -1.0.
    return int16_t(uint16_t(Data[at] | Data[at + 1] << 8)) / 32768.0;
}

TEST(SourceFrames, ReadsFromAnyFrameUpToTheEnd)
{
    TTempDir dir;
    // 3 * 4410 + 123 = 13353 frames, so the last block of 4410 frames is short.
    const uint64_t frames = 3 * 4410 + 123; // not whole blocks
    const Bytes data = Stereo16(uint32_t(frames));
    ASSERT_TRUE(WriteFile(dir / "in.pcm", data));
    const int fd = ::open((dir / "in.pcm").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    TRawPcmIn raw;
    ASSERT_TRUE(raw.Open(fd, TSampleEncoding::S16, 44100));
    TSourceFrames source(raw);
    EXPECT_EQ(source.Frames(), frames);

    const struct
    {
        const char *What;
        uint64_t Start;
        size_t Count;
        size_t Expected;
    } reads[] = {
            {"the start, across a block", 0, 5000, 5000},
            {"on in order", 5000, 4410, 4410},
            {"back, inside a block", 100, 10, 10},
            {"over the end", frames - 50, 200, 50},
            {"in order past the end", frames, 10, 0},
            {"beyond the end", frames + 7, 10, 0},
            {"back after the end", 4410 * 2 + 1, 4410, 4410},
            {"the last frame", frames - 1, 1, 1},
    };
    for (const auto &r : reads) {
        SCOPED_TRACE(r.What);
        // Filled with -9.0 so that a slot left unwritten cannot pass for a decoded sample.
        std::vector<double> left(r.Count, -9.0), right(r.Count, -9.0);
        // Read returns the frames it delivered: fewer near the end ("over the end" gives 50 of
        // 200) and zero at or past the end.
        EXPECT_EQ(source.Read(r.Start, r.Count, left.data(), right.data()), r.Expected);
        // Reaching the end, even past it, must not set Failed.
        EXPECT_FALSE(source.Failed()) << source.ErrorText();
        for (size_t i = 0; i < r.Expected; ++i) {
            ASSERT_EQ(left[i], Sample(data, r.Start + i, 0)) << i;
            ASSERT_EQ(right[i], Sample(data, r.Start + i, 1)) << i;
        }
    }
    ::close(fd);
}

TEST(SourceFrames, AFailingSourceIsAFailure)
{
    // Reading from a directory descriptor fails, which gives a read error rather than an end.
    const int fd = ::open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    TRawPcmIn raw;
    ASSERT_TRUE(raw.Open(fd, TSampleEncoding::S16, 44100));
    TSourceFrames source(raw);
    double left[10], right[10];
    // Zero frames come back here as well, and only Failed separates this from the end of the
    // input.
    EXPECT_EQ(source.Read(0, 10, left, right), 0u);
    EXPECT_TRUE(source.Failed());
    EXPECT_NE(source.ErrorText().find("read error"), std::string::npos) << source.ErrorText();
    ::close(fd);
}

} // namespace
