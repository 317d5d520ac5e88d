// SPDX-License-Identifier: GPL-3.0-or-later
// A WAV read from a pipe: the same blocks and the same account of its head's
// faults as the file gives, forward only, with the head kept while it is
// parsed.

#include "base/ByteInput.h"
#include "samples/WavSource.h"

#include "sndfile/SoundFixture.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace testkit;

namespace {

// Takes A by value and returns it with B appended.
Bytes Cat(Bytes A, const Bytes &B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// Feeds Data into a pipe from another thread, then closes it.
class TPipeFeeder
{
public:
    // With SIGPIPE ignored, a write after the reader closed its end returns an error to the writer
    // thread instead of ending the process.
    explicit TPipeFeeder(const Bytes &Data)
    {
        std::signal(SIGPIPE, SIG_IGN);
        if (::pipe2(Fds, O_CLOEXEC) != 0)
            ADD_FAILURE() << "no pipe";
        Writer = std::thread([this, &Data] {
            // Writes at most 3000 bytes per call and advances by what actually went out, so short
            // writes are resent.
            for (size_t at = 0; at < Data.size();) {
                const ssize_t n = ::write(Fds[1], Data.data() + at,
                                          std::min<size_t>(Data.size() - at, 3000));
                // Zero or an error, such as EPIPE once the read end is closed, stops the writer.
                if (n <= 0)
                    break;
                at += size_t(n);
            }
            ::close(Fds[1]);
        });
    }
    ~TPipeFeeder()
    {
        ::close(Fds[0]); // a reader that stopped early ends the writer's wait
        Writer.join();
    }
    int ReadEnd() const { return Fds[0]; }

private:
    int Fds[2] = {-1, -1};
    std::thread Writer;
};

// Bytes follow i * 7, taken modulo 256, so each compared slice differs from its neighbours.
TEST(ByteInput, APipesHeadIsKeptUntilReleased)
{
    Bytes data(100000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    TPipeFeeder feeder(data);
    TByteInput in(feeder.ReadEnd(), false);
    EXPECT_FALSE(in.Seekable());
    uint8_t got[16];
    int error = 0;
    // A pipe cannot seek: reading at 1000 pulls bytes 0 to 1015 forward and keeps them.
    ASSERT_EQ(in.ReadAt(1000, got, 16, &error), 16u);
    EXPECT_EQ(std::memcmp(got, data.data() + 1000, 16), 0);
    // Back over the head: kept.
    ASSERT_EQ(in.ReadAt(3, got, 16, &error), 16u);
    EXPECT_EQ(std::memcmp(got, data.data() + 3, 16), 0);
    // A pipe's length is unknown until it has been read to its end.
    EXPECT_FALSE(in.Length());
    // After Release no further bytes are kept; those kept so far stay.
    in.Release();
    // Kept bytes still serve; beyond them the pipe goes on forward.
    ASSERT_EQ(in.ReadAt(1010, got, 16, &error), 16u);
    EXPECT_EQ(std::memcmp(got, data.data() + 1010, 16), 0);
    ASSERT_EQ(in.ReadAt(50000, got, 16, &error), 16u);
    EXPECT_EQ(std::memcmp(got, data.data() + 50000, 16), 0);
    // Passed and not kept.
    EXPECT_EQ(in.ReadAt(2000, got, 16, &error), 0u);
    EXPECT_EQ(error, ESPIPE);
    // Drain reads the rest: 100000 - 50016 = 49984 bytes, after which Length is known.
    EXPECT_EQ(in.Drain(), data.size() - 50016);
    EXPECT_EQ(in.Length(), data.size());
    // At the end: short, without an error.
    EXPECT_EQ(in.ReadAt(data.size() - 4, got, 16, &error), 0u);
    EXPECT_EQ(error, ESPIPE);
}

// A read that would have to keep more than MaxSkipKeptBytes is refused before anything is taken
// from the pipe.
TEST(ByteInput, AHeadParserCannotHoldAWholeStream)
{
    const Bytes data(TByteInput::MaxSkipKeptBytes + 100000, 9);
    TPipeFeeder feeder(data);
    TByteInput in(feeder.ReadEnd(), false);
    uint8_t got[8];
    int error = 0;
    EXPECT_EQ(in.ReadAt(TByteInput::MaxSkipKeptBytes + 10, got, 8, &error), 0u);
    EXPECT_EQ(error, ESPIPE);
    EXPECT_EQ(in.Consumed(), 0u) << "refused before reading";
}

// Collects everything one pass over a WAV gives, so the file read and the pipe read can be
// compared field by field.
struct TRead
{
    Bytes Data;
    int64_t Final = 0;
    std::string Error;
    TDataMismatch Mismatch;
    std::optional<uint64_t> FrameCount;
    bool CanSeek = false;
};

// The header must parse before any block is read. The file case passes an unused TByteInput here,
// on which only Release is called.
TRead ReadAll(TWavFileIn &WavIn, TByteInput &In)
{
    TRead read;
    if (WavIn.ReadHeader() != THeadResult::HeadOk) {
        ADD_FAILURE() << "head refused";
        return read;
    }
    // Release follows the parsed head, so sample blocks are read forward and not kept.
    In.Release();
    TWavSource source(WavIn);
    read.FrameCount = source.FrameCount();
    read.CanSeek = source.CanSeek();
    int64_t n;
    while ((n = source.ReadBlock()) > 0)
        read.Data.insert(read.Data.end(), source.Buffer(), source.Buffer() + n);
    read.Final = n;
    read.Error = source.ErrorText();
    read.Mismatch = source.DataMismatch();
    return read;
}

TEST(WavStream, APipeGivesTheFilesBlocksAndAccount)
{
    const Bytes data = soundfixture::Signal(TSampleEncoding::S16, 30001, 44100);
    // A 128-byte block that begins with "TAG" and is zero after it.
    const Bytes tag128 = [] {
        Bytes t(128, 0);
        t[0] = 'T', t[1] = 'A', t[2] = 'G';
        return t;
    }();
    struct TCase
    {
        const char *Name;
        Bytes File;
        // Bytes the file read counts as unclaimed. A data size 4000 short of the samples leaves
        // those 4000 bytes unclaimed, and an odd size 3999 short leaves 3999.
        uint64_t UnclaimedBytes;
    } cases[] = {
            {"chunks after the data",
             BuildWav(
                     {.Data = data, .AfterData = {{"LIST", Bytes(33, 1)}, {"id3 ", Bytes(10, 2)}}}),
             0},
            {"a data size that says too little",
             BuildWav({.Data = data, .DataSize = uint32_t(data.size() - 4000)}), 4000},
            {"an odd data size, then samples",
             BuildWav({.Data = data, .DataSize = uint32_t(data.size() - 3999)}), 3999},
            {"an ID3v1 tag after the data", Cat(BuildWav({.Data = data}), tag128), 0},
            {"sizes that say unknown", BuildWav({.Data = data, .DataSize = UnknownSize}), 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        ASSERT_TRUE(WriteFile(dir / "in.wav", c.File));
        TWavFileIn fileIn;
        fileIn.Filename = dir / "in.wav";
        ASSERT_TRUE(fileIn.Open());
        // The file path reads through its Filename, so this input has descriptor -1 and only
        // receives Release.
        TByteInput unused(-1, false);
        const TRead file = ReadAll(fileIn, unused);

        TPipeFeeder feeder(c.File);
        TByteInput in(feeder.ReadEnd(), false);
        TWavFileIn pipeIn;
        pipeIn.ReadFrom(&in);
        ASSERT_TRUE(pipeIn.Open());
        EXPECT_TRUE(pipeIn.IsStream());
        const TRead pipe = ReadAll(pipeIn, in);

        // Whatever follows the data, the pipe must end cleanly and agree with the file on the
        // bytes and on the account of the head's faults.
        EXPECT_EQ(pipe.Final, TSampleSource::ReadEnd) << pipe.Error;
        EXPECT_TRUE(pipe.Data == file.Data);
        EXPECT_EQ(file.Mismatch.UnclaimedBytes, c.UnclaimedBytes);
        EXPECT_EQ(pipe.Mismatch, file.Mismatch);
        // Only the file can seek and knows its frame count; the pipe reports neither.
        EXPECT_TRUE(file.CanSeek);
        EXPECT_FALSE(pipe.CanSeek);
        EXPECT_FALSE(pipe.FrameCount);
        // Length is set once the pipe has been read to its end.
        EXPECT_TRUE(in.Length()) << "read to its end";
    }
}

// The file cut short is a capture decoded as far as it goes; the pipe cut
// short is a writer that failed.
TEST(WavStream, APipeThatEndsEarlyFails)
{
    // 20000 stereo 24-bit frames take 120000 bytes; cutting 6000 bytes from the end removes the
    // last 1000 frames of the data.
    const Bytes data = soundfixture::Signal(TSampleEncoding::S24, 20000, 48000);
    const Bytes whole = BuildWav({.SampleRate = 48000, .BitsPerSample = 24, .Data = data});
    const Bytes cut = Slice(whole, 0, whole.size() - 6000);
    TPipeFeeder feeder(cut);
    TByteInput in(feeder.ReadEnd(), false);
    TWavFileIn wavIn;
    wavIn.ReadFrom(&in);
    ASSERT_TRUE(wavIn.Open());
    const TRead read = ReadAll(wavIn, in);
    EXPECT_EQ(read.Final, TSampleSource::ReadFailed);
    EXPECT_EQ(read.Error, "the stream ended 6000 bytes before the end of the data its head gives");
    // Every block before the cut is still handed out before the failure is reported.
    EXPECT_TRUE(read.Data == Slice(data, 0, data.size() - 6000));
}

} // namespace
