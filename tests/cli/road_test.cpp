// SPDX-License-Identifier: GPL-3.0-or-later
// The one road: every ability of the tools takes every input cxdecode takes,
// and every file they write goes through one output rule.

#include "cli/RunCxdecode.h"
#include "sndfile/SoundFixture.h"
#include "support/TempDir.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace testkit;

constexpr uint32_t Rate = 44100;

std::string Joined(const std::vector<std::string> &Args)
{
    std::string text;
    for (const std::string &a : Args)
        text += (text.empty() ? "" : " ") + a;
    return text;
}

// Runs a tool with Args in Dir; Stdin, when given, is piped into it by cat,
// so that it is a pipe and not a file.
TResult RunTool(const char *Tool, const TTempDir &Dir, std::vector<std::string> Args,
                const std::string &Stdin = {})
{
    if (Stdin.empty())
        return RunProgram(Tool, Dir, Args);
    std::string line = "cat '" + Stdin + "' | '" + Tool + "'";
    for (const std::string &a : Args)
        line += " '" + a + "'";
    return RunProgram("/bin/sh", Dir, {"-c", line});
}

// A clean programme and its CX-encoded form (CX 20 at -10 dB), 16-bit
// stereo, as data bytes: test material for every ability, 24 s long so that
// a calibration has the 20 s it needs.
struct TMaterial
{
    Bytes Clean, Encoded;
};

// The material at 44100 Hz, or the same samples at 22050 Hz encoded at that
// rate.
const TMaterial &Material(uint32_t SampleRate = Rate)
{
    static const TMaterial at44 = [] {
        TTempDir dir;
        const TResult made = RunProgram(CXENCODE_PATH, dir,
                                        {"--demo-signal", "24", "--demo-clean", "clean.wav",
                                         "--sample-format", "s16", "-o", "enc.wav"});
        EXPECT_EQ(made.Status, 0) << made.Err;
        return TMaterial {Slice(ReadFile(dir / "clean.wav"), 44),
                          Slice(ReadFile(dir / "enc.wav"), 44)};
    }();
    static const TMaterial at22 = [] {
        TTempDir dir;
        WriteFile(dir / "clean.wav", BuildWav({.SampleRate = 22050, .Data = at44.Clean}));
        const TResult made = RunProgram(CXENCODE_PATH, dir,
                                        {"--sample-format", "s16", "-o", "enc.wav", "clean.wav"});
        EXPECT_EQ(made.Status, 0) << made.Err;
        return TMaterial {at44.Clean, Slice(ReadFile(dir / "enc.wav"), 44)};
    }();
    return SampleRate == 22050 ? at22 : at44;
}

// One channel of 16-bit stereo data.
Bytes Channel(const Bytes &Stereo, int Which)
{
    Bytes out;
    for (size_t i = 2 * size_t(Which); i + 1 < Stereo.size(); i += 4) {
        out.push_back(Stereo[i]);
        out.push_back(Stereo[i + 1]);
    }
    return out;
}

// How an input kind is given to the tools: the files it needs (made in Dir
// from stereo 16-bit Data under the name Stem) and the arguments that name it.
struct TInputKind
{
    const char *Name;
    bool Pipe = false; // the input comes through a pipe on standard input
    uint32_t SampleRate = Rate;
    bool Folder = false; // a folder holding the input, walked by cxdecode
};

const TInputKind InputKinds[] = {
        {"WAV"},
        {"extensible WAV"},
        {"FLAC"},
        {"raw file"},
        {"raw pipe", true},
        {"pair"},
        {"22050 Hz", false, 22050},
        {"FLAC pipe", true},
        {"WAV pipe", true},
        {"folder", false, Rate, true},
};

// Writes Data as Kind; returns the arguments that give it to a tool. For a
// pipe, the arguments end in "-" and Stdin is the file to pipe in.
std::vector<std::string> MakeInput(const TTempDir &Dir, const TInputKind &Kind,
                                   const std::string &Stem, const Bytes &Data, std::string &Stdin)
{
    const std::string kind = Kind.Name;
    if (kind == "WAV" || kind == "WAV pipe") {
        WriteFile(Dir / (Stem + ".wav"), BuildWav({.SampleRate = Rate, .Data = Data}));
        if (Kind.Pipe)
            Stdin = Dir / (Stem + ".wav");
        return {Kind.Pipe ? "-" : Stem + ".wav"};
    }
    if (kind == "folder") {
        // A FLAC among files that are no sound: the walk takes it by its content.
        std::filesystem::create_directories(Dir / (Stem + "-folder/notes"));
        EXPECT_TRUE(soundfixture::WriteWithLibsndfile(Dir / (Stem + "-folder/side.flac"),
                                                      SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                                      TSampleEncoding::S16, Rate, Data));
        WriteFile(Dir / (Stem + "-folder/cover.txt"), {'n', 'o', 't', 'e'});
        return {Stem + "-folder"};
    }
    if (kind == "22050 Hz") {
        WriteFile(Dir / (Stem + ".wav"), BuildWav({.SampleRate = 22050, .Data = Data}));
        return {Stem + ".wav"};
    }
    if (kind == "extensible WAV" || kind == "FLAC" || kind == "FLAC pipe") {
        const bool flac = kind != "extensible WAV";
        const std::string name = Stem + (flac ? ".flac" : ".wav");
        const int format
                = flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
        EXPECT_TRUE(soundfixture::WriteWithLibsndfile(Dir / name, format, TSampleEncoding::S16,
                                                      Rate, Data));
        if (Kind.Pipe)
            Stdin = Dir / name;
        return {Kind.Pipe ? "-" : name};
    }
    if (kind == "pair") {
        for (int side = 0; side < 2; ++side)
            WriteFile(Dir / (Stem + (side ? "_R.wav" : "_L.wav")),
                      BuildWav({.Channels = 1, .SampleRate = Rate, .Data = Channel(Data, side)}));
        return {"--pair", Stem + "_L.wav", Stem + "_R.wav"};
    }
    WriteFile(Dir / (Stem + ".pcm"), Data);
    if (Kind.Pipe)
        Stdin = Dir / (Stem + ".pcm");
    return {"--raw", "s16le", "--rate", std::to_string(Rate), Kind.Pipe ? "-" : Stem + ".pcm"};
}

constexpr char PipeRefusal[] = "cannot be read from any position (standard input or a pipe)";

// Every ability on every input kind: works, or the named refusal.
TEST(Road, EveryAbilityTakesEveryInputCxdecodeTakes)
{
    struct TAbility
    {
        const char *Name;
        const char *Tool;
        std::vector<std::string> Args; // before the input's
        const char *Written; // the file a run that works leaves
        bool NeedsPosition; // refused for a pipe
        bool TakesFolder; // a folder's files are its inputs
    };
    const TAbility abilities[] = {
            {"decode", CXDECODE_PATH, {"-o", "out.wav"}, "out.wav", false, true},
            {"stretch",
             CXDECODE_PATH,
             {"--from", "6", "--to", "7", "-o", "out.wav"},
             "out.wav",
             true,
             true},
            {"trace", CXDECODE_PATH, {"--trace", "t.csv", "-o", "out.wav"}, "t.csv", false, true},
            {"cxencode", CXENCODE_PATH, {"-o", "out.wav"}, "out.wav", false, false},
            {"calibrate", CXDECODE_PATH, {"--calibrate", "REF"}, nullptr, true, false},
    };
    for (const TInputKind &kind : InputKinds) {
        for (const TAbility &ability : abilities) {
            SCOPED_TRACE(std::string(ability.Name) + " on " + kind.Name);
            TTempDir dir;
            std::string stdinFile, refStdin;
            const TMaterial &material = Material(kind.SampleRate);
            const std::vector<std::string> input
                    = MakeInput(dir, kind, "in", material.Encoded, stdinFile);
            std::vector<std::string> args = ability.Args;
            if (std::string(ability.Name) == "calibrate") {
                // The reference comes as the same kind of file (a pair's is
                // stereo, a pipe's a file), so --raw and --rate hold for both.
                const std::string name = kind.Name;
                const TInputKind refKind
                        = name == "pair" || name == "FLAC pipe" || name == "WAV pipe" || kind.Folder
                        ? InputKinds[0]
                        : kind.Pipe ? InputKinds[3]
                                    : kind;
                std::vector<std::string> ref
                        = MakeInput(dir, refKind, "ref", material.Clean, refStdin);
                args.back() = ref.back();
            }
            args.insert(args.end(), input.begin(), input.end());
            const TResult r = RunTool(ability.Tool, dir, args, stdinFile);
            if (kind.Pipe && ability.NeedsPosition) {
                EXPECT_EQ(r.Status, 1);
                EXPECT_NE(r.Err.find(PipeRefusal), std::string::npos) << r.Err;
                continue;
            }
            if (kind.Folder && !ability.TakesFolder) {
                EXPECT_EQ(r.Status, 1);
                EXPECT_NE(r.Err.find("it is a folder"), std::string::npos) << r.Err;
                continue;
            }
            EXPECT_EQ(r.Status, 0) << Joined(args) << "\n" << r.Err;
            if (ability.Written) {
                EXPECT_TRUE(std::filesystem::is_regular_file(dir / ability.Written));
                EXPECT_GT(std::filesystem::file_size(dir / ability.Written), 44u);
            } else {
                // The calibration's own accuracy is calibrate_test's; here it
                // must have read both sides and found the level.
                const size_t at = r.Out.find("calibrated: --mode cx20 --level ");
                ASSERT_NE(at, std::string::npos) << r.Out << r.Err;
                EXPECT_NEAR(std::stod(r.Out.substr(at + 32)), -10.0, 0.2) << r.Out;
            }
        }
    }
}

// What is at a writer's name before the run.
enum class TAt {
    Nothing,
    File,
    FileForced, // with --force
    LinkToFile,
    DanglingLink,
    Device,
    Fifo,
    Input, // LEFT of the pair
    Right, // RIGHT of the pair
    Partial, // the partial name of another output of the run
    MissingFolder, // in a folder that does not exist
    StandardOutput,
    LeftoverPartial, // a partial file an earlier run left at the writer's partial name
    LinkedPartial, // another name of a file of the user's at the writer's partial name
    HeldPartial, // the writer's partial file, held by another run
    StdoutAtPartial, // standard output, which the shell opened at another output's partial name
    StdoutAtOther, // standard output at another output's name, with --force
};

struct TTarget
{
    const char *Name;
    TAt At;
    bool Works;
    const char *Refusal; // part of the message when refused
};

const TTarget Targets[] = {
        {"a new file", TAt::Nothing, true, nullptr},
        {"an existing file", TAt::File, false, "exists, not overwritten (use --force)"},
        {"an existing file with --force", TAt::FileForced, true, nullptr},
        {"a link to a file", TAt::LinkToFile, false, "is a symbolic link"},
        {"a dangling link", TAt::DanglingLink, false, "is a symbolic link"},
        {"a device node", TAt::Device, true, nullptr},
        {"a FIFO", TAt::Fifo, true, nullptr},
        {"an input", TAt::Input, false, "it is one of the inputs"},
        {"RIGHT of the pair", TAt::Right, false, "it is one of the inputs"},
        {"another output's partial name", TAt::Partial, false, "another output of this run"},
        {"a folder that does not exist", TAt::MissingFolder, false, "No such file or directory"},
        {"standard output", TAt::StandardOutput, true, nullptr},
        {"a leftover partial file", TAt::LeftoverPartial, true, nullptr},
        {"a hard link at its partial name", TAt::LinkedPartial, false,
         "the partial file's name is taken by something else"},
        {"a partial file another run holds", TAt::HeldPartial, false, "in progress elsewhere"},
        {"standard output at another output's partial name", TAt::StdoutAtPartial, false,
         "another output of this run"},
        {"standard output at another output, with --force", TAt::StdoutAtOther, false,
         "another output of this run"},
};

// The partial name of "target.wav".
constexpr char TargetPartial[] = "target.partial.wav";

// Got holds what Reference holds; a WAV stream (Stream, audio only) holds the
// same samples after a head whose sizes say "unknown".
void ExpectSameWrite(const Bytes &Reference, const Bytes &Got, bool Stream)
{
    ASSERT_GT(Got.size(), 44u);
    if (!Stream) {
        EXPECT_TRUE(Got == Reference) << "not the bytes the plain WAV gives";
        return;
    }
    EXPECT_EQ(GetLe32(Got, 4), 0xFFFFFFFFu);
    EXPECT_TRUE(Slice(Got, 44) == Slice(Reference, 44)) << "not the samples the plain WAV gives";
}

// Every writer under every kind of target: written into or refused, and what
// was there before is as it was (a device stays a device, a link a link, a
// file at a partial name of the user's or another run's untouched); what is
// written is byte for byte what the plain WAV of the same material gives.
TEST(Road, EveryWriterFollowsTheOneOutputRule)
{
    struct TWriter
    {
        const char *Name;
        const char *Tool;
        // The arguments with X for the writer's name; a run that writes
        // another output too names it "other.wav" (its partial:
        // other.partial.wav).
        std::vector<std::string> Args;
        bool HasOtherOutput;
    };
    const TWriter writers[] = {
            {"decoded output", CXDECODE_PATH, {"--trace", "other.wav", "-o", "X"}, true},
            {"trace", CXDECODE_PATH, {"--trace", "X", "-o", "other.wav"}, true},
            {"plot", CXDECODE_PATH, {"--calibrate", "clean.wav", "--plot", "X"}, false},
            {"cxencode", CXENCODE_PATH, {"-o", "X"}, false},
    };
    const bool root = geteuid() == 0;
    for (const TWriter &writer : writers) {
        // What the writer writes from the plain WAV of the same material, into
        // a new file: every target that works must get the same bytes.
        Bytes reference;
        {
            TTempDir dir;
            WriteFile(dir / "in.wav", BuildWav({.SampleRate = Rate, .Data = Material().Encoded}));
            WriteFile(dir / "clean.wav", BuildWav({.SampleRate = Rate, .Data = Material().Clean}));
            std::vector<std::string> args = writer.Args;
            for (std::string &a : args)
                if (a == "X")
                    a = "ref.wav";
            args.push_back("in.wav");
            const TResult r = RunProgram(writer.Tool, dir, args);
            ASSERT_EQ(r.Status, 0) << writer.Name << "\n" << r.Err;
            reference = ReadFile(dir / "ref.wav");
            ASSERT_GT(reference.size(), 44u);
        }
        const bool audio = Slice(reference, 0, 4) == Bytes {'R', 'I', 'F', 'F'};
        for (const TTarget &target : Targets) {
            SCOPED_TRACE(std::string(writer.Name) + " to " + target.Name);
            const bool needsOther = target.At == TAt::Partial || target.At == TAt::StdoutAtPartial
                    || target.At == TAt::StdoutAtOther;
            if (needsOther && !writer.HasOtherOutput)
                continue;
            if (target.At == TAt::Device && !root)
                continue; // mknod needs root; CI runs as root
            TTempDir dir;
            std::string unused;
            MakeInput(dir, InputKinds[5], "in", Material().Encoded, unused);
            WriteFile(dir / "clean.wav", BuildWav({.SampleRate = Rate, .Data = Material().Clean}));
            const Bytes before {'o', 'l', 'd'};
            std::string name = "target.wav";
            int held = -1, stdoutFd = -1;
            switch (target.At) {
            case TAt::Nothing:
                break;
            case TAt::File:
            case TAt::FileForced:
                WriteFile(dir / name, before);
                break;
            case TAt::LinkToFile:
                WriteFile(dir / "real.wav", before);
                std::filesystem::create_symlink("real.wav", dir / name);
                break;
            case TAt::DanglingLink:
                std::filesystem::create_symlink("nowhere.wav", dir / name);
                break;
            case TAt::Device:
                // A private null device: never the machine's own.
                ASSERT_EQ(mknod((dir / name).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
                break;
            case TAt::Fifo:
                ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
                break;
            case TAt::Input:
                name = "in_L.wav";
                break;
            case TAt::Right:
                name = "in_R.wav";
                break;
            case TAt::Partial:
                name = "other.partial.wav";
                break;
            case TAt::MissingFolder:
                name = "nowhere/target.wav";
                break;
            case TAt::StandardOutput:
                name = "-";
                break;
            case TAt::LeftoverPartial:
                WriteFile(dir / TargetPartial, before);
                break;
            case TAt::LinkedPartial:
                WriteFile(dir / "notes.txt", before);
                ASSERT_EQ(link((dir / "notes.txt").c_str(), (dir / TargetPartial).c_str()), 0);
                break;
            case TAt::HeldPartial:
                WriteFile(dir / TargetPartial, before);
                held = open((dir / TargetPartial).c_str(), O_RDONLY);
                ASSERT_EQ(flock(held, LOCK_EX), 0);
                break;
            case TAt::StdoutAtPartial:
            case TAt::StdoutAtOther:
                name = "-";
                stdoutFd = open(
                        (dir
                         / (target.At == TAt::StdoutAtOther ? "other.wav" : "other.partial.wav"))
                                .c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC, 0600);
                ASSERT_GE(stdoutFd, 0);
                break;
            }
            std::vector<std::string> args = writer.Args;
            for (std::string &a : args)
                if (a == "X")
                    a = name;
            if (target.At == TAt::FileForced || target.At == TAt::StdoutAtOther)
                args.push_back("--force");
            args.insert(args.end(), {"--pair", "in_L.wav", "in_R.wav"});
            const Bytes inputL = ReadFile(dir / "in_L.wav"), inputR = ReadFile(dir / "in_R.wav");

            // A FIFO's reader, so that the writer's open does not wait forever.
            std::future<Bytes> fifoRead;
            if (target.At == TAt::Fifo)
                fifoRead = std::async(std::launch::async, [path = dir / name] {
                    const int fd = open(path.c_str(), O_RDONLY);
                    Bytes got;
                    uint8_t chunk[65536];
                    for (ssize_t n; fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0;)
                        got.insert(got.end(), chunk, chunk + n);
                    if (fd >= 0)
                        close(fd);
                    return got;
                });
            const TResult r = WaitProgram(
                    dir, StartProgram(writer.Tool, dir, args, {.StdoutFd = stdoutFd}));
            if (stdoutFd >= 0)
                close(stdoutFd);
            if (held >= 0)
                close(held);
            if (target.At == TAt::Fifo && !target.Works) {
                const int unblock = open((dir / name).c_str(), O_WRONLY | O_NONBLOCK);
                if (unblock >= 0)
                    close(unblock);
            }
            const Bytes fromFifo = fifoRead.valid() ? fifoRead.get() : Bytes();

            // Inputs are never touched.
            EXPECT_EQ(ReadFile(dir / "in_L.wav"), inputL);
            EXPECT_EQ(ReadFile(dir / "in_R.wav"), inputR);
            if (!target.Works) {
                EXPECT_EQ(r.Status, 1) << Joined(args) << "\n" << r.Err;
                EXPECT_NE(r.Err.find(target.Refusal), std::string::npos) << r.Err;
                if (target.At == TAt::StdoutAtOther)
                    EXPECT_EQ(std::filesystem::file_size(dir / "other.wav"), 0u);
                else
                    EXPECT_FALSE(std::filesystem::exists(dir / "other.wav"));
                if (target.At == TAt::File) {
                    EXPECT_EQ(ReadFile(dir / name), before);
                }
                if (target.At == TAt::LinkToFile) {
                    EXPECT_TRUE(std::filesystem::is_symlink(dir / name));
                    EXPECT_EQ(ReadFile(dir / "real.wav"), before);
                }
                if (target.At == TAt::DanglingLink) {
                    EXPECT_TRUE(std::filesystem::is_symlink(dir / name));
                    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.wav"));
                }
                if (target.At == TAt::LinkedPartial || target.At == TAt::HeldPartial) {
                    EXPECT_EQ(ReadFile(dir / TargetPartial), before);
                    EXPECT_FALSE(std::filesystem::exists(dir / name));
                }
                if (target.At == TAt::LinkedPartial) {
                    EXPECT_EQ(ReadFile(dir / "notes.txt"), before);
                }
                continue;
            }
            ASSERT_EQ(r.Status, 0) << Joined(args) << "\n" << r.Err;
            // Nothing is left under a partial name.
            for (const auto &entry : std::filesystem::directory_iterator(dir.Path()))
                EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos)
                        << entry.path();
            struct stat st
            {
            };
            switch (target.At) {
            case TAt::Device:
                ASSERT_EQ(lstat((dir / name).c_str(), &st), 0);
                EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
                break;
            case TAt::Fifo:
                ASSERT_EQ(lstat((dir / name).c_str(), &st), 0);
                EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
                ExpectSameWrite(reference, fromFifo, audio);
                break;
            case TAt::StandardOutput:
                ExpectSameWrite(reference, Bytes(r.Out.begin(), r.Out.end()), audio);
                break;
            default:
                ExpectSameWrite(reference, ReadFile(dir / name), false);
            }
        }
    }
}

} // namespace
