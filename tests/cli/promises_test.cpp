// SPDX-License-Identifier: GPL-3.0-or-later
// What the tools promise when things go wrong around them: a stop that is
// heard while a pipe stalls, limits of memory and file size, a corrupt float
// sample, standard output that is an input, refusals that name their reason.

#include "cli/RunCxdecode.h"
#include "sndfile/SoundFixture.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestSignal.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testkit;

bool Contains(const std::string &Text, const std::string &Part)
{
    return Text.find(Part) != std::string::npos;
}

// A stop signal is heard while standard input or output stalls (the other
// end of a pipe waits), and while an output FIFO waits for its reader: the
// run ends as aborted at once, with the shell's status for the signal, and
// keeps its output partial.
TEST(Promises, AStopIsHeardWhileAPipeStalls)
{
    struct TCase
    {
        const char *Name;
        int Signal;
        const char *Tool = CXDECODE_PATH;
    };
    const TCase cases[] = {
            {"standard input stalls", SIGINT},
            {"standard input stalls, with a trace", SIGINT},
            {"a head on standard input stalls", SIGTERM},
            {"standard output stalls", SIGTERM},
            {"an output FIFO waits for its reader", SIGINT},
            {"cxencode's output FIFO waits for its reader", SIGINT, CXENCODE_PATH},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        WriteFile(dir / "in.wav", BuildWav({.Data = Stereo16(44100 * 5)}));
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        TLaunch launch;
        std::vector<std::string> args;
        const std::string name = c.Name;
        if (name.rfind("standard input stalls", 0) == 0) {
            // A few blocks of samples (less than the pipe holds), then the
            // writer (this test) keeps the pipe open and writes no more.
            const Bytes second = Stereo16(10000);
            ASSERT_EQ(write(pipeFds[1], second.data(), second.size()), ssize_t(second.size()));
            launch.StdinFd = pipeFds[0];
            args = {"--raw", "s16le", "--rate", "44100", "-o", "out.pcm", "-"};
            if (name.find("trace") != std::string::npos)
                args.insert(args.begin(), {"--trace", "t.csv"});
        } else if (name == "a head on standard input stalls") {
            // Part of a WAV head: the readers wait for the rest.
            ASSERT_EQ(write(pipeFds[1], "RIFF", 4), 4);
            launch.StdinFd = pipeFds[0];
            args = {"-o", "out.pcm", "-"};
        } else if (name == "standard output stalls") {
            // The reader (this test) never reads: the pipe fills up.
            launch.StdoutFd = pipeFds[1];
            args = {"-o", "-", "in.wav"};
        } else {
            ASSERT_EQ(mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
            args = {"-o", "fifo.wav", "in.wav"};
        }
        const pid_t pid = StartProgram(c.Tool, dir, args, launch);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        const auto stopped = std::chrono::steady_clock::now();
        kill(pid, c.Signal);
        const TProgramResult end = WaitProgram(dir, pid);
        const auto took = std::chrono::steady_clock::now() - stopped;
        close(pipeFds[0]);
        close(pipeFds[1]);
        EXPECT_EQ(end.Status, 128 + c.Signal) << end.Err;
        EXPECT_LT(took, std::chrono::seconds(3));
        EXPECT_TRUE(Contains(end.Err, "aborted")) << end.Err;
        EXPECT_FALSE(Contains(end.Err, "Interrupted system call")) << end.Err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.pcm")) << "never renamed";
        if (name.rfind("standard input stalls", 0) == 0) {
            EXPECT_TRUE(Contains(end.Err, "note: partial output kept: out.partial.pcm")) << end.Err;
        }
        if (name.find("trace") != std::string::npos) {
            EXPECT_FALSE(std::filesystem::exists(dir / "t.csv")) << "never renamed";
            EXPECT_TRUE(Contains(end.Err, "note: partial trace kept: t.partial.csv")) << end.Err;
        }
    }
}

// Limits of the process: past a file size limit the write fails and is said
// (SIGXFSZ does not kill the tool); out of memory fails the file it hit,
// reports it, and leaves no empty partial file, while the batch goes on.
TEST(Promises, ProcessLimitsEndInAMessage)
{
    TTempDir dir;
    WriteFile(dir / "in.wav", BuildWav({.Data = Stereo16(44100 * 2)}));
    for (const char *tool : {CXDECODE_PATH, CXENCODE_PATH}) {
        SCOPED_TRACE(tool);
        const TProgramResult end
                = WaitProgram(dir,
                              StartProgram(tool, dir, {"--force", "-o", "out.wav", "in.wav"},
                                           {.FileSize = 100000}));
        EXPECT_EQ(end.Signal, 0) << "killed by signal " << end.Signal;
        EXPECT_EQ(end.Status, 1) << end.Err;
        EXPECT_TRUE(Contains(end.Err, "Output file incomplete")) << end.Err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    }

#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit an address space limit";
#else
    // From too little to start at all to enough for everything (on this
    // machine kind about 10 MB is where a decode runs out): whatever the
    // limit, the tool ends with a status and a message, never an abort.
    struct TVariant
    {
        const char *Tool;
        std::vector<std::string> Args;
    };
    const TVariant variants[] = {
            {CXDECODE_PATH, {"--jobs", "1", "in.wav", "b.wav"}},
            {CXDECODE_PATH, {"--jobs", "2", "in.wav", "b.wav"}},
            {CXDECODE_PATH, {"--pipeline", "on", "in.wav", "b.wav"}},
            {CXDECODE_PATH, {"-o", "in_dec.flac", "in.wav"}},
            {CXENCODE_PATH, {"-o", "in_dec.wav", "in.wav"}},
    };
    std::filesystem::remove(dir / "out.partial.wav");
    for (rlim_t megabytes = 8; megabytes <= 24; ++megabytes) {
        for (const TVariant &variant : variants) {
            SCOPED_TRACE(std::to_string(megabytes) + " MB of address space, " + variant.Args.front()
                         + " " + variant.Args[1]);
            WriteFile(dir / "b.wav", BuildWav({.Data = Stereo16(44100)}));
            for (const char *name : {"in_dec.wav", "b_dec.wav", "in_dec.flac"})
                std::filesystem::remove(dir / name);
            const TProgramResult end = WaitProgram(dir,
                                                   StartProgram(variant.Tool, dir, variant.Args,
                                                                {.AddressSpace = megabytes << 20}));
            EXPECT_EQ(end.Signal, 0) << "killed by signal " << end.Signal << "\n" << end.Err;
            EXPECT_TRUE(end.Status == 0 || end.Status == 1 || end.Status == 127) << end.Err;
            // A library the loader starts before the program (OpenMP, under
            // libsoxr) may fail first, with its own message.
            if (end.Status == 1) {
                EXPECT_TRUE(Contains(end.Err, "Cannot allocate memory")
                            || Contains(end.Err, "Out of memory"))
                        << end.Err;
                EXPECT_FALSE(Contains(end.Err, "Output file incomplete")) << end.Err;
            }
            // A partial file left holds samples: more than a head.
            for (const auto &entry : std::filesystem::directory_iterator(dir.Path())) {
                if (entry.path().filename().string().find(".partial") != std::string::npos) {
                    EXPECT_GT(entry.file_size(), 44u) << "a partial file without samples is left";
                    EXPECT_TRUE(Contains(end.Err,
                                         "note: partial output kept: "
                                                 + entry.path().filename().string()))
                            << end.Err;
                    std::filesystem::remove(entry.path());
                }
            }
        }
    }
#endif
}

// One flipped exponent bit in a float capture: the damaged sample and what
// it does to the output are counted and said, whatever the output format.
TEST(Promises, ACorruptFloatSampleIsCountedAndSaid)
{
    TTempDir dir;
    constexpr uint32_t frames = 44100 * 2;
    Bytes data = soundfixture::Signal(TSampleEncoding::F32, frames, 44100);
    // 6.4e24 at 1 s, left channel.
    const uint32_t bits = std::bit_cast<uint32_t>(6.4e24f);
    for (int i = 0; i < 4; ++i)
        data[44100 * 8 + i] = uint8_t(bits >> (8 * i));
    WriteFile(dir / "in.wav", BuildWav({.FormatTag = 3, .BitsPerSample = 32, .Data = data}));
    struct TCase
    {
        const char *Format;
        const char *Warning; // about the output
    };
    const TCase cases[] = {
            {"f32", "beyond full scale in the float output"},
            {"s16", "clipped at full scale; they follow the damaged input samples"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Format);
        const TResult r = RunCxdecode(dir, {"--force", "--sample-format", c.Format, "in.wav"});
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_TRUE(Contains(r.Err,
                             "cxdecode: in.wav: warning: 1 input samples lie more than 1000 times "
                             "beyond full scale"))
                << r.Err;
        EXPECT_TRUE(Contains(r.Err, c.Warning)) << r.Err;
        EXPECT_TRUE(Contains(r.Out, "1 damaged input samples")) << r.Out;
    }
}

// Standard output appended to an input would grow the input while it is
// read: refused like -o INPUT, and the input is untouched.
TEST(Promises, StandardOutputThatIsAnInputIsRefused)
{
    TTempDir dir;
    const Bytes wav = BuildWav({.Data = Stereo16(4410)});
    const Bytes raw = Stereo16(4410);
    WriteFile(dir / "x.wav", wav);
    WriteFile(dir / "a.pcm", raw);
    const struct
    {
        std::vector<std::string> Args;
        const char *Input;
        Bytes Before;
    } cases[] = {
            {{"-o", "-", "x.wav"}, "x.wav", wav},
            {{"--raw", "s16le", "--rate", "44100", "-o", "-", "a.pcm"}, "a.pcm", raw},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Input);
        const int appended = open((dir / c.Input).c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(appended, 0);
        const TProgramResult end = WaitProgram(
                dir, StartProgram(CXDECODE_PATH, dir, c.Args, {.StdoutFd = appended}));
        close(appended);
        EXPECT_EQ(end.Status, 1);
        EXPECT_TRUE(Contains(end.Err,
                             "cxdecode: standard output: error: Cannot access: it is one of the "
                             "inputs"))
                << end.Err;
        EXPECT_EQ(ReadFile(dir / c.Input), c.Before);
    }
}

// Every refusal and every failed read names its reason (what the system
// said, or what is wrong with the container) and the file it concerns, its
// name quoted where it holds control characters or bytes that are no UTF-8.
TEST(Promises, RefusalsNameTheirReason)
{
    TTempDir dir;
    const Bytes stereo = Stereo16(4410);
    std::filesystem::create_directory(dir / "folder.wav");
    ASSERT_EQ(mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(mknod((dir / "zero.wav").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
    }
    ASSERT_TRUE(soundfixture::WriteWithLibsndfile(dir / "eight.flac",
                                                  SF_FORMAT_FLAC | SF_FORMAT_PCM_S8,
                                                  TSampleEncoding::S16, 44100, stereo));
    Bytes damagedFlac = ReadFile(dir / "eight.flac");
    damagedFlac.resize(20);
    WriteFile(dir / "cut.flac", damagedFlac);
    WriteFile(dir / "L.wav", BuildWav({.Channels = 1, .Data = Pattern(400)}));
    WriteFile(dir / "good.wav", BuildWav({.Data = stereo}));
    WriteFile(dir / "a.aiff.wav", BuildWav({.Data = stereo}));
    // Two data chunks: libsndfile takes no such WAV, at whatever rate.
    WriteFile(dir / "two.wav",
              BuildWav({.SampleRate = 22050, .Data = stereo, .AfterData = {{"data", stereo}}}));
    // A pair whose one side is damaged in its middle: the failed side is named.
    const Bytes mono = soundfixture::Signal(TSampleEncoding::S16, 44100, 44100);
    for (const char *name : {"L.flac", "R.flac", "Lbad.flac", "Rbad.flac"}) {
        ASSERT_TRUE(soundfixture::WriteWithLibsndfile(dir / name, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                                      TSampleEncoding::S16, 44100,
                                                      Slice(mono, 0, mono.size() / 2), 1));
        if (name[1] == 'b') {
            Bytes damaged = ReadFile(dir / name);
            for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 2000; ++i)
                damaged[i] = uint8_t(i * 37);
            WriteFile(dir / name, damaged);
        }
    }
    struct TCase
    {
        const char *Tool;
        std::vector<std::string> Args;
        const char *Message;
    };
    std::vector<TCase> cases = {
            {CXDECODE_PATH,
             {"missing.wav"},
             "cxdecode: missing.wav: error: Cannot open: No such file or directory"},
            {CXDECODE_PATH,
             // A folder is walked; one with nothing to decode fails the run.
             {"folder.wav"},
             "cxdecode: error: no sound file to decode (-r walks subfolders)"},
            {CXDECODE_PATH,
             {"fifo.wav"},
             "cxdecode: fifo.wav: error: Cannot open: it is a FIFO, not a file"},
            {CXDECODE_PATH, {"eight.flac"}, "cxdecode: eight.flac: error: FLAC with 8-bit samples"},
            {CXDECODE_PATH,
             {"cut.flac"},
             "cxdecode: cut.flac: error: a FLAC file that cannot be read"},
            {CXDECODE_PATH,
             {"--pair", "L.wav", "R.wav"},
             "cxdecode: R.wav: error: Cannot open: No such file or directory"},
            {CXDECODE_PATH,
             {"--pair", "L.wav", "./L.wav"},
             "cxdecode: L.wav: error: Cannot pair with ./L.wav: they are the same file"},
            {CXDECODE_PATH,
             {"--pair", "L\x1b[2J.wav", "x.wav"},
             "cxdecode: L\\x1B[2J.wav: error: Cannot open: No such file or directory"},
            {CXENCODE_PATH, {"--demo-signal", "nan"}, "--demo-signal"},
            {CXENCODE_PATH, {"missing\n.wav"}, "cxencode: missing\\x0A.wav: error: Cannot open"},
            // C1 controls: CSI as UTF-8, and as the single byte some terminals take.
            {CXDECODE_PATH,
             {"\xC2\x9B"
              "2J.wav"},
             "cxdecode: \\xC2\\x9B2J.wav: error: Cannot open: No such"},
            {CXDECODE_PATH,
             {"\x9B"
              "2J.wav"},
             "cxdecode: \\x9B2J.wav: error: Cannot open: No such"},
            {CXENCODE_PATH,
             {"x\xC2\x85.wav"},
             "cxencode: x\\xC2\\x85.wav: error: Cannot open: No such"},
            // Bytes that are no UTF-8: a cut sequence, an overlong slash.
            {CXDECODE_PATH,
             {"\xE6\x97.wav"},
             "cxdecode: \\xE6\\x97.wav: error: Cannot open: No such"},
            {CXDECODE_PATH,
             {"\xC0\xAF.wav"},
             "cxdecode: \\xC0\\xAF.wav: error: Cannot open: No such"},
            // UTF-8 stays readable.
            {CXDECODE_PATH,
             {"caf\xC3\xA9 \xE6\x97\xA5.wav"},
             "cxdecode: caf\xC3\xA9 \xE6\x97\xA5.wav: error: Cannot open: No such"},
            {CXDECODE_PATH,
             {"two.wav"},
             "cxdecode: two.wav: error: a WAV file that cannot be read (it holds 2 data chunks, "
             "and libsndfile reads a WAV of one)"},
            {CXDECODE_PATH,
             {"--pair", "L.flac", "Rbad.flac"},
             "cxdecode: L.flac: error: Input file could not be read completely (Rbad.flac: read "
             "error"},
            {CXDECODE_PATH,
             {"--pair", "Lbad.flac", "R.flac"},
             "cxdecode: Lbad.flac: error: Input file could not be read completely (Lbad.flac: "
             "read error"},
    };
    if (geteuid() == 0)
        cases.push_back({CXDECODE_PATH,
                         {"zero.wav"},
                         "cxdecode: zero.wav: error: Cannot open: it is a device"});
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Args.back());
        const TResult r = RunProgram(c.Tool, dir, c.Args);
        EXPECT_NE(r.Status, 0);
        EXPECT_TRUE(Contains(r.Err, c.Message)) << r.Err;
    }
    // No output got its name (a failed read keeps its partial file).
    EXPECT_FALSE(std::filesystem::exists(dir / "demo_enc.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir / "L_dec.wav"));
}

// Names the tools must be able to write: a capture whose name leaves no room
// for ".partial" in a folder entry, and one whose container they only read.
TEST(Promises, OutputNamesThatCanBeWritten)
{
    TTempDir dir;
    const Bytes wav = BuildWav({.Data = Stereo16(4410)});
    // 246 bytes: the output's 250 fit a folder entry, its partial name not.
    const std::string longName = std::string(242, 'n') + ".wav";
    WriteFile(dir / longName, wav);
    const TResult r = RunCxdecode(dir, {longName});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadFile(dir / (std::string(242, 'n') + "_dec.wav")).size(), wav.size());

    ASSERT_TRUE(soundfixture::WriteWithLibsndfile(dir / "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                                                  TSampleEncoding::S16, 44100, Stereo16(4410)));
    const TResult aiff = RunCxdecode(dir, {"a.aiff"});
    EXPECT_EQ(aiff.Status, 0) << aiff.Err;
    EXPECT_TRUE(std::filesystem::exists(dir / "a_dec.wav"));
    const TResult encoded = RunProgram(CXENCODE_PATH, dir, {"a.aiff"});
    EXPECT_EQ(encoded.Status, 0) << encoded.Err;
    EXPECT_TRUE(std::filesystem::exists(dir / "a_enc.wav"));
}

// An interrupted batch is run again as it is: the outputs it completed are
// skipped, its partial files replaced.
TEST(Promises, SkipExistingResumesABatch)
{
    TTempDir dir;
    const Bytes wav = BuildWav({.Data = Stereo16(4410)});
    for (const char *name : {"a.wav", "b.wav", "c.wav"})
        WriteFile(dir / name, wav);
    WriteFile(dir / "a_dec.wav", {'d', 'o', 'n', 'e'});
    WriteFile(dir / "b_dec.partial.wav", {'h', 'a', 'l', 'f'});
    const TResult r = RunCxdecode(dir, {"--skip-existing", "a.wav", "b.wav", "c.wav"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(HasLine(r.Err, "cxdecode: a.wav: note: skipped, the output exists: a_dec.wav"))
            << r.Err;
    EXPECT_EQ(ReadFile(dir / "a_dec.wav"), (Bytes {'d', 'o', 'n', 'e'}));
    EXPECT_EQ(ReadFile(dir / "b_dec.wav").size(), wav.size());
    EXPECT_FALSE(std::filesystem::exists(dir / "b_dec.partial.wav"));
    EXPECT_EQ(ReadFile(dir / "c_dec.wav").size(), wav.size());
    EXPECT_EQ(RunCxdecode(dir, {"--skip-existing", "--force", "a.wav"}).Status, 2);
}

// --skip-existing skips only a file done before: the output rule comes first,
// so an input at the output's name, or an output two inputs would share, is
// refused, never taken as done.
TEST(Promises, SkipExistingSkipsOnlyFilesDoneBefore)
{
    TTempDir dir;
    const Bytes wav = BuildWav({.Data = Stereo16(4410)});
    WriteFile(dir / "a.wav", wav);
    const TResult self = RunCxdecode(dir, {"--skip-existing", "a.wav", "-o", "a.wav"});
    EXPECT_EQ(self.Status, 1) << self.Err;
    EXPECT_TRUE(
            Contains(self.Err, "cxdecode: a.wav: error: Cannot access: it is one of the inputs"))
            << self.Err;
    EXPECT_FALSE(Contains(self.Err, "skipped")) << self.Err;
    EXPECT_EQ(ReadFile(dir / "a.wav"), wav);

    ASSERT_TRUE(soundfixture::WriteWithLibsndfile(dir / "take.aiff",
                                                  SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                                                  TSampleEncoding::S16, 44100, Stereo16(4410)));
    WriteFile(dir / "take.wav", wav);
    const TResult shared = RunCxdecode(dir, {"--skip-existing", "take.aiff", "take.wav"});
    EXPECT_EQ(shared.Status, 1) << shared.Err;
    EXPECT_TRUE(Contains(shared.Err,
                         "cxdecode: take_dec.wav: error: Cannot access: another output of this "
                         "run has that name"))
            << shared.Err;
    EXPECT_FALSE(Contains(WithoutClosing(shared.Err), "skipped")) << shared.Err;
    EXPECT_TRUE(std::filesystem::exists(dir / "take_dec.wav"));
}

// A file another run is writing is in progress elsewhere: its partial file is
// left alone; under --skip-existing the file is skipped with a note and the
// run ends well, so two runs can share one folder.
TEST(Promises, AFileAnotherRunWritesIsInProgressElsewhere)
{
    TTempDir dir;
    WriteFile(dir / "x.wav", BuildWav({.Data = Stereo16(4410)}));
    const Bytes held {'h', 'e', 'l', 'd'};
    WriteFile(dir / "x_dec.partial.wav", held);
    const int other = open((dir / "x_dec.partial.wav").c_str(), O_RDONLY);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    const TResult skipped = RunCxdecode(dir, {"--skip-existing", "x.wav"});
    const TResult refused = RunCxdecode(dir, {"x.wav"});
    close(other);
    EXPECT_EQ(skipped.Status, 0) << skipped.Err;
    EXPECT_EQ(refused.Status, 1) << refused.Err;
    EXPECT_TRUE(Contains(skipped.Err,
                         "cxdecode: x.wav: note: in progress elsewhere: another run writes "
                         "x_dec.partial.wav"))
            << skipped.Err;
    EXPECT_TRUE(Contains(refused.Err,
                         "cxdecode: x.wav: error: in progress elsewhere: another run writes "
                         "x_dec.partial.wav"))
            << refused.Err;
    EXPECT_EQ(ReadFile(dir / "x_dec.partial.wav"), held);
    EXPECT_FALSE(std::filesystem::exists(dir / "x_dec.wav"));

    // Two runs over one folder at once, as on two machines: both end well,
    // and every file is decoded once, completely.
    const Bytes wav = BuildWav({.Data = Stereo16(44100 * 3)});
    std::vector<std::string> args {"--skip-existing", "--jobs", "1"};
    for (const char *name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
        WriteFile(dir / name, wav);
        args.push_back(name);
    }
    TTempDir secondDir;
    std::vector<std::string> secondArgs = args;
    for (size_t i = 3; i < secondArgs.size(); ++i)
        secondArgs[i] = dir / secondArgs[i];
    const pid_t first = StartProgram(CXDECODE_PATH, dir, args, TLaunch {});
    const pid_t second = StartProgram(CXDECODE_PATH, secondDir, secondArgs, TLaunch {});
    const TProgramResult one = WaitProgram(dir, first), two = WaitProgram(secondDir, second);
    EXPECT_EQ(one.Status, 0) << one.Err;
    EXPECT_EQ(two.Status, 0) << two.Err;
    size_t decoded = 0;
    for (const TProgramResult *r : {&one, &two})
        for (const std::string &line : Lines(r->Out))
            decoded += Contains(line, "_dec.wav: 132300 frames");
    EXPECT_EQ(decoded, 4u) << one.Out << one.Err << two.Out << two.Err;
    for (const char *name : {"a_dec.wav", "b_dec.wav", "c_dec.wav", "d_dec.wav"})
        EXPECT_EQ(ReadFile(dir / name).size(), wav.size()) << name;
    for (const char *name :
         {"a_dec.partial.wav", "b_dec.partial.wav", "c_dec.partial.wav", "d_dec.partial.wav"})
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name << " left behind";
}

// A file's outputs are named together or not at all: one whose name was
// taken while the file ran keeps every output partial, each named, and the
// run fails.
TEST(Promises, OutputsAreNamedTogetherOrKept)
{
    for (const char *taken : {"t.csv", "o.pcm"}) {
        SCOPED_TRACE(taken);
        TTempDir dir;
        int pipeFds[2];
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        const Bytes first = Stereo16(10000);
        ASSERT_EQ(write(pipeFds[1], first.data(), first.size()), ssize_t(first.size()));
        TLaunch launch;
        launch.StdinFd = pipeFds[0];
        const pid_t pid = StartProgram(
                CXDECODE_PATH, dir,
                {"--raw", "s16le", "--rate", "44100", "--trace", "t.csv", "-o", "o.pcm", "-"},
                launch);
        close(pipeFds[0]);
        for (int wait = 0; wait < 100 && !std::filesystem::exists(dir / "o.partial.pcm"); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const Bytes someoneElse {'m', 'i', 'n', 'e'};
        WriteFile(dir / taken, someoneElse);
        close(pipeFds[1]);
        const TProgramResult end = WaitProgram(dir, pid);
        EXPECT_EQ(end.Status, 1) << end.Err;
        EXPECT_TRUE(Contains(end.Err,
                             std::string("cxdecode: ") + taken
                                     + ": error: Output exists, not overwritten (use --force)"))
                << end.Err;
        EXPECT_EQ(ReadFile(dir / taken), someoneElse);
        const char *other = std::string(taken) == "t.csv" ? "o.pcm" : "t.csv";
        EXPECT_FALSE(std::filesystem::exists(dir / other)) << "named alone";
        EXPECT_TRUE(Contains(end.Err, "note: partial output kept: o.partial.pcm")) << end.Err;
        EXPECT_TRUE(Contains(end.Err, "note: partial trace kept: t.partial.csv")) << end.Err;
    }
}

// A trace that cannot be written completely (a full disk) fails the file and
// names both partial files kept.
TEST(Promises, ATraceOnAFullDiskFailsTheFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mknod needs root; CI runs as root";
    TTempDir dir;
    WriteFile(dir / "in.wav", BuildWav({.Data = Stereo16(44100 * 20)}));
    // The decode goes to a private null device, so only the trace meets the limit.
    ASSERT_EQ(mknod((dir / "null.wav").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const TProgramResult end = WaitProgram(
            dir,
            StartProgram(CXDECODE_PATH, dir, {"--trace", "t.csv", "-o", "null.wav", "in.wav"},
                         {.FileSize = 2000, .IgnoreFileSizeSignal = true}));
    EXPECT_EQ(end.Status, 1) << end.Err;
    EXPECT_TRUE(Contains(end.Err,
                         "cxdecode: t.csv: error: Cannot access: not all rows could be written"))
            << end.Err;
    EXPECT_TRUE(Contains(end.Err, "note: partial trace kept: t.partial.csv")) << end.Err;
    EXPECT_FALSE(std::filesystem::exists(dir / "t.csv"));
}

// Standard output that was closed is no place for audio: no success into
// nowhere.
TEST(Promises, AudioIntoAClosedStandardOutputIsRefused)
{
    TTempDir dir;
    WriteFile(dir / "x.wav", BuildWav({.Data = Stereo16(4410)}));
    for (const char *tool : {CXDECODE_PATH, CXENCODE_PATH}) {
        SCOPED_TRACE(tool);
        const std::string line = std::string("exec '") + tool + "' -o - x.wav >&-";
        const TResult r = RunProgram("/bin/sh", dir, {"-c", line});
        EXPECT_EQ(r.Status, 1);
        EXPECT_TRUE(Contains(r.Err, ": standard output: error: Cannot access: it is closed"))
                << r.Err;
    }
}

// cxencode says what a capture cut short lacks, as cxdecode does.
TEST(Promises, CxencodeWarnsAboutACutCapture)
{
    TTempDir dir;
    WriteFile(dir / "cut.wav", BuildWav({.Data = Stereo16(1000), .DataSize = 40000}));
    const TResult r = RunProgram(CXENCODE_PATH, dir, {"cut.wav"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "the file ends 36000 bytes before the end its head gives"))
            << r.Err;
}

} // namespace
