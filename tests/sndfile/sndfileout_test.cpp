// SPDX-License-Identifier: GPL-3.0-or-later
#include "sndfile/SndFileIn.h"
#include "sndfile/SndFileOut.h"

#include "sndfile/SoundFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace soundfixture;
using testkit::TTempDir;

// Written through the sink in blocks of the codec's layout and read back
// through libsndfile: the same bytes, in the container asked for.
TEST(SndFileOut, WritesEveryAllowedFormatUnchanged)
{
    TTempDir dir;
    int written = 0;
    // Three containers and four encodings make 12 pairs; FLAC refuses S32 and F32, so 10 files are
    // written, as the final count expects.
    for (TSndContainer c : {TSndContainer::Flac, TSndContainer::Rf64, TSndContainer::W64}) {
        for (TSampleEncoding e : {TSampleEncoding::S16, TSampleEncoding::S24, TSampleEncoding::S32,
                                  TSampleEncoding::F32}) {
            SCOPED_TRACE(testing::Message() << SndContainerName(c) << " " << RawEncodingName(e));
            const std::string path = dir / "out.snd";
            std::filesystem::remove(path);
            // Only FLAC limits the encoding, to 16- and 24-bit samples; RF64 and W64 take all
            // four.
            const bool allowed = c != TSndContainer::Flac || e == TSampleEncoding::S16
                    || e == TSampleEncoding::S24;
            EXPECT_EQ(TSndFileOut::CanWrite(c, e, 2), allowed);
            TSndFileOut out;
            if (!allowed) {
                EXPECT_FALSE(out.Open(path, c, e, 96000, 2));
                EXPECT_NE(out.ErrorText().find("FLAC takes 16- and 24-bit"), std::string::npos)
                        << out.ErrorText();
                // The path was removed above, so its absence shows Open checked the format before
                // creating anything.
                EXPECT_FALSE(std::filesystem::exists(path)) << "refused before creating";
                continue;
            }
            // 24007 is 5 × 4410 + 1957 frames, so the last WriteBlock carries a short block of
            // 1957 frames.
            const uint32_t frames = 24007;
            const Bytes data = Signal(e, frames, 88200);
            ASSERT_TRUE(out.Open(path, c, e, 88200, 2)) << out.ErrorText();
            // The block is counted in bytes, not frames: two channels × sample bytes × 4410
            // frames, e.g. 2 × 3 × 4410 = 26460 bytes for S24.
            const uint32_t block = 2 * SampleBytes(e) * 4410;
            for (size_t at = 0; at < data.size(); at += block)
                ASSERT_TRUE(out.WriteBlock(
                        data.data() + at,
                        static_cast<uint32_t>(std::min<size_t>(block, data.size() - at))));
            EXPECT_EQ(out.FramesWritten(), frames);
            ASSERT_TRUE(out.Close()) << out.ErrorText();

            TSndFileIn in;
            ASSERT_TRUE(in.Open(path)) << in.ErrorText();
            EXPECT_EQ(in.ContainerName(), SndContainerName(c));
            EXPECT_EQ(in.Format().Encoding, e);
            EXPECT_EQ(in.SampleRate(), 88200u);
            EXPECT_EQ(in.FrameCount(), std::optional<uint64_t>(frames));
            Bytes back;
            int64_t n;
            // A positive return is a byte count in Buffer(); the loop also stops on a failure
            // value, which the next check tells apart from ReadEnd.
            while ((n = in.ReadBlock()) > 0)
                back.insert(back.end(), in.Buffer(), in.Buffer() + n);
            EXPECT_EQ(n, TSampleSource::ReadEnd) << in.ErrorText();
            // Byte-for-byte equality shows the container round trip altered no sample.
            EXPECT_EQ(back, data);
            ++written;
        }
    }
    EXPECT_EQ(written, 10);
}

TEST(SndFileOut, RefusalsAndFailures)
{
    TTempDir dir;
    TSndFileOut out;
    std::string why;
    // A channel count of 0 is refused, and the reason is written to why.
    EXPECT_FALSE(TSndFileOut::CanWrite(TSndContainer::W64, TSampleEncoding::S16, 0, &why));
    EXPECT_NE(why.find("channel count"), std::string::npos) << why;
    // A sample rate of 0 is refused in the same way.
    EXPECT_FALSE(out.Open(dir / "x.w64", TSndContainer::W64, TSampleEncoding::S16, 0, 2));
    EXPECT_FALSE(out.Open(dir / "no-such-folder/x.rf64", TSndContainer::Rf64, TSampleEncoding::S16,
                          44100, 2));
    EXPECT_NE(out.ErrorText().find("cannot create"), std::string::npos) << out.ErrorText();

    // A file held by our own WAV reader is not emptied.
    const std::string held = dir / "held.wav";
    testkit::TWavLayout layout;
    layout.Data = testkit::Stereo16(100);
    const Bytes heldBytes = testkit::BuildWav(layout);
    testkit::WriteFile(held, heldBytes);
    // The reader keeps held.wav open while the sink tries to open that same path.
    TWavFileIn in;
    in.Filename = held;
    ASSERT_TRUE(in.Open());
    EXPECT_FALSE(out.Open(held, TSndContainer::W64, TSampleEncoding::S16, 44100, 2));
    // The refused Open must leave the held file's bytes as they were, not truncated.
    EXPECT_EQ(testkit::ReadFile(held), heldBytes);

    ASSERT_TRUE(out.Open(dir / "ok.w64", TSndContainer::W64, TSampleEncoding::S16, 44100, 2));
    const Bytes three(12, 0);
    // For S16 stereo a frame is 4 bytes, so 6 bytes end partway through a frame and the write is
    // refused.
    EXPECT_FALSE(out.WriteBlock(three.data(), 6)) << "one and a half frames";
    // Close reports false because the earlier write failure is kept, even though the file itself
    // opened.
    EXPECT_FALSE(out.Close()) << "the failure is kept until Close";
}
