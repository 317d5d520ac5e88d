// SPDX-License-Identifier: GPL-3.0-or-later
// Sound files on standard input: a file there and the same bytes through a
// pipe decode to what the file itself decodes to, byte for byte, output head
// included; a pipe is read forward only, so what needs a position is refused,
// and a pipe that ends early fails.

#include "cli/RunCxdecode.h"
#include "sndfile/SoundFixture.h"
#include "support/TempDir.h"
#include "support/WavBuilder.h"
#include "tags/InfoFields.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace testkit;

bool Contains(const std::string &Text, const std::string &Part)
{
    return Text.find(Part) != std::string::npos;
}

// 110 bytes that announce a W64 file and whose chunks lead past the end.
Bytes W64HeadPastTheEnd()
{
    Bytes head(110, 0);
    const uint8_t start[] = {'r', 'i', 'f', 'f', 0xFF, 0xFF, 0xFF, 0x91, 'W', 'A', 'V', 'E'};
    std::copy(std::begin(start), std::end(start), head.begin());
    for (const auto &[at, value] : std::initializer_list<std::pair<size_t, uint8_t>> {{40, 0x0E},
                                                                                      {59, 0x02},
                                                                                      {62, 0x02},
                                                                                      {69, 0x23},
                                                                                      {87, 0x01},
                                                                                      {88, 0x01},
                                                                                      {97, 0x01},
                                                                                      {104, 0x45},
                                                                                      {107, 0x52}})
        head[at] = value;
    return head;
}

// Runs cxdecode with Content written into a pipe on its standard input.
TResult RunFromPipe(const TTempDir &Dir, const std::vector<std::string> &Args, const Bytes &Content)
{
    // A reader gone early must fail the write, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    // Close-on-exec: a copy of the writing end in the child would hold the
    // pipe open for ever.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    TLaunch launch;
    launch.StdinFd = fds[0];
    const pid_t pid = StartProgram(CXDECODE_PATH, Dir, Args, launch);
    ::close(fds[0]);
    std::thread writer([&] {
        size_t done = 0;
        while (done < Content.size()) {
            const ssize_t n = ::write(fds[1], Content.data() + done, Content.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::close(fds[1]);
    });
    TResult result = WaitProgram(Dir, pid);
    writer.join();
    return result;
}

struct TInputCase
{
    const char *Name;
    int Format; // libsndfile's; 0: our own WAV stream (sizes 0xFFFFFFFF)
    TSampleEncoding Encoding;
    uint32_t Rate;
};

const TInputCase InputCases[] = {
        // Our WAV reader's path: the output copies the input's head.
        {"plain.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, TSampleEncoding::S16, 44100},
        {"plain24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, TSampleEncoding::S24, 96000},
        {"stream.wav", 0, TSampleEncoding::S16, 48000},
        // libsndfile's.
        {"plain22k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, TSampleEncoding::S16, 22050},
        {"stream22k.wav", 0, TSampleEncoding::S16, 22050},
        {"ext.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, TSampleEncoding::F32, 48000},
        {"vinyl.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, TSampleEncoding::S24, 48000},
        {"cd.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, TSampleEncoding::S16, 44100},
        {"mac.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, TSampleEncoding::S24, 44100},
        {"long.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, TSampleEncoding::S16, 44100},
        {"long.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, TSampleEncoding::S16, 44100},
};

// Writes the case's file in Dir: a little over two blocks of signal.
bool MakeInput(const TTempDir &Dir, const TInputCase &Case)
{
    const Bytes data = soundfixture::Signal(Case.Encoding, Case.Rate / 5 + 1234, Case.Rate);
    if (Case.Format != 0)
        return soundfixture::WriteWithLibsndfile(Dir / Case.Name, Case.Format, Case.Encoding,
                                                 Case.Rate, data);
    // What cxdecode -o - writes (and ffmpeg and sox to a pipe).
    return WriteFile(Dir / Case.Name,
                     BuildWav({.SampleRate = Case.Rate, .Data = data, .DataSize = 0xFFFFFFFFu}));
}

TEST(StdinContainers, AFileOrAPipeOnStandardInputGivesTheFilesBytes)
{
    TTempDir dir;
    for (const TInputCase &c : InputCases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(MakeInput(dir, c));
        // A FLAC output too for each reader's path, not for every container.
        const std::string name = c.Name;
        std::vector<std::string> outputs {"out.wav"};
        if (name == "plain.wav" || name == "vinyl.flac")
            outputs.push_back("out.flac");
        for (const std::string &output : outputs) {
            SCOPED_TRACE(output);
            const std::string ext = std::filesystem::path(output).extension();
            const std::vector<std::string> sampleFormat
                    = c.Encoding == TSampleEncoding::F32 && ext == ".flac"
                    ? std::vector<std::string> {"--sample-format", "s24"}
                    : std::vector<std::string> {};
            std::vector<std::string> args {"--force", "-o", "file" + ext, c.Name};
            args.insert(args.end(), sampleFormat.begin(), sampleFormat.end());
            const TResult file = RunCxdecode(dir, args);
            ASSERT_EQ(file.Status, 0) << file.Err;
            const Bytes expected = ReadFile(dir / ("file" + ext));
            ASSERT_GT(expected.size(), 1000u);

            args = {"--force", "-o", "stdin" + ext, "-"};
            args.insert(args.end(), sampleFormat.begin(), sampleFormat.end());
            const TResult onStdin = RunCxdecode(dir, args, {}, dir / c.Name);
            EXPECT_EQ(onStdin.Status, 0) << onStdin.Err;
            EXPECT_TRUE(ReadFile(dir / ("stdin" + ext)) == expected);

            args = {"--force", "-o", "pipe" + ext, "-"};
            args.insert(args.end(), sampleFormat.begin(), sampleFormat.end());
            const TResult piped = RunFromPipe(dir, args, ReadFile(dir / c.Name));
            EXPECT_EQ(piped.Status, 0) << piped.Err;
            EXPECT_TRUE(ReadFile(dir / ("pipe" + ext)) == expected);
        }
    }
}

// The pipelines of the tools people chain: flac decoding into cxdecode, and
// cxdecode's own stream into a second cxdecode.
TEST(StdinContainers, PipelinesOfOtherToolsGiveTheFilesBytes)
{
    TTempDir dir;
    const Bytes data = soundfixture::Signal(TSampleEncoding::S16, 30000, 44100);
    ASSERT_TRUE(soundfixture::WriteWithLibsndfile(
            dir / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, TSampleEncoding::S16, 44100, data));
    ASSERT_TRUE(WriteFile(dir / "in.wav", BuildWav({.Data = data})));
    ASSERT_EQ(RunCxdecode(dir, {"-o", "from-flac.wav", "in.flac"}).Status, 0);
    ASSERT_EQ(RunCxdecode(dir, {"--mode", "cx15", "-o", "twice.wav", "in.wav"}).Status, 0);
    const std::string cxdecode = CXDECODE_PATH;
    struct TCase
    {
        std::string Line;
        const char *Output, *Expected;
    } cases[] = {
            {"flac -s -c -d in.flac | " + cxdecode + " -o piped.wav -", "piped.wav",
             "from-flac.wav"},
            {"cat in.wav | " + cxdecode + " --mode cx15 -o - - 2>/dev/null | " + cxdecode
                     + " --mode cx15 --level 0 -o stream.wav - && " + cxdecode
                     + " --mode cx15 --level 0 -o file.wav twice.wav",
             "stream.wav", "file.wav"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Line);
        const TResult r = RunProgram("/bin/sh", dir, {"-c", "set -e; " + c.Line});
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_TRUE(ReadFile(dir / c.Output) == ReadFile(dir / c.Expected));
    }
}

// A pipe that ends before the data its head gives is a writer that failed:
// the run fails, keeping the frames it had; the same bytes as a file on
// standard input are a capture cut short, decoded as far as it goes, as the
// file itself is.
TEST(StdinContainers, APipeCutInItsMiddleFailsClearly)
{
    TTempDir dir;
    for (const TInputCase &c : InputCases) {
        if (c.Format == 0)
            continue; // a stream's data has no end to fall short of
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(MakeInput(dir, c));
        const Bytes whole = ReadFile(dir / c.Name);
        const Bytes cut = Slice(whole, 0, whole.size() * 2 / 3);
        const TResult piped = RunFromPipe(dir, {"--force", "-o", "cut.wav", "-"}, cut);
        EXPECT_EQ(piped.Status, 1) << piped.Err;
        EXPECT_TRUE(Contains(piped.Err,
                             "cxdecode: standard input: error: Input file could not be read "
                             "completely"))
                << piped.Err;
        EXPECT_TRUE(Contains(piped.Err, "note: partial output kept: cut.partial.wav")) << piped.Err;
        EXPECT_GT(ReadFile(dir / "cut.partial.wav").size(), 44u);
        std::filesystem::remove(dir / "cut.partial.wav");
    }
    // Our reader, a file on standard input: the file's warning and result.
    const TInputCase &plain = InputCases[0];
    ASSERT_TRUE(MakeInput(dir, plain));
    const Bytes whole = ReadFile(dir / plain.Name);
    ASSERT_TRUE(WriteFile(dir / "cut.wav", Slice(whole, 0, whole.size() * 2 / 3)));
    const TResult file = RunCxdecode(dir, {"--force", "-o", "a.wav", "cut.wav"});
    const TResult onStdin = RunCxdecode(dir, {"--force", "-o", "b.wav", "-"}, {}, dir / "cut.wav");
    EXPECT_EQ(file.Status, 0) << file.Err;
    EXPECT_EQ(onStdin.Status, 0) << onStdin.Err;
    EXPECT_TRUE(Contains(onStdin.Err, "before the end its head gives")) << onStdin.Err;
    EXPECT_TRUE(ReadFile(dir / "a.wav") == ReadFile(dir / "b.wav"));
}

TEST(StdinContainers, RefusalsSayWhyAndCreateNothing)
{
    TTempDir dir;
    const Bytes samples = soundfixture::Signal(TSampleEncoding::S16, 20000, 44100);
    const Bytes wav = BuildWav({.Data = samples});
    ASSERT_TRUE(WriteFile(dir / "ref.wav", wav));
    const std::string noHead
            = "cxdecode: standard input: error: no WAV, RF64, W64, FLAC or AIFF head; headerless "
              "samples need --raw s16le|s24le|s32le|f32le and --rate HZ";
    const std::string noPosition
            = "cxdecode: standard input: error: cannot be read from any position (standard input "
              "or a pipe); give a file";
    struct TCase
    {
        const char *Name;
        std::vector<std::string> Args;
        Bytes Input;
        std::string Error;
    } cases[] = {
            {"headerless samples", {"-o", "out.wav", "-"}, samples, noHead},
            {"nothing at all", {"-o", "out.wav", "-"}, {}, noHead},
            {"a FLAC head and no stream",
             {"-o", "out.wav", "-"},
             {'f', 'L', 'a', 'C', 0, 0, 0, 34, 1, 2, 3},
             "cxdecode: standard input: error: a FLAC stream that cannot be read"},
            {"a stretch", {"--from", "0.1", "-o", "out.wav", "-"}, wav, noPosition},
            {"a calibration", {"--calibrate", "ref.wav", "-"}, wav, noPosition},
            {"8-bit samples",
             {"-o", "out.wav", "-"},
             BuildWav({.BitsPerSample = 8, .Data = Slice(samples, 0, 4000)}),
             "cxdecode: standard input: error: Input file must have 16, 24 or 32 bit samples"},
            {"a mono FLAC",
             {"-o", "out.wav", "-"},
             {},
             "cxdecode: standard input: error: Input file must have 2 audio channels"},
            // Found by a fuzzer: libsndfile's parse of this W64 head read on
            // past the pipe's end for ever.
            {"a W64 head whose chunks lead past the end",
             {"-o", "out.wav", "-"},
             W64HeadPastTheEnd(),
             "cxdecode: standard input: error: a W64 stream that cannot be read"},
    };
    ASSERT_TRUE(soundfixture::WriteWithLibsndfile(
            dir / "mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, TSampleEncoding::S16, 44100,
            Slice(samples, 0, 8000), 1));
    cases[6].Input = ReadFile(dir / "mono.flac");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TResult r = RunFromPipe(dir, c.Args, c.Input);
        EXPECT_EQ(r.Status, 1) << r.Err;
        EXPECT_TRUE(Contains(r.Err, c.Error)) << r.Err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out.partial.wav"));
    }
}

} // namespace

namespace {

using namespace testkit;

bool Has(const std::string &Text, const std::string &Part)
{
    return Text.find(Part) != std::string::npos;
}

// --keep-metadata on standard input reads the chunks from the bytes the
// decode reads, through our reader and where libsndfile reads the WAV (22050
// Hz): a file there keeps what the file keeps; a pipe keeps what was read with
// its head, and says so when chunks after its audio came too late.
TEST(StdinContainers, ChunksAreKeptFromTheBytesOnStandardInput)
{
    TTempDir dir;
    const Bytes before = InfoBody({{"INAM", "Side A"}});
    const Bytes after = InfoBody({{"ICMT", "late"}});
    const std::string tooLate = "cxdecode: standard input: note: a pipe: LIST and bext chunks "
                                "after its audio data cannot be kept (those before it are)";
    for (const uint32_t rate : {44100u, 22050u}) {
        SCOPED_TRACE(rate);
        const Bytes samples = soundfixture::Signal(TSampleEncoding::S16, 20000, rate);
        ASSERT_TRUE(WriteFile(dir / "in.wav",
                              BuildWav({.SampleRate = rate,
                                        .Data = samples,
                                        .BeforeData = {{"LIST", before}},
                                        .AfterData = {{"LIST", after}}})));
        const std::vector<std::string> args {"--force", "--keep-metadata", "--level", "0", "-o"};
        std::vector<std::string> fileArgs = args;
        fileArgs.insert(fileArgs.end(), {"file.wav", "in.wav"});
        const TResult file = RunCxdecode(dir, fileArgs);
        ASSERT_EQ(file.Status, 0) << file.Err;
        const Bytes expected = ReadFile(dir / "file.wav");
        const std::string kept(expected.begin(), expected.end());
        ASSERT_TRUE(Has(kept, "Side A") && Has(kept, "late")) << "both chunks in the output";

        std::vector<std::string> stdinArgs = args;
        stdinArgs.insert(stdinArgs.end(), {"stdin.wav", "-"});
        const TResult onStdin = RunCxdecode(dir, stdinArgs, {}, dir / "in.wav");
        EXPECT_EQ(onStdin.Status, 0) << onStdin.Err;
        EXPECT_FALSE(Has(onStdin.Err, "note:")) << onStdin.Err;
        EXPECT_TRUE(ReadFile(dir / "stdin.wav") == expected);

        std::vector<std::string> pipeArgs = args;
        pipeArgs.insert(pipeArgs.end(), {"pipe.wav", "-"});
        const TResult piped = RunFromPipe(dir, pipeArgs, ReadFile(dir / "in.wav"));
        EXPECT_EQ(piped.Status, 0) << piped.Err;
        const Bytes fromPipe = ReadFile(dir / "pipe.wav");
        if (rate == 44100) {
            // Our reader stops at the data, which it reads once, forward.
            const std::string text(fromPipe.begin(), fromPipe.end());
            EXPECT_TRUE(Has(text, "Side A"));
            EXPECT_FALSE(Has(text, "late"));
            EXPECT_TRUE(Has(piped.Err, tooLate)) << piped.Err;
        } else {
            // libsndfile read this short stream whole with its head.
            EXPECT_TRUE(fromPipe == expected);
            EXPECT_FALSE(Has(piped.Err, "note:")) << piped.Err;
        }
    }
}

} // namespace
