// SPDX-License-Identifier: GPL-3.0-or-later
// cxdecode run as a user runs it, on small files made here.

#include "cli/RunCxdecode.h"
#include "support/ReferenceDecode.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestSignal.h"
#include "support/WavBuilder.h"

#include "ostrel_version.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <optional>
#include <sstream>

namespace {

using namespace testkit;

// RunCxdecode with the limits, environment and descriptors of Launch.
TResult RunCxdecodeWith(const TTempDir &Dir, const std::vector<std::string> &Args,
                        const TLaunch &Launch)
{
    // StartProgram returns the child's pid and WaitProgram collects its status and captured text.
    // Every test here passes relative names and then finds the outputs in Dir, so relative names
    // in Args resolve there.
    return WaitProgram(Dir, StartProgram(CXDECODE_PATH, Dir, Args, Launch));
}

// Environment that preloads the fault library: Fault after Blocks block reads.
std::vector<std::string> FaultEnv(const std::string &Fault, int Blocks)
{
    // LD_PRELOAD puts the read fault library in front of the program's own reads. The other two
    // variables say which fault to raise and after how many block reads. For example,
    // FaultEnv("eio", 2) lets two blocks through, and the damage test then expects exactly 2 *
    // 17640 data bytes.
    return {std::string("LD_PRELOAD=") + READ_FAULT_SHIM, "OSTREL_FAULT=" + Fault,
            "OSTREL_FAULT_AFTER=" + std::to_string(Blocks),
            // A sanitizer build wants its runtime first; the library is plain.
            "ASAN_OPTIONS=verify_asan_link_order=0"};
}

// What the window's job writes for a canonical 16-bit stereo Input: its
// head unchanged, then the data decoded as one continuous signal.
Bytes DecodedFile(const Bytes &Input, int32_t Mode, double LevelDb)
{
    // A canonical 16-bit stereo WAV head is 44 bytes. The expected output copies it unchanged,
    // which only holds while the output keeps the input's sample format and length.
    Bytes out = Slice(Input, 0, 44);
    // The sample rate sits little-endian at byte 24 of a canonical head. Decoding all the data in
    // one ReferenceDecode call is what makes the expected output a single continuous signal rather
    // than separately decoded blocks.
    Append(out,
           ReferenceDecode(Slice(Input, 44),
                           {.Mode = TCXMode(Mode),
                            .LevelDb = LevelDb,
                            .SampleRate = GetLe32(Input, 24),
                            .Rows = TRateRows::Derived}));
    return out;
}

// The level passes through the slider's 0.1 dB grid: -12.34 becomes -12.3. The second check rules
// out -12.4, so the value is not simply rounded down. Mode 2 in DecodedFile is the file's cx15.
TEST(Cxdecode, WritesWhatTheJobWritesAndSummarisesTheFile)
{
    TTempDir dir;
    const Bytes input = BuildWav({.Data = Stereo16(10000)});
    WriteFile(dir / "in.wav", input);

    // -12.34 dB lands on the slider's grid at -12.3.
    const TResult r = RunCxdecode(dir, {"--mode", "cx15", "--level", "-12.34", "in.wav"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(ReadFile(dir / "in_dec.wav"), DecodedFile(input, 2, -12.3));
    EXPECT_NE(ReadFile(dir / "in_dec.wav"), DecodedFile(input, 2, -12.4));
    ASSERT_EQ(Lines(r.Out).size(), 1u);
    // 10000 frames at the default 44100 Hz is 0.2268 s, printed as 0.227. Only the leading part is
    // compared because the speed figure after it changes from run to run.
    EXPECT_EQ(r.Out.rfind("in.wav -> in_dec.wav: 10000 frames, 0.227 s audio, ", 0), 0u) << r.Out;
    EXPECT_NE(r.Out.find("x real time, action "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find(" dB"), std::string::npos) << r.Out;
    // The decode must only read its input: the source bytes are compared after the run.
    EXPECT_EQ(ReadFile(dir / "in.wav"), input);
}

TEST(Cxdecode, DefaultsAreCx20AtMinusTenDecibelsAndQuietPrintsNothing)
{
    TTempDir dir;
    const Bytes input = BuildWav({.Data = Stereo16(7000)});
    WriteFile(dir / "in.wav", input);

    // No --mode or --level is given. The expected bytes use mode 1 and -10 dB, so those are the
    // defaults the program must apply.
    const TResult r = RunCxdecode(dir, {"--quiet", "-o", "decoded.wav", "in.wav"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(ReadFile(dir / "decoded.wav"), DecodedFile(input, 1, -10.0));
}

TEST(Cxdecode, UsageErrorsExitWithTwoAndWriteNothing)
{
    TTempDir dir;
    WriteFile(dir / "a.wav", BuildWav({.Data = Stereo16(100)}));
    WriteFile(dir / "b.wav", BuildWav({.Data = Stereo16(100)}));
    // Each case must be refused while the arguments are parsed. The level range runs from -20 to
    // 0, -o accepts only one input, and --calibrate here takes two inputs with --from.
    const std::vector<std::vector<std::string>> cases = {
            {},
            {"--level", "0.1", "a.wav"},
            {"--level", "-20.01", "a.wav"},
            {"--level", "loud", "a.wav"},
            {"--level", "nan", "a.wav"},
            {"--level", "-inf", "a.wav"},
            {"--mode", "cx10", "a.wav"},
            {"--jobs", "0", "a.wav"},
            {"--pipeline", "sometimes", "a.wav"},
            {"-o", "x.wav", "a.wav", "b.wav"},
            {"--frobnicate", "a.wav"},
            {"-o", "", "a.wav"},
            {"--from", "-1", "a.wav"},
            {"--from", "soon", "a.wav"},
            {"--to", "0", "a.wav"},
            {"--from", "2", "--to", "1.5", "a.wav"},
            {"--from", "0.5", "--calibrate", "a.wav", "a.wav"},
    };
    for (const auto &args : cases) {
        std::string shown;
        for (const auto &a : args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const TResult r = RunCxdecode(dir, args);
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err, "");
        // Neither the derived output nor the -o target may exist after a refused command line, so
        // parsing has to finish before any file is created.
        EXPECT_FALSE(std::filesystem::exists(dir / "a_dec.wav"));
        EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
    }
    // The ends of the range are accepted.
    for (const char *level : {"-20", "0.0"}) {
        SCOPED_TRACE(level);
        // --force is needed because the first accepted run leaves a_dec.wav, and without it the
        // second run would refuse to overwrite that output.
        EXPECT_EQ(RunCxdecode(dir, {"--force", "--level", level, "a.wav"}).Status, 0);
    }
}

// A stretch holds the whole decode's bytes for its frames, also well past the
// start, where the expander has to settle on the seconds before it.
TEST(Cxdecode, StretchHoldsTheWholeDecodesFrames)
{
    TTempDir dir;
    constexpr uint32_t rate = 44100;
    // The input is nine seconds, 396900 frames. The stretch cases are then placed well past the
    // start and also up to the very end.
    const Bytes input = BuildWav({.Data = Stereo16(rate * 9)});
    WriteFile(dir / "in.wav", input);
    const Bytes whole = DecodedFile(input, 2, -14.0);
    struct TCase
    {
        std::vector<std::string> Args;
        uint32_t FromFrame, Frames;
    };
    // At 44100 Hz, "--from 6 --to 7.5" starts at frame 264600 and covers 66150 frames. "--to 0.25"
    // covers 11025 frames. "--from 8.5" starts at frame 374850 and runs to the end, 22050 frames.
    // A --to past the end (100) gives the same 22050 frames.
    const TCase cases[] = {
            {{"--from", "6", "--to", "7.5"}, rate * 6, rate * 3 / 2},
            {{"--to", "0.25"}, 0, rate / 4},
            {{"--from", "8.5"}, rate * 17 / 2, rate / 2},
            {{"--from", "8.5", "--to", "100"}, rate * 17 / 2, rate / 2},
    };
    for (const TCase &c : cases) {
        std::vector<std::string> args {"--force", "--mode", "cx15", "--level", "-14"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        args.push_back("in.wav");
        SCOPED_TRACE(c.Args.front() + " " + c.Args.at(1));
        const TResult r = RunCxdecode(dir, args);
        EXPECT_EQ(r.Status, 0) << r.Err;
        const Bytes out = ReadFile(dir / "in_dec.wav");
        // Sixteen-bit stereo is 4 bytes a frame. For example, 66150 frames give 264600 data bytes
        // plus the 44-byte head.
        ASSERT_EQ(out.size(), 44 + c.Frames * 4u);
        // The head is checked field by field: the RIFF tag, the RIFF size (the file size minus 8),
        // the format bytes 8 to 40 unchanged, and the data size matching the stretch.
        EXPECT_EQ(Slice(out, 0, 4), Slice(whole, 0, 4));
        EXPECT_EQ(GetLe32(out, 4), out.size() - 8);
        EXPECT_EQ(Slice(out, 8, 32), Slice(whole, 8, 32));
        EXPECT_EQ(GetLe32(out, 40), c.Frames * 4u);
        // The stretch's samples must equal the whole decode at the same offset. A stretch that
        // started the expander cold at its first frame would differ here.
        EXPECT_EQ(Slice(out, 44), Slice(whole, 44 + c.FromFrame * 4, c.Frames * 4));
        EXPECT_NE(r.Out.find(std::to_string(c.Frames) + " frames from frame "
                             + std::to_string(c.FromFrame)),
                  std::string::npos)
                << r.Out;
    }

    // A stretch that starts after the capture's end is an error, and no
    // output is created for it.
    std::filesystem::remove(dir / "in_dec.wav");
    // Nine seconds is exactly the capture's end, so even an empty stretch from there is refused
    // with status 1. The earlier output was removed above so the check below means something.
    const TResult r = RunCxdecode(dir, {"--from", "9", "in.wav"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(HasLine(r.Err,
                        "cxdecode: in.wav: error: The stretch starts after the end of the capture"))
            << r.Err;
    EXPECT_FALSE(std::filesystem::exists(dir / "in_dec.wav"));

    // A stretch goes to any output the whole decode goes to, in any sample
    // format, and holds the whole decode's frames there.
    for (const char *ext : {".wav", ".pcm"}) {
        SCOPED_TRACE(ext);
        const std::string whole = std::string("whole") + ext, part = std::string("part") + ext;
        // Both runs write 32-bit float, 8 bytes a frame. A .pcm output has no head, which is why
        // the offset below is 0 for it.
        ASSERT_EQ(RunCxdecode(dir, {"--force", "--sample-format", "f32", "-o", whole, "in.wav"})
                          .Status,
                  0);
        const TResult stretch = RunCxdecode(dir,
                                            {"--force", "--sample-format", "f32", "--from", "6",
                                             "--to", "7.5", "-o", part, "in.wav"});
        ASSERT_EQ(stretch.Status, 0) << stretch.Err;
        const size_t head = std::string(ext) == ".wav" ? 44 : 0;
        const Bytes wholeBytes = ReadFile(dir / whole), partBytes = ReadFile(dir / part);
        // The expected stretch is 66150 frames × 8 bytes = 529200 bytes, taken from the whole file
        // at frame 264600 × 8.
        ASSERT_EQ(partBytes.size(), head + rate * 3 / 2 * 8u);
        EXPECT_EQ(Slice(partBytes, head), Slice(wholeBytes, head + rate * 6 * 8, rate * 3 / 2 * 8));
    }

    // A pipe cannot be read from a position (a file on standard input can).
    const TResult piped = RunProgram("/bin/sh", dir,
                                     {"-c",
                                      std::string("cat in.wav | ") + CXDECODE_PATH
                                              + " --from 1 --raw s16le --rate 44100 -o out.pcm -"});
    EXPECT_EQ(piped.Status, 1);
    EXPECT_NE(piped.Err.find("cxdecode: standard input: error: cannot be read from any position"),
              std::string::npos)
            << piped.Err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pcm"));
}

TEST(Cxdecode, HelpAndVersion)
{
    TTempDir dir;
    const TResult help = RunCxdecode(dir, {"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Out.find("Usage:"), std::string::npos);
    // Each listed option must appear in the help text.
    for (const char *option :
         {"--mode", "--level", "-o", "--force", "--jobs", "--pipeline", "--quiet"})
        EXPECT_NE(help.Out.find(option), std::string::npos) << option;

    // The build details close the help; the version is one line, as sox and flac print it.
    EXPECT_NE(help.Out.find("\nBuild: Ostrel CX Decoder " OSTREL_PRODUCT_VERSION
                            ", file version " OSTREL_VERSION_STRING),
              std::string::npos)
            << help.Out;

    // Both programs print their file name, a space, the release version and a newline on standard
    // output.
    for (const char *program : {CXDECODE_PATH, CXENCODE_PATH}) {
        const TResult version = RunProgram(program, dir, {"--version"});
        EXPECT_EQ(version.Status, 0);
        EXPECT_EQ(version.Out,
                  std::filesystem::path(program).filename().string() + " " + OSTREL_RELEASE_VERSION
                          + "\n");
    }
}

// Seven inputs fail for different reasons while three good ones, at two rates, decode on three
// jobs.
TEST(Cxdecode, RejectedInputsGetTheWindowTextsWhileTheOthersDecode)
{
    TTempDir dir;
    const Bytes good1 = BuildWav({.Data = Stereo16(9000)});
    const Bytes good2 = BuildWav({.SampleRate = 48000, .Data = Stereo16(20000, 48000)});
    const Bytes good3 = BuildWav({.Data = Stereo16(4410)});
    WriteFile(dir / "good1.wav", good1);
    WriteFile(dir / "good2.wav", good2);
    WriteFile(dir / "good3.wav", good3);
    // Twelve bytes of text carry no RIFF head at all.
    WriteFile(dir / "text.wav", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'});
    WriteFile(dir / "mono.wav", BuildWav({.Channels = 1, .Data = Bytes(400, 1)}));
    WriteFile(dir / "eight.wav", BuildWav({.BitsPerSample = 8, .Data = Bytes(400, 1)}));
    // Below the lowest rate the expander takes (other rates go through libsndfile).
    WriteFile(dir / "slow.wav", BuildWav({.SampleRate = 4000, .Data = Bytes(400, 1)}));
    WriteFile(dir / "three.wav", BuildWav({.Channels = 3, .Data = Bytes(600, 1)}));
    // BlockAlign 2 contradicts 2 channels of 16-bit samples, which need 4 bytes a frame.
    WriteFile(dir / "frame.wav", BuildWav({.BlockAlign = 2, .Data = Bytes(400, 1)}));

    const TResult r = RunCxdecode(dir,
                                  {"--jobs", "3", "good1.wav", "missing.wav", "text.wav",
                                   "good2.wav", "mono.wav", "eight.wav", "slow.wav", "three.wav",
                                   "frame.wav", "good3.wav"});
    EXPECT_EQ(r.Status, 1);
    for (const char *line : {
                 "cxdecode: missing.wav: error: Cannot open: No such file or directory",
                 "cxdecode: text.wav: error: No RIFF File",
                 "cxdecode: mono.wav: error: Input file must have 2 audio channels",
                 "cxdecode: eight.wav: error: Input file must have 16, 24 or 32 bit samples",
                 "cxdecode: slow.wav: error: Not supported sampling rate",
                 "cxdecode: three.wav: error: Not supported number of audio channels",
                 // 16-bit stereo that says 2 bytes a frame.
                 "cxdecode: frame.wav: error: Input file frame size (block align) does not match "
                 "2 channels of its samples",
         })
        EXPECT_TRUE(HasLine(r.Err, line)) << line << "\n" << r.Err;
    // There are eight stderr lines: the seven error lines above plus the closing count line. A
    // failure prints nothing on standard output.
    EXPECT_EQ(Lines(r.Err).size(), 8u) << r.Err;
    EXPECT_EQ(ClosingLine(r.Err), "cxdecode: 3 decoded, 0 skipped, 7 failed") << r.Err;
    // Only the three decoded files print a summary line.
    EXPECT_EQ(Lines(r.Out).size(), 3u) << r.Out;

    // Decoded side by side, each still one continuous signal.
    EXPECT_EQ(ReadFile(dir / "good1_dec.wav"), DecodedFile(good1, 1, -10.0));
    EXPECT_EQ(ReadFile(dir / "good2_dec.wav"), DecodedFile(good2, 1, -10.0));
    EXPECT_EQ(ReadFile(dir / "good3_dec.wav"), DecodedFile(good3, 1, -10.0));
    // A refused input leaves no output behind.
    for (const char *name : {"missing_dec.wav", "text_dec.wav", "mono_dec.wav", "eight_dec.wav",
                             "slow_dec.wav", "three_dec.wav", "frame_dec.wav"})
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
}

// In each case a second file, in_dec.wav, holds other bytes. That way an overwrite of the derived
// output is caught as well as one of the input.
TEST(Cxdecode, NeverWritesOverAnInput)
{
    const Bytes input = BuildWav({.Data = Stereo16(3000)});
    const Bytes other = BuildWav({.Data = Stereo16(2000)});
    struct Case
    {
        const char *Name;
        std::vector<std::string> Args;
        const char *Refused; // the output named in the message
    };
    // The refusal must hold even with --force. hard.wav shares in.wav's inode, so the program has
    // to recognise the input by the file itself and not by its name.
    const Case cases[] = {
            {"-o the input", {"--force", "-o", "in.wav", "in.wav"}, "in.wav"},
            {"-o the input by another path", {"--force", "-o", "./in.wav", "in.wav"}, "./in.wav"},
            {"-o a link to the input", {"--force", "-o", "link.wav", "in.wav"}, "link.wav"},
            {"-o a hard link to the input", {"--force", "-o", "hard.wav", "in.wav"}, "hard.wav"},
            {"proposed name is another input", {"--force", "in.wav", "in_dec.wav"}, "in_dec.wav"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        WriteFile(dir / "in.wav", input);
        WriteFile(dir / "in_dec.wav", other);
        std::filesystem::create_symlink("in.wav", dir / "link.wav");
        std::filesystem::create_hard_link(dir / "in.wav", dir / "hard.wav");

        const TResult r = RunCxdecode(dir, c.Args);
        EXPECT_EQ(r.Status, 1);
        EXPECT_TRUE(HasLine(r.Err,
                            std::string("cxdecode: ") + c.Refused
                                    + ": error: Cannot access: it is one of the inputs"))
                << r.Err;
        // Neither file may change in any case.
        EXPECT_EQ(ReadFile(dir / "in.wav"), input);
        EXPECT_EQ(ReadFile(dir / "in_dec.wav"), other);
    }
}

TEST(Cxdecode, TwoInputsNeverShareAnOutput)
{
    TTempDir dir;
    const Bytes input = BuildWav({.Data = Stereo16(3000)});
    WriteFile(dir / "in.wav", input);

    // Both arguments name the same file, so both derive in_dec.wav. The run with two jobs must
    // give that output to one of them only and fail the other.
    const TResult r = RunCxdecode(dir, {"--jobs", "2", "in.wav", "./in.wav"});
    EXPECT_EQ(r.Status, 1);
    // The error names "./in_dec.wav", the later argument's output, and stderr holds nothing else
    // but the closing line.
    EXPECT_EQ(WithoutClosing(r.Err),
              "cxdecode: ./in_dec.wav: error: Cannot access: another output of this run has "
              "that name\n");
    EXPECT_EQ(ClosingLine(r.Err), "cxdecode: 1 decoded, 0 skipped, 1 failed");
    EXPECT_EQ(Lines(r.Out).size(), 1u) << r.Out;
    // The output that was decoded is complete and correct, not mixed from two writers.
    EXPECT_EQ(ReadFile(dir / "in_dec.wav"), DecodedFile(input, 1, -10.0));
}

TEST(Cxdecode, KeepsAnExistingOutputUnlessForced)
{
    TTempDir dir;
    const Bytes input = BuildWav({.Data = Stereo16(3000)});
    WriteFile(dir / "in.wav", input);
    WriteFile(dir / "in_dec.wav", {'k', 'e', 'e', 'p'});

    const TResult kept = RunCxdecode(dir, {"in.wav"});
    EXPECT_EQ(kept.Status, 1);
    // The refusal message must point the user at --force, and the existing four bytes stay as they
    // were.
    EXPECT_NE(kept.Err.find("--force"), std::string::npos) << kept.Err;
    EXPECT_EQ(ReadFile(dir / "in_dec.wav"), (Bytes {'k', 'e', 'e', 'p'}));

    const TResult forced = RunCxdecode(dir, {"--force", "in.wav"});
    EXPECT_EQ(forced.Status, 0) << forced.Err;
    EXPECT_EQ(ReadFile(dir / "in_dec.wav"), DecodedFile(input, 1, -10.0));
}

TEST(Cxdecode, OutputThatCannotBeCreatedIsReported)
{
    TTempDir dir;
    WriteFile(dir / "in.wav", BuildWav({.Data = Stereo16(3000)}));
    // A folder with an output's name must be reported, not replaced.
    std::filesystem::create_directory(dir / "folder.wav");
    const struct
    {
        const char *Output, *Reason;
    } cases[] = {
            {"no/such/folder/out.wav", "No such file or directory"},
            {"folder.wav", "it is a folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Output);
        const TResult r = RunCxdecode(dir, {"--force", "-o", c.Output, "in.wav"});
        EXPECT_EQ(r.Status, 1);
        EXPECT_TRUE(HasLine(r.Err,
                            std::string("cxdecode: ") + c.Output
                                    + ": error: Cannot access: " + c.Reason))
                << r.Err;
    }
}

TEST(Cxdecode, FullDiskExitsNonZeroLeavingATrueHead)
{
    const Bytes input = BuildWav({.Data = Stereo16(10000)});
    const Bytes expected = DecodedFile(input, 1, -10.0);
    // The limit is the 44-byte head, one whole block of 17640 bytes (4410 frames × 4), and 1000
    // bytes of the next block, 18684 bytes in all. It is handed to the child so that writing stops
    // partway through a block.
    const rlim_t limit = 44 + 17640 + 1000;
    for (const char *pipeline : {"on", "off"}) {
        SCOPED_TRACE(pipeline);
        TTempDir dir;
        WriteFile(dir / "in.wav", input);
        // Both pipeline settings must stop in the same way when a write fails.
        const TResult r = RunCxdecode(dir, {"--pipeline", pipeline, "in.wav"}, limit);
        EXPECT_EQ(r.Status, 1);
        EXPECT_TRUE(HasLine(r.Err,
                            "cxdecode: in_dec.partial.wav: error: Output file incomplete: not all "
                            "data could be "
                            "written"))
                << r.Err;
        EXPECT_TRUE(
                HasLine(r.Err, "cxdecode: in.wav: note: partial output kept: in_dec.partial.wav"))
                << r.Err;
        EXPECT_EQ(r.Out, "");
        // Never under the output's own name.
        EXPECT_FALSE(std::filesystem::exists(dir / "in_dec.wav"));
        const Bytes output = ReadFile(dir / "in_dec.partial.wav");
        // The partial file ends exactly at the limit, and its head describes what it holds: a RIFF
        // size of 18676 and 18640 data bytes. Those bytes must be a true prefix of the full
        // decode.
        ASSERT_EQ(output.size(), limit);
        EXPECT_EQ(GetLe32(output, 4), limit - 8);
        EXPECT_EQ(GetLe32(output, 40), limit - 44);
        EXPECT_TRUE(Slice(output, 44) == Slice(expected, 44, limit - 44));
    }
}

// The summary without its timing: the file's frames and the processor's
// final action, which the end pass leaves.
std::string SummaryWithoutTime(const std::string &Out)
{
    // Everything from " s audio, " up to ", action " is cut out, which drops the audio-length unit
    // and the real-time speed that vary between runs. The frame count, the duration number and the
    // action stay. If either marker is missing, Out is returned unchanged and compared whole.
    const size_t ms = Out.find(" s audio, ");
    const size_t action = Out.find(", action ");
    if (ms == std::string::npos || action == std::string::npos)
        return Out;
    return Out.substr(0, ms) + Out.substr(action);
}

TEST(Cxdecode, OneFileOnSeveralThreadsGivesTheSameFileAndSummary)
{
    // 7 × 4410 + 123 = 30993 frames: seven whole blocks and a 123-frame last block.
    const Bytes shortLast = BuildWav({.Data = Stereo16(7 * 4410 + 123)});
    const Bytes wholeBlocks = BuildWav({.SampleRate = 48000, .Data = Stereo16(9600, 48000)});
    // The trailing chunk keeps the reader from refusing a data head at RiffSize;
    // the output drops it.
    const Bytes empty = BuildWav({.AfterData = {{"LIST", Bytes(4, 'z')}}});
    // The expected output for empty data is only the head. Its RIFF size is rewritten to 36 (44 −
    // 8), because the LIST chunk is not carried over.
    Bytes emptyOut = Slice(empty, 0, 44);
    const Bytes riffSize = Le32(36);
    std::copy(riffSize.begin(), riffSize.end(), emptyOut.begin() + 4);
    struct Case
    {
        const char *Name;
        Bytes Input, Expected;
    };
    const Case cases[] = {
            {"44.1 kHz, a short last block", shortLast, DecodedFile(shortLast, 1, -10.0)},
            {"48 kHz, whole blocks", wholeBlocks, DecodedFile(wholeBlocks, 1, -10.0)},
            {"empty data", empty, emptyOut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        WriteFile(dir / "in.wav", c.Input);
        std::string summary;
        // Off, on and auto must give the same bytes and the same summary. The first pipeline's
        // summary becomes the reference for the others.
        for (const char *pipeline : {"off", "on", "auto"}) {
            SCOPED_TRACE(pipeline);
            const TResult r = RunCxdecode(dir, {"--force", "--pipeline", pipeline, "in.wav"});
            EXPECT_EQ(r.Status, 0) << r.Err;
            EXPECT_TRUE(ReadFile(dir / "in_dec.wav") == c.Expected);
            if (summary.empty())
                summary = SummaryWithoutTime(r.Out);
            EXPECT_EQ(SummaryWithoutTime(r.Out), summary);
        }
        // Even empty data must report the processor's final action.
        EXPECT_NE(summary.find(", action "), std::string::npos) << summary;
    }
}

// Ctrl-C in the middle of a file: the partial output is a valid file of the
// blocks decoded so far, and the exit status says it was interrupted.
TEST(Cxdecode, InterruptLeavesAValidPrefixOfTheDecode)
{
    // At 44100 Hz, 120 s is 5292000 frames, about 21 MB of input.
    const Bytes data = Stereo16(120 * 44100); // long enough to be caught mid-way
    const Bytes input = BuildWav({.Data = data});
    for (const char *pipeline : {"on", "off"}) {
        SCOPED_TRACE(pipeline);
        TTempDir dir;
        WriteFile(dir / "in.wav", input);
        const pid_t pid = StartCxdecode(dir, {"--pipeline", pipeline, "in.wav"});
        ASSERT_GT(pid, 0);
        // Interrupt once the first data block is on disk.
        std::error_code error;
        // The file is polled up to 20000 times, 500 µs apart, about 10 s in all, until the partial
        // output holds more than its 44-byte head.
        for (int i = 0; i < 20000; ++i) {
            const auto size = std::filesystem::file_size(dir / "in_dec.partial.wav", error);
            if (!error && size > 44)
                break;
            usleep(500);
        }
        kill(pid, SIGINT);
        const TResult r = WaitCxdecode(dir, pid);
        // If the decode finished before the signal arrived, there is nothing to check, so the test
        // is skipped rather than failed.
        if (r.Status == 0)
            GTEST_SKIP() << "the decode ended before the interrupt arrived";
        // 130 is 128 plus SIGINT's number 2, the status a shell reports for Ctrl-C.
        EXPECT_EQ(r.Status, 130) << r.Err;
        EXPECT_TRUE(HasLine(r.Err, "cxdecode: in.wav: error: aborted")) << r.Err;
        EXPECT_TRUE(
                HasLine(r.Err, "cxdecode: in.wav: note: partial output kept: in_dec.partial.wav"))
                << r.Err;
        EXPECT_FALSE(std::filesystem::exists(dir / "in_dec.wav"));
        const Bytes output = ReadFile(dir / "in_dec.partial.wav");
        ASSERT_GT(output.size(), 44u);
        EXPECT_LT(output.size(), input.size());
        EXPECT_EQ(GetLe32(output, 4), output.size() - 8);
        EXPECT_EQ(GetLe32(output, 40), output.size() - 44);
        // An interrupted decode stops only between blocks, so the data is a multiple of 17640
        // bytes.
        EXPECT_EQ((output.size() - 44) % 17640, 0u); // whole blocks
        // Input and output are both 4 bytes a frame, so the output's data length picks the same
        // number of input bytes for the reference decode.
        EXPECT_TRUE(Slice(output, 44)
                    == ReferenceDecode(Slice(data, 0, output.size() - 44),
                                       {.Mode = TCXMode::CX20, .LevelDb = -10.0}));
    }
}

// 32-bit float stereo bytes of Stereo16's signal, with Bits put at the given
// samples (frame * 2 + channel).
Bytes FloatStereo(uint32_t Frames, const std::vector<std::pair<uint32_t, uint32_t>> &Bits = {})
{
    // Each little-endian 16-bit sample is scaled by 1/32768, so -32768 becomes exactly -1.0. Its
    // float bits are written little-endian, 4 bytes a sample.
    const Bytes pcm = Stereo16(Frames);
    Bytes data;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const float value = float(int16_t(pcm[i] | pcm[i + 1] << 8)) / 32768.0f;
        PutLe(data, std::bit_cast<uint32_t>(value), 4);
    }
    // Each pair overwrites sample index "sample" (byte offset 4 × sample) with the raw bits given,
    // so values that no int16 maps to can be planted.
    for (const auto &[sample, bits] : Bits) {
        const Bytes le = Le32(bits);
        std::copy(le.begin(), le.end(), data.begin() + 4 * sample);
    }
    return data;
}

// What each kind of damage must report, and what it leaves. Blocks here are
// 4410 frames (100 ms at 44100 Hz).
TEST(Cxdecode, DamagedInputsAreReportedAndNeverCalledDone)
{
    // One block is 4410 frames × 4 bytes = 17640 bytes.
    const uint32_t block = 4410 * 4;
    const Bytes int16 = BuildWav({.Data = Stereo16(4410 * 5)});
    // Infinity at frame 1000 on the left, NaN at frame 9000 on the right.
    const Bytes bad = FloatStereo(4410 * 3, {{2 * 1000, 0x7F800000u}, {2 * 9000 + 1, 0x7FC00000u}});
    const Bytes badFloat = BuildWav({.FormatTag = 3, .BitsPerSample = 32, .Data = bad});
    TWavLayout cut {.Data = Stereo16(4410 * 2)};
    // The head claims 35280 + 5000 data bytes, while the file holds only 35280 after its head.
    cut.DataSize = uint32_t(cut.Data.size()) + 5000;
    const Bytes cutShort = BuildWav(cut);

    struct Case
    {
        const char *Name;
        Bytes Input;
        std::vector<std::string> Env;
        int Status;
        std::vector<std::string> ErrLines;
        const char *SummaryPart; // in the one summary line; nullptr: no summary
        bool Complete; // in_dec.wav made; else only in_dec.partial.wav
        std::optional<uint32_t> DataBytes; // of the output made
    };
    // The two read faults leave only a partial file and exit with 1. The float damage and the
    // short file still finish and exit with 0, naming the problem in a warning and in the summary.
    const Case cases[] = {
            {"read error in the third block",
             int16,
             FaultEnv("eio", 2),
             1,
             {"cxdecode: in.wav: error: Input file could not be read completely (Input/output "
              "error)",
              "cxdecode: in.wav: note: partial output kept: in_dec.partial.wav"},
             nullptr,
             false,
             2 * block},
            {"file cut by another process in the third block",
             int16,
             FaultEnv("shrink", 2),
             1,
             {"cxdecode: in.wav: error: Input file could not be read completely (the file became "
              "shorter while it was read)",
              "cxdecode: in.wav: note: partial output kept: in_dec.partial.wav"},
             nullptr,
             false,
             std::nullopt},
            {"infinity and NaN in a float capture",
             badFloat,
             {},
             0,
             {"cxdecode: in.wav: warning: 2 samples were infinite or NaN and were written as 0"},
             ", 2 non-finite input samples written as 0",
             true,
             uint32_t(bad.size())},
            {"head promises 5000 bytes more than the file holds",
             cutShort,
             {},
             0,
             {"cxdecode: in.wav: warning: the file ends 5000 bytes before the end its head gives; "
              "decoded what it holds"},
             "in.wav -> in_dec.wav: 8820 frames",
             true,
             2 * block},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        WriteFile(dir / "in.wav", c.Input);
        const TResult r = RunCxdecodeWith(dir, {"in.wav"}, {.Env = c.Env});
        EXPECT_EQ(r.Status, c.Status) << r.Err;
        for (const std::string &line : c.ErrLines)
            EXPECT_TRUE(HasLine(r.Err, line)) << line << "\n" << r.Err;
        // stderr must hold exactly the expected lines, with no other warnings.
        EXPECT_EQ(Lines(r.Err).size(), c.ErrLines.size()) << r.Err;
        if (c.SummaryPart) {
            ASSERT_EQ(Lines(r.Out).size(), 1u) << r.Out;
            EXPECT_NE(r.Out.find(c.SummaryPart), std::string::npos) << r.Out;
        } else {
            EXPECT_EQ(r.Out, "");
        }
        // Exactly one of the final output and the partial output exists: the final name only after
        // success, the partial name only after a failure.
        EXPECT_EQ(std::filesystem::exists(dir / "in_dec.wav"), c.Complete);
        EXPECT_EQ(std::filesystem::exists(dir / "in_dec.partial.wav"), !c.Complete);
        // Whatever was left, its head describes exactly what it holds (an
        // odd data size with its pad byte).
        const Bytes output = ReadFile(dir / (c.Complete ? "in_dec.wav" : "in_dec.partial.wav"));
        ASSERT_GE(output.size(), 44u);
        const uint32_t dataBytes = GetLe32(output, 40);
        // A RIFF chunk of odd size is followed by one pad byte, so the file length is 44 + data +
        // (data & 1).
        EXPECT_EQ(44 + dataBytes + (dataBytes & 1), output.size());
        EXPECT_EQ(GetLe32(output, 4), output.size() - 8);
        if (c.DataBytes)
            EXPECT_EQ(dataBytes, *c.DataBytes);
        else
            EXPECT_LT(dataBytes, int16.size() - 44);
    }

    // The bad samples enter the expander as 0: the rest of the file decodes
    // exactly as if they had been 0, nothing is poisoned.
    TTempDir dir;
    WriteFile(dir / "in.wav", badFloat);
    ASSERT_EQ(RunCxdecode(dir, {"-q", "in.wav"}).Status, 0);
    // The same capture with 0 in place of the infinity and the NaN must decode to the same bytes,
    // so one bad sample cannot spread into the expander's state.
    const Bytes zeroed = FloatStereo(4410 * 3, {{2 * 1000, 0}, {2 * 9000 + 1, 0}});
    EXPECT_EQ(Slice(ReadFile(dir / "in_dec.wav"), 44),
              ReferenceDecode(zeroed, {.Format = {TSampleEncoding::F32, 2}}));
}

TEST(Cxdecode, ClippedSamplesAreCountedAndSaid)
{
    // A 1 kHz tone at -5 dBFS: the expander lifts its peaks beyond full scale.
    const uint32_t rate = 48000, frames = 48000;
    Bytes data;
    for (uint32_t i = 0; i < frames; ++i) {
        // 10^(−5/20) ≈ 0.562, so the peaks reach about 18426 of 32767 before the expander lifts
        // them.
        const double value = std::pow(10.0, -5.0 / 20) * std::sin(2 * M_PI * 1000.0 * i / rate);
        // Casting to int16 and then to uint32 keeps the two's-complement bits. PutLe with 2 bytes
        // writes just the low 16, so negative samples come out right.
        const auto sample = uint32_t(int16_t(std::lround(value * 32767)));
        PutLe(data, sample, 2);
        PutLe(data, sample, 2);
    }
    uint64_t clipped = 0;
    const Bytes expected = ReferenceDecode(data, {.SampleRate = rate, .Clipped = &clipped});
    // More than 12000 of the 96000 samples must clip, so the warning below is really triggered.
    ASSERT_GT(clipped, frames / 4); // a tone that really clips

    TTempDir dir;
    WriteFile(dir / "tone.wav", BuildWav({.SampleRate = rate, .Data = data}));
    const TResult r = RunCxdecode(dir, {"tone.wav"});
    EXPECT_EQ(r.Status, 0);
    // The summary ends with the same clipped count the reference decode gives.
    EXPECT_NE(r.Out.find(", " + std::to_string(clipped) + " samples clipped\n"), std::string::npos)
            << r.Out;
    ASSERT_EQ(Lines(r.Err).size(), 1u) << r.Err;
    // The warning is about the output file, not the input, and it names the count.
    EXPECT_EQ(r.Err.rfind("cxdecode: tone_dec.wav: warning: " + std::to_string(clipped)
                                  + " samples clipped at full scale; a reference level nearer 0 dB",
                          0),
              0u)
            << r.Err;
    EXPECT_EQ(Slice(ReadFile(dir / "tone_dec.wav"), 44), expected);

    // Nearer 0 dB the same tone fits: no count, no warning.
    const TResult quiet = RunCxdecode(dir, {"--force", "--level", "0", "tone.wav"});
    EXPECT_EQ(quiet.Status, 0);
    EXPECT_EQ(quiet.Err, "");
    EXPECT_EQ(quiet.Out.find("clipped"), std::string::npos) << quiet.Out;
}

// Every file container is written under its partial name and renamed only
// when Done; a read error leaves the partial file and no output.
TEST(Cxdecode, EveryFileContainerIsPartialUntilDone)
{
    // Each container is checked for the same partial-name rule as .wav.
    for (const std::string ext : {".flac", ".w64", ".rf64", ".raw"}) {
        SCOPED_TRACE(ext);
        TTempDir dir;
        WriteFile(dir / "in.wav", BuildWav({.Data = Stereo16(4410 * 4)}));
        const std::string output = "out" + ext, partial = "out.partial" + ext;

        const TResult ok = RunCxdecode(dir, {"in.wav", "-o", output});
        EXPECT_EQ(ok.Status, 0) << ok.Err;
        EXPECT_TRUE(std::filesystem::exists(dir / output));
        EXPECT_FALSE(std::filesystem::exists(dir / partial));
        const Bytes done = ReadFile(dir / output);

        // The failed rerun, even with --force, must leave the earlier complete output byte for
        // byte as it was.
        const TResult failed = RunCxdecodeWith(dir, {"--force", "in.wav", "-o", output},
                                               {.Env = FaultEnv("eio", 2)});
        EXPECT_EQ(failed.Status, 1);
        EXPECT_TRUE(HasLine(failed.Err,
                            "cxdecode: in.wav: error: Input file could not be read completely "
                            "(Input/output error)"))
                << failed.Err;
        EXPECT_TRUE(HasLine(failed.Err, "cxdecode: in.wav: note: partial output kept: " + partial))
                << failed.Err;
        EXPECT_TRUE(std::filesystem::exists(dir / partial));
        // The earlier complete output is untouched.
        EXPECT_EQ(ReadFile(dir / output), done);

        // A partial file longer than the output, left by an earlier run, is
        // emptied first: nothing of it trails the new output.
        Bytes stale = done;
        // The stale partial file is 4096 bytes longer than a finished output and padded with 0x5A.
        // The new output matches done exactly, so the partial file must be truncated before it is
        // written.
        stale.resize(done.size() + 4096, 0x5A);
        WriteFile(dir / partial, stale);
        const TResult again = RunCxdecode(dir, {"--force", "in.wav", "-o", output});
        EXPECT_EQ(again.Status, 0) << again.Err;
        EXPECT_EQ(ReadFile(dir / output), done);

        // Without --force an existing output stays, and nothing is decoded for it.
        const TResult kept = RunCxdecode(dir, {"in.wav", "-o", output});
        EXPECT_EQ(kept.Status, 1);
        EXPECT_TRUE(HasLine(kept.Err,
                            "cxdecode: " + output
                                    + ": error: Output exists, not overwritten (use --force)"))
                << kept.Err;
    }
}

// Waits until Path holds more than Bytes bytes (at most 10 s).
bool WaitForSize(const std::string &Path, uintmax_t Bytes)
{
    // The file is checked up to 1000 times, 10 ms apart. On error, file_size returns
    // uintmax_t(-1), which is larger than any Bytes, so the error check is what turns that case
    // away.
    for (int i = 0; i < 1000; ++i) {
        std::error_code error;
        if (std::filesystem::file_size(Path, error) > Bytes && !error)
            return true;
        usleep(10000);
    }
    return false;
}

TEST(Cxdecode, AKilledRunLeavesATrueHeadAndThePreviousOutput)
{
    TTempDir dir;
    const Bytes input = BuildWav({.Data = Stereo16(4410 * 60)});
    WriteFile(dir / "in.wav", input);
    const Bytes previous = BuildWav({.Data = Stereo16(1000)});
    WriteFile(dir / "in_dec.wav", previous);

    const pid_t pid
            = StartProgram(CXDECODE_PATH, dir, {"--force", "in.wav"}, {.Env = FaultEnv("slow", 0)});
    // The test waits for more than three blocks past the head before the kill.
    ASSERT_TRUE(WaitForSize(dir / "in_dec.partial.wav", 44 + 3 * 4410 * 4));
    // SIGKILL cannot be caught, so the program gets no chance to tidy up. The waited status is -1
    // for a child ended by a signal.
    kill(pid, SIGKILL);
    EXPECT_EQ(WaitProgram(dir, pid).Status, -1);

    // The previous in_dec.wav survives because all writing goes to the partial name.
    EXPECT_EQ(ReadFile(dir / "in_dec.wav"), previous);
    const Bytes partial = ReadFile(dir / "in_dec.partial.wav");
    ASSERT_GE(partial.size(), 44u);
    // After a kill the head may lag behind the data, but it never claims more than the file holds.
    EXPECT_LE(GetLe32(partial, 40), partial.size() - 44);
    EXPECT_LE(GetLe32(partial, 4), partial.size() - 8);

    // The next run replaces the leftover and finishes.
    const TResult again = RunCxdecode(dir, {"--force", "in.wav"});
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_EQ(ReadFile(dir / "in_dec.wav"), DecodedFile(input, 1, -10.0));
    // The rerun finishes the decode and leaves no partial file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "in_dec.partial.wav"));
}

TEST(Cxdecode, StopSignalsSayWhatWasLeftAndExitWithTheShellsStatus)
{
    const struct
    {
        int Signal;
        int Status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Signal);
        TTempDir dir;
        WriteFile(dir / "a.wav", BuildWav({.Data = Stereo16(4410 * 60)}));
        WriteFile(dir / "b.wav", BuildWav({.Data = Stereo16(4410)}));
        // With one job, b.wav waits behind the slowed a.wav, so it has not started when the signal
        // comes.
        const pid_t pid = StartProgram(CXDECODE_PATH, dir, {"--jobs", "1", "a.wav", "b.wav"},
                                       {.Env = FaultEnv("slow", 0)});
        ASSERT_TRUE(WaitForSize(dir / "a_dec.partial.wav", 44 + 2 * 4410 * 4));
        kill(pid, c.Signal);
        const TResult r = WaitProgram(dir, pid);
        EXPECT_EQ(r.Status, c.Status);
        EXPECT_EQ(Lines(WithoutClosing(r.Err)),
                  (std::vector<std::string> {
                          "cxdecode: a.wav: error: aborted",
                          "cxdecode: a.wav: note: partial output kept: a_dec.partial.wav",
                          "cxdecode: b.wav: note: not started"}));
        // Both the aborted file and the one not started count as stopped, not failed.
        EXPECT_EQ(ClosingLine(r.Err), "cxdecode: 0 decoded, 0 skipped, 0 failed, 2 stopped");
        EXPECT_FALSE(std::filesystem::exists(dir / "a_dec.wav"));
        EXPECT_FALSE(std::filesystem::exists(dir / "b_dec.wav"));
        const Bytes partial = ReadFile(dir / "a_dec.partial.wav");
        ASSERT_GE(partial.size(), 44u);
        // Unlike after SIGKILL, a caught stop signal leaves a head that matches the data exactly.
        EXPECT_EQ(GetLe32(partial, 40), partial.size() - 44);
    }
}

TEST(Cxdecode, AClosedStandardOutputStopsOnlyTheSummaries)
{
    TTempDir dir;
    std::vector<std::string> args {"--jobs", "2"};
    std::vector<Bytes> inputs;
    for (int i = 0; i < 4; ++i) {
        inputs.push_back(BuildWav({.Data = Stereo16(3000 + 1000 * i)}));
        const std::string name = "in" + std::to_string(i) + ".wav";
        WriteFile(dir / name, inputs.back());
        args.push_back(name);
    }
    // The reader of standard output goes away. Writing summaries must then stop quietly while all
    // four decodes and the stderr count go on.
    const TResult r = RunCxdecodeWith(dir, args, {.StdoutReaderGone = true});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(WithoutClosing(r.Err), "");
    EXPECT_EQ(ClosingLine(r.Err), "cxdecode: 4 decoded, 0 skipped, 0 failed");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadFile(dir / ("in" + std::to_string(i) + "_dec.wav")),
                  DecodedFile(inputs[i], 1, -10.0))
                << i;
}

TEST(Cxdecode, ClosedStandardDescriptorsNeverReceiveText)
{
    TTempDir dir;
    std::vector<std::string> args {"--jobs", "2"};
    std::vector<Bytes> inputs;
    for (int i = 0; i < 6; ++i) {
        inputs.push_back(BuildWav({.Data = Stereo16(2000 + 500 * i)}));
        const std::string name = "in" + std::to_string(i) + ".wav";
        WriteFile(dir / name, inputs.back());
        args.push_back(name);
    }
    args.push_back("missing.wav"); // an error line too
    // All three standard descriptors are closed. The six decodes must still succeed, and the run
    // still reports failure (status 1) for missing.wav.
    const TResult r = RunCxdecodeWith(dir, args, {.CloseStandard = true});
    EXPECT_EQ(r.Status, 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ReadFile(dir / ("in" + std::to_string(i) + "_dec.wav")),
                  DecodedFile(inputs[i], 1, -10.0))
                << i;
}

TEST(Cxdecode, ManyJobsFitAFewDescriptors)
{
    TTempDir dir;
    const Bytes input = BuildWav({.Data = Stereo16(500)});
    std::vector<std::string> args {"--jobs", "100"};
    for (int i = 0; i < 40; ++i) {
        const std::string name = "in" + std::to_string(i) + ".wav";
        WriteFile(dir / name, input);
        args.push_back(name);
    }
    // 100 jobs for 40 inputs under a limit of 24 descriptors. Each file needs at least an input
    // and an output descriptor, so the program must not open them all at once.
    const TResult r = RunCxdecodeWith(dir, args, {.Descriptors = 24});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(WithoutClosing(r.Err), "");
    EXPECT_EQ(ClosingLine(r.Err), "cxdecode: 40 decoded, 0 skipped, 0 failed");
    EXPECT_EQ(Lines(r.Out).size(), 40u);
}

TEST(Cxdecode, OutputNamesAndLinks)
{
    TTempDir dir;
    const Bytes input = BuildWav({.Data = Stereo16(2000)});

    // A control byte in a name is quoted, so the summary stays one line.
    WriteFile(dir / "a\nb\033[2J.wav", input);
    const TResult quoted = RunCxdecode(dir, {"a\nb\033[2J.wav"});
    EXPECT_EQ(quoted.Status, 0) << quoted.Err;
    ASSERT_EQ(Lines(quoted.Out).size(), 1u) << quoted.Out;
    EXPECT_EQ(quoted.Out.rfind("a\\x0Ab\\x1B[2J.wav -> a\\x0Ab\\x1B[2J_dec.wav: ", 0), 0u)
            << quoted.Out;

    // A link to a file is neither written through nor replaced, not even
    // with --force: a dangling link's target is never made.
    WriteFile(dir / "in.wav", input);
    // link.wav is a dangling symbolic link: target.wav does not exist.
    std::filesystem::create_symlink("target.wav", dir / "link.wav");
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "no --force");
        std::vector<std::string> args {"-o", "link.wav", "in.wav"};
        if (force)
            args.insert(args.begin(), "--force");
        const TResult r = RunCxdecode(dir, args);
        EXPECT_EQ(r.Status, 1);
        EXPECT_TRUE(HasLine(r.Err,
                            "cxdecode: link.wav: error: Output is a symbolic link, neither "
                            "written through nor replaced"))
                << r.Err;
        // After each run the link is still a link, its target was never created, and no partial
        // file was made for it.
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.wav"));
        EXPECT_FALSE(std::filesystem::exists(dir / "target.wav"));
        EXPECT_FALSE(std::filesystem::exists(dir / "link.partial.wav"));
    }

    // However long the input path, the output goes beside it.
    const std::filesystem::path deep = dir.Path() / std::string(120, 'd') / std::string(120, 'e');
    std::filesystem::create_directories(deep);
    const std::string longInput = (deep / (std::string(40, 'n') + ".wav")).string();
    ASSERT_GE(longInput.size(), 240u);
    WriteFile(longInput, input);
    EXPECT_EQ(RunCxdecode(dir, {"-q", longInput}).Status, 0);
    // The output is made beside the input, in the deep directory, with the usual _dec suffix.
    EXPECT_EQ(ReadFile((deep / (std::string(40, 'n') + "_dec.wav")).string()),
              DecodedFile(input, 1, -10.0));
    EXPECT_FALSE(std::filesystem::exists(dir / "output.wav"));
}

} // namespace
