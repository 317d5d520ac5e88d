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

#include <csignal>
#include <filesystem>
#include <optional>
#include <sstream>

namespace {

using namespace testkit;

// What the window's job writes for a canonical 16-bit stereo Input: its
// head unchanged, then the data decoded as one continuous signal.
Bytes DecodedFile(const Bytes &Input, int32_t Mode, double LevelDb)
{
    Bytes out = Slice(Input, 0, 44);
    Append(out,
           ReferenceDecode(
                   Slice(Input, 44),
                   {.Mode = TCXMode(Mode), .LevelDb = LevelDb, .SampleRate = GetLe32(Input, 24)}));
    return out;
}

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
    EXPECT_EQ(r.Out.rfind("in.wav -> in_dec.wav: 10000 frames, 0.227 s audio, ", 0), 0u) << r.Out;
    EXPECT_NE(r.Out.find("x real time, action "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find(" dB"), std::string::npos) << r.Out;
    EXPECT_EQ(ReadFile(dir / "in.wav"), input);
}

TEST(Cxdecode, DefaultsAreCx20AtMinusTenDecibelsAndQuietPrintsNothing)
{
    TTempDir dir;
    const Bytes input = BuildWav({.Data = Stereo16(7000)});
    WriteFile(dir / "in.wav", input);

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
    const std::vector<std::vector<std::string>> cases = {
            {},
            {"--level", "0.1", "a.wav"},
            {"--level", "-20.01", "a.wav"},
            {"--level", "loud", "a.wav"},
            {"--level", "nan", "a.wav"},
            {"--level", "-inf", "a.wav"},
            {"--mode", "cx10", "a.wav"},
            {"--jobs", "0", "a.wav"},
            {"-o", "x.wav", "a.wav", "b.wav"},
            {"--frobnicate", "a.wav"},
            {"--from", "-1", "a.wav"},
            {"--from", "soon", "a.wav"},
            {"--to", "0", "a.wav"},
            {"--from", "2", "--to", "1.5", "a.wav"},
            {"--from", "0.5", "--trace", "t.csv", "a.wav"},
    };
    for (const auto &args : cases) {
        std::string shown;
        for (const auto &a : args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const TResult r = RunCxdecode(dir, args);
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err, "");
        EXPECT_FALSE(std::filesystem::exists(dir / "a_dec.wav"));
        EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
    }
    // The ends of the range are accepted.
    for (const char *level : {"-20", "0.0"}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(RunCxdecode(dir, {"--force", "--level", level, "a.wav"}).Status, 0);
    }
}

// A stretch holds the whole decode's bytes for its frames, also well past the
// start, where the expander has to settle on the seconds before it.
TEST(Cxdecode, StretchHoldsTheWholeDecodesFrames)
{
    TTempDir dir;
    constexpr uint32_t rate = 44100;
    const Bytes input = BuildWav({.Data = Stereo16(rate * 9)});
    WriteFile(dir / "in.wav", input);
    const Bytes whole = DecodedFile(input, 2, -14.0);
    struct TCase
    {
        std::vector<std::string> Args;
        uint32_t FromFrame, Frames;
    };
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
        ASSERT_EQ(out.size(), 44 + c.Frames * 4u);
        EXPECT_EQ(Slice(out, 0, 4), Slice(whole, 0, 4));
        EXPECT_EQ(GetLe32(out, 4), out.size() - 8);
        EXPECT_EQ(Slice(out, 8, 32), Slice(whole, 8, 32));
        EXPECT_EQ(GetLe32(out, 40), c.Frames * 4u);
        EXPECT_EQ(Slice(out, 44), Slice(whole, 44 + c.FromFrame * 4, c.Frames * 4));
        EXPECT_NE(r.Out.find(std::to_string(c.Frames) + " frames from frame "
                             + std::to_string(c.FromFrame)),
                  std::string::npos)
                << r.Out;
    }

    // A stretch that starts after the capture's end is an error, and no
    // output is created for it.
    std::filesystem::remove(dir / "in_dec.wav");
    const TResult r = RunCxdecode(dir, {"--from", "9", "in.wav"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(HasLine(r.Err, "The stretch starts after the end of the capture: in.wav")) << r.Err;
    EXPECT_FALSE(std::filesystem::exists(dir / "in_dec.wav"));

    // A stretch needs the WAV reader's seek and the same format out.
    for (const std::vector<std::string> &args :
         {std::vector<std::string> {"--from", "1", "-o", "out.flac", "in.wav"},
          std::vector<std::string> {"--to", "1", "--sample-format", "f32", "-o", "out.wav",
                                    "in.wav"}}) {
        SCOPED_TRACE(args.at(3));
        const TResult refused = RunCxdecode(dir, args);
        EXPECT_EQ(refused.Status, 1);
        EXPECT_TRUE(HasLine(refused.Err,
                            "--from and --to take a WAV file and write one in the "
                            "same sample format: in.wav"))
                << refused.Err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.flac"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    }
}

TEST(Cxdecode, HelpAndVersion)
{
    TTempDir dir;
    const TResult help = RunCxdecode(dir, {"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Out.find("Usage:"), std::string::npos);
    for (const char *option : {"--mode", "--level", "-o", "--force", "--jobs", "--quiet"})
        EXPECT_NE(help.Out.find(option), std::string::npos) << option;

    const TResult version = RunCxdecode(dir, {"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out,
              std::string("cxdecode ") + OSTREL_VERSION_STRING + "\n"
                      + "FileVersion: " + OSTREL_VERSION_STRING
                      + "\n"
                        "ProductVersion: 0.8\n"
                        "ProductName: Ostrel CX Decoder\n"
                        "InternalName: Ostrel CX Decoder\n"
                        "CompanyName: Ostrel\n");
}

TEST(Cxdecode, RejectedInputsGetTheWindowTextsWhileTheOthersDecode)
{
    TTempDir dir;
    const Bytes good1 = BuildWav({.Data = Stereo16(9000)});
    const Bytes good2 = BuildWav({.SampleRate = 48000, .Data = Stereo16(20000, 48000)});
    const Bytes good3 = BuildWav({.Data = Stereo16(4410)});
    WriteFile(dir / "good1.wav", good1);
    WriteFile(dir / "good2.wav", good2);
    WriteFile(dir / "good3.wav", good3);
    WriteFile(dir / "text.wav", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'});
    WriteFile(dir / "mono.wav", BuildWav({.Channels = 1, .Data = Bytes(400, 1)}));
    WriteFile(dir / "eight.wav", BuildWav({.BitsPerSample = 8, .Data = Bytes(400, 1)}));
    // Below the lowest rate the expander takes (other rates go through libsndfile).
    WriteFile(dir / "slow.wav", BuildWav({.SampleRate = 4000, .Data = Bytes(400, 1)}));
    WriteFile(dir / "three.wav", BuildWav({.Channels = 3, .Data = Bytes(600, 1)}));

    const TResult r
            = RunCxdecode(dir,
                          {"--jobs", "3", "good1.wav", "missing.wav", "text.wav", "good2.wav",
                           "mono.wav", "eight.wav", "slow.wav", "three.wav", "good3.wav"});
    EXPECT_EQ(r.Status, 1);
    for (const char *line : {
                 "Cannot open: missing.wav",
                 "No RIFF File: text.wav",
                 "mono.wav: Error: Input file must have 2 audio channels",
                 "eight.wav: Error: Input file must have 16, 24 or 32 bit samples",
                 "Not supported sampling rate: slow.wav",
                 "Not supported number of audio channels: three.wav",
         })
        EXPECT_TRUE(HasLine(r.Err, line)) << line << "\n" << r.Err;
    EXPECT_EQ(Lines(r.Err).size(), 6u) << r.Err;
    EXPECT_EQ(Lines(r.Out).size(), 3u) << r.Out;

    // Decoded side by side, each still one continuous signal.
    EXPECT_EQ(ReadFile(dir / "good1_dec.wav"), DecodedFile(good1, 1, -10.0));
    EXPECT_EQ(ReadFile(dir / "good2_dec.wav"), DecodedFile(good2, 1, -10.0));
    EXPECT_EQ(ReadFile(dir / "good3_dec.wav"), DecodedFile(good3, 1, -10.0));
    // A refused input leaves no output behind.
    for (const char *name : {"missing_dec.wav", "text_dec.wav", "mono_dec.wav", "eight_dec.wav",
                             "slow_dec.wav", "three_dec.wav"})
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
}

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
        EXPECT_TRUE(HasLine(r.Err, std::string("Cannot access: ") + c.Refused)) << r.Err;
        EXPECT_EQ(ReadFile(dir / "in.wav"), input);
        EXPECT_EQ(ReadFile(dir / "in_dec.wav"), other);
    }
}

TEST(Cxdecode, TwoInputsNeverShareAnOutput)
{
    TTempDir dir;
    const Bytes input = BuildWav({.Data = Stereo16(3000)});
    WriteFile(dir / "in.wav", input);

    const TResult r = RunCxdecode(dir, {"--jobs", "2", "in.wav", "./in.wav"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "Cannot access: ./in_dec.wav\n");
    EXPECT_EQ(Lines(r.Out).size(), 1u) << r.Out;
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
    std::filesystem::create_directory(dir / "folder.wav");
    for (const char *output : {"no/such/folder/out.wav", "folder.wav"}) {
        SCOPED_TRACE(output);
        const TResult r = RunCxdecode(dir, {"--force", "-o", output, "in.wav"});
        EXPECT_EQ(r.Status, 1);
        EXPECT_TRUE(HasLine(r.Err, std::string("Cannot access: ") + output)) << r.Err;
    }
}

TEST(Cxdecode, FullDiskExitsNonZeroLeavingATrueHead)
{
    TTempDir dir;
    WriteFile(dir / "in.wav", BuildWav({.Data = Stereo16(10000)}));
    const rlim_t limit = 44 + 17640 + 1000;

    const TResult r = RunCxdecode(dir, {"in.wav"}, limit);
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(HasLine(r.Err,
                        "in_dec.wav: Error: Output file incomplete: not all data could be written"))
            << r.Err;
    EXPECT_EQ(r.Out, "");
    const Bytes output = ReadFile(dir / "in_dec.wav");
    ASSERT_EQ(output.size(), limit);
    EXPECT_EQ(GetLe32(output, 4), limit - 8);
    EXPECT_EQ(GetLe32(output, 40), limit - 44);
}

} // namespace
