// SPDX-License-Identifier: GPL-3.0-or-later
#include "samples/RawPcmIn.h"
#include "samples/RawPcmOut.h"

#include "sndfile/SoundFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using namespace soundfixture;
using testkit::TTempDir;

namespace {

// Feeds Data into a pipe in pieces of Piece bytes from another thread, then
// closes it; the reader sees short reads that split frames.
class TPipeFeeder
{
public:
    TPipeFeeder(const Bytes &Data, size_t Piece)
    {
        if (::pipe(Fds) != 0)
            ADD_FAILURE() << "no pipe";
        Writer = std::thread([this, &Data, Piece] {
            for (size_t at = 0; at < Data.size(); at += Piece) {
                const size_t n = std::min(Piece, Data.size() - at);
                if (::write(Fds[1], Data.data() + at, n) != static_cast<ssize_t>(n))
                    break;
            }
            ::close(Fds[1]);
        });
    }
    ~TPipeFeeder()
    {
        Writer.join();
        ::close(Fds[0]);
    }
    int ReadEnd() const { return Fds[0]; }

private:
    int Fds[2] = {-1, -1};
    std::thread Writer;
};

} // namespace

TEST(RawPcm, EncodingNames)
{
    for (TSampleEncoding e :
         {TSampleEncoding::S16, TSampleEncoding::S24, TSampleEncoding::S32, TSampleEncoding::F32})
        EXPECT_EQ(ParseRawEncoding(RawEncodingName(e)), e);
    for (const char *bad : {"", "s16", "S16LE", "s16be", "u8", "f64le"})
        EXPECT_FALSE(ParseRawEncoding(bad).has_value()) << bad;
}

// A pipe in odd pieces, and a regular file, in every encoding and a few
// rates: the samples decode like the native path; a stream cut inside a
// frame gives its whole frames, then the error with the dropped bytes.
TEST(RawPcm, PipesAndFilesDecodeLikeTheNativePath)
{
    TTempDir dir;
    for (uint32_t rate : {8000u, 44025u, 96000u}) {
        const uint32_t frames = 2 * (rate / 10) + 11;
        for (TSampleEncoding e : {TSampleEncoding::S16, TSampleEncoding::S24, TSampleEncoding::S32,
                                  TSampleEncoding::F32}) {
            const Bytes data = Signal(e, frames, rate);
            const Decoded native = NativeDecode(dir / "plain.wav", e, rate, data);
            for (uint32_t cut : {0u, 1u, 2 * SampleBytes(e) - 1}) {
                SCOPED_TRACE(testing::Message()
                             << RawEncodingName(e) << " " << rate << " Hz, cut " << cut);
                Bytes stream = data;
                stream.insert(stream.end(), data.begin(), data.begin() + cut);
                {
                    TPipeFeeder feeder(stream, 4093);
                    TRawPcmIn in;
                    ASSERT_TRUE(in.Open(feeder.ReadEnd(), e, rate));
                    EXPECT_FALSE(in.FrameCount().has_value()) << "a pipe has no length";
                    int64_t final = 1;
                    const Decoded got = SourceDecode(in, final);
                    EXPECT_TRUE(SameBits(got.Left, native.Left));
                    EXPECT_TRUE(SameBits(got.Right, native.Right));
                    EXPECT_EQ(in.FramesRead(), frames);
                    if (cut == 0) {
                        EXPECT_EQ(final, TSampleSource::ReadEnd);
                    } else {
                        EXPECT_EQ(final, TSampleSource::ReadCutFrame);
                        EXPECT_EQ(in.DroppedBytes(), cut);
                        EXPECT_NE(in.ErrorText().find(std::to_string(cut) + " bytes dropped"),
                                  std::string::npos)
                                << in.ErrorText();
                    }
                    EXPECT_EQ(in.ReadBlock(), final) << "the end stays";
                }
                const std::string path = dir / "in.pcm";
                testkit::WriteFile(path, stream);
                const int fd = ::open(path.c_str(), O_RDONLY);
                ASSERT_GE(fd, 0);
                TRawPcmIn in;
                ASSERT_TRUE(in.Open(fd, e, rate));
                EXPECT_EQ(in.FrameCount(), std::optional<uint64_t>(frames));
                int64_t final = 1;
                const Decoded got = SourceDecode(in, final);
                EXPECT_TRUE(SameBits(got.Left, native.Left));
                EXPECT_EQ(final, cut ? TSampleSource::ReadCutFrame : TSampleSource::ReadEnd);
                ::close(fd);
            }
        }
    }
}

TEST(RawPcm, ReadErrorIsNotTheEnd)
{
    const int fd = ::open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    TRawPcmIn in;
    ASSERT_TRUE(in.Open(fd, TSampleEncoding::S16, 44100));
    EXPECT_EQ(in.ReadBlock(), TSampleSource::ReadFailed);
    EXPECT_NE(in.ErrorText().find("read error"), std::string::npos) << in.ErrorText();
    ::close(fd);
    EXPECT_FALSE(in.Open(-1, TSampleEncoding::S16, 44100));
    EXPECT_FALSE(in.Open(0, TSampleEncoding::S16, 0));
}

// A descriptor handed over after bytes of its own (a head another tool
// read, a file offset the shell left): frame 0 is where it stood, and every
// seek counts from there.
TEST(RawPcm, SeeksCountFromWhereTheDescriptorStood)
{
    TTempDir dir;
    const Bytes head = testkit::Pattern(1000, 7);
    const Bytes data = Signal(TSampleEncoding::S24, 3 * 4410 + 17, 44100);
    Bytes file = head;
    testkit::Append(file, data);
    ASSERT_TRUE(testkit::WriteFile(dir / "in.pcm", file));
    const int fd = ::open((dir / "in.pcm").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, off_t(head.size()), SEEK_SET), off_t(head.size()));
    TRawPcmIn in;
    ASSERT_TRUE(in.Open(fd, TSampleEncoding::S24, 44100));
    const uint64_t frames = data.size() / 6;
    EXPECT_EQ(in.FrameCount(), std::optional<uint64_t>(frames));
    ASSERT_TRUE(in.CanSeek());
    // Forward, back to the start, the last frame, beyond the end.
    for (const uint64_t frame : {uint64_t(5000), uint64_t(0), frames - 1, frames + 10}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(in.SeekFrame(frame));
        const uint64_t at = std::min(frame, frames);
        EXPECT_EQ(in.FramesRead(), at);
        const int64_t n = in.ReadBlock();
        if (at == frames) {
            EXPECT_EQ(n, TSampleSource::ReadEnd);
            continue;
        }
        ASSERT_GT(n, 0);
        EXPECT_EQ(Bytes(in.Buffer(), in.Buffer() + n), testkit::Slice(data, at * 6, size_t(n)));
    }
    ::close(fd);
}

// A file another program changes while it is read: cut short, the frames
// read before are handed out and the read then fails (it is not the end of
// the data); grown, it is read to the end it had at Open, and the bytes
// appended since are counted.
TEST(RawPcm, AFileThatChangesWhileItIsReadIsNotTakenForItsEnd)
{
    TTempDir dir;
    const Bytes data = Signal(TSampleEncoding::S16, 4 * 4410, 44100);
    for (const bool grows : {false, true}) {
        SCOPED_TRACE(grows ? "grows" : "cut short");
        const std::string path = dir / "in.pcm";
        ASSERT_TRUE(testkit::WriteFile(path, data));
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        TRawPcmIn in;
        ASSERT_TRUE(in.Open(fd, TSampleEncoding::S16, 44100));
        ASSERT_EQ(in.ReadBlock(), 4410 * 4);
        if (grows) {
            const int out = ::open(path.c_str(), O_WRONLY | O_APPEND);
            ASSERT_EQ(::write(out, data.data(), 1000), 1000);
            ::close(out);
        } else {
            // Half a block beyond what was read, and half a frame.
            ASSERT_EQ(::truncate(path.c_str(), 4410 * 4 + 2205 * 4 + 2), 0);
        }
        int64_t n;
        uint64_t bytes = 4410 * 4;
        while ((n = in.ReadBlock()) > 0)
            bytes += uint64_t(n);
        if (grows) {
            EXPECT_EQ(n, TSampleSource::ReadEnd);
            EXPECT_EQ(bytes, data.size());
            EXPECT_EQ(in.DataMismatch(), (TDataMismatch {.AppendedBytes = 1000}));
        } else {
            EXPECT_EQ(n, TSampleSource::ReadFailed);
            EXPECT_EQ(bytes, (4410 + 2205) * 4u);
            EXPECT_EQ(in.ErrorText(), "the file became shorter while it was read");
            EXPECT_EQ(in.DataMismatch(), TDataMismatch {});
        }
        ::close(fd);
    }
}

// Raw out into a pipe, raw in from it: the same bytes in the same frames.
TEST(RawPcm, PipeRoundTrip)
{
    const Bytes data = Signal(TSampleEncoding::S24, 10007, 44100);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        TRawPcmOut out;
        EXPECT_TRUE(out.Open(fds[1], TSampleEncoding::S24));
        // Blocks of an odd number of frames.
        for (size_t at = 0; at < data.size(); at += 6 * 777)
            EXPECT_TRUE(out.WriteBlock(
                    data.data() + at,
                    static_cast<uint32_t>(std::min<size_t>(6 * 777, data.size() - at))));
        EXPECT_EQ(out.FramesWritten(), 10007u);
        EXPECT_TRUE(out.Close());
        ::close(fds[1]);
    });
    TRawPcmIn in;
    ASSERT_TRUE(in.Open(fds[0], TSampleEncoding::S24, 44100));
    Bytes got;
    int64_t n;
    while ((n = in.ReadBlock()) > 0)
        got.insert(got.end(), in.Buffer(), in.Buffer() + n);
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(n, TSampleSource::ReadEnd);
    EXPECT_EQ(got, data);
}

TEST(RawPcm, WriterReportsWhatDidNotGoOut)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mknod needs root; CI runs as root";
    const Bytes data = Signal(TSampleEncoding::S16, 100, 44100);
    // Private device nodes, never the machine's own: a full disk and a null.
    TTempDir dir;
    ASSERT_EQ(::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const int full = ::open((dir / "full").c_str(), O_WRONLY);
    TRawPcmOut out;
    ASSERT_TRUE(out.Open(full, TSampleEncoding::S16));
    EXPECT_FALSE(out.WriteBlock(data.data(), 400));
    EXPECT_NE(out.ErrorText().find("write error"), std::string::npos) << out.ErrorText();
    EXPECT_EQ(out.FramesWritten(), 0u);
    EXPECT_FALSE(out.Close());
    ::close(full);

    // A reader that went away: EPIPE (with SIGPIPE ignored), not a hang.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    const auto old = std::signal(SIGPIPE, SIG_IGN);
    TRawPcmOut gone;
    ASSERT_TRUE(gone.Open(fds[1], TSampleEncoding::S16));
    EXPECT_FALSE(gone.WriteBlock(data.data(), 400));
    std::signal(SIGPIPE, old);
    ::close(fds[1]);

    const int null = ::open((dir / "null").c_str(), O_WRONLY);
    TRawPcmOut odd;
    ASSERT_TRUE(odd.Open(null, TSampleEncoding::S16));
    EXPECT_FALSE(odd.WriteBlock(data.data(), 6)) << "one and a half frames";
    ::close(null);
}
