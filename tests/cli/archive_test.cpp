// SPDX-License-Identifier: GPL-3.0-or-later
// An archive in one command: folder trees walked, outputs in a mirrored tree,
// the run log, tags kept, runs that are safe to repeat, and the message shape
// every line on standard error has.

#include "cli/RunCxdecode.h"
#include "support/TempDir.h"
#include "support/WavBuilder.h"
#include "tags/InfoFields.h"
#include "tags/Provenance.h"

#include "ostrel_version.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testkit;
namespace fs = std::filesystem;

bool Contains(const std::string &Text, const std::string &Part)
{
    return Text.find(Part) != std::string::npos;
}

TResult RunTool(const std::string &Program, const TTempDir &Dir,
                const std::vector<std::string> &Args)
{
    const TResult r = RunProgram(Program, Dir, Args);
    EXPECT_EQ(r.Status, 0) << Program << "\n" << r.Err;
    return r;
}

// Every file under Root by its path below Root, with its bytes and its
// modification time: what a run that writes nothing leaves as it was.
struct TFileState
{
    Bytes Content;
    fs::file_time_type Modified;
    bool operator==(const TFileState &) const = default;
};
std::map<std::string, TFileState> Snapshot(const fs::path &Root)
{
    std::map<std::string, TFileState> files;
    if (!fs::exists(Root))
        return files;
    for (const auto &entry : fs::recursive_directory_iterator(Root))
        // Not the launcher's record of the program's output.
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            files[fs::relative(entry.path(), Root).string()]
                    = {ReadFile(entry.path()), entry.last_write_time()};
    return files;
}

std::vector<std::string> Names(const std::map<std::string, TFileState> &Files)
{
    std::vector<std::string> names;
    for (const auto &[name, state] : Files)
        names.push_back(name);
    return names;
}

// The rows of a CSV run log, each as its fields (RFC 4180 quotes undone).
std::vector<std::vector<std::string>> CsvRows(const std::string &Path)
{
    const Bytes bytes = ReadFile(Path);
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (!quoted && c == '\n') {
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
        } else {
            field += c;
        }
    }
    rows.pop_back(); // after the last line end
    if (!rows.empty())
        rows.erase(rows.begin()); // the header
    return rows;
}

// A short stereo capture in the container of Name's extension, made by sox
// at a level the expander does not clip; Comment, when given, as sox writes
// it into that container.
void MakeCapture(const TTempDir &Dir, const std::string &Name, const std::string &Comment,
                 double PitchHz)
{
    std::vector<std::string> args {"-q", "-n", "-r", "44100", "-c", "2", "-b", "16"};
    if (!Comment.empty())
        args.insert(args.end(), {"--comment", Comment});
    args.insert(args.end(), {Name, "synth", "0.4", "pluck", std::to_string(PitchHz), "vol", "0.3"});
    RunTool(SOX_PATH, Dir, args);
}

// A one-pixel PNG, as a front cover.
const Bytes OnePixelPng
        = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
           0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
           0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
           0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
           0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// The tree of the archive: three discs, each side in another container and
// tagged as the tools that make such files tag them.
struct TSide
{
    std::string Input; // below the tree
    std::string Output; // below the output folder
};

std::vector<TSide> MakeTree(const TTempDir &Dir)
{
    std::vector<TSide> sides;
    for (int disc = 1; disc <= 3; ++disc) {
        const std::string folder = "tree/disc " + std::to_string(disc) + "/";
        fs::create_directories(Dir / folder);
        const std::string title = "Disc " + std::to_string(disc);
        // WAV: sox writes no tags into a WAV; a LIST INFO chunk as a tagger writes it.
        MakeCapture(Dir, folder + "plain.wav", {}, 110.0 * disc);
        const Bytes plain = ReadFile(Dir / (folder + "plain.wav"));
        fs::remove(Dir / (folder + "plain.wav"));
        const std::string text(plain.begin(), plain.end());
        const size_t data = text.find("data");
        EXPECT_NE(data, std::string::npos);
        WriteFile(Dir / (folder + "side1.wav"),
                  BuildWav({.Data = Slice(plain, data + 8),
                            .AfterData = {{"LIST", InfoBody({{"INAM", title + " side 1"}})}}}));
        MakeCapture(Dir, folder + "side2.flac", "TITLE=" + title + " side 2", 130.0 * disc);
        WriteFile(Dir / (folder + "cover.png"), OnePixelPng);
        RunTool(METAFLAC_PATH, Dir,
                {"--set-tag=ARTIST=The Band", "--import-picture-from=" + folder + "cover.png",
                 folder + "side2.flac"});
        fs::remove(Dir / (folder + "cover.png"));
        // Of even length: sox pads a comment's text with a space, and counts it.
        MakeCapture(Dir, folder + "side3.aiff", title + " side 3.", 150.0 * disc);
        MakeCapture(Dir, folder + "side4.w64", {}, 170.0 * disc);
        const std::string out = "disc " + std::to_string(disc) + "/";
        sides.push_back({folder + "side1.wav", out + "side1_dec.wav"});
        sides.push_back({folder + "side2.flac", out + "side2_dec.flac"});
        sides.push_back({folder + "side3.aiff", out + "side3_dec.wav"});
        sides.push_back({folder + "side4.w64", out + "side4_dec.w64"});
    }
    // Not sound: listed once as skipped, never decoded.
    WriteFile(Dir / "tree/disc 1/notes.txt", AsBytes("side 1 has a scratch\n"));
    return sides;
}

// The samples of a FLAC file, as flac decodes them.
Bytes FlacSamples(const TTempDir &Dir, const std::string &Name)
{
    const TResult r = RunTool(
            FLAC_PATH, Dir,
            {"-s", "-d", "-c", "--force-raw-format", "--endian=little", "--sign=signed", Name});
    return Bytes(r.Out.begin(), r.Out.end());
}

// What the command line of the archive's done-when runs: a whole tree into a
// mirrored tree with a log and its tags, twice; the second run decodes
// nothing. Without --skip-existing a second run refuses every output instead.
TEST(Archive, ATreeIsDecodedIntoAMirroredTreeOnceAndSkippedAfter)
{
    TTempDir dir;
    const std::vector<TSide> sides = MakeTree(dir);
    const auto treeBefore = Snapshot(dir / "tree");
    const std::vector<std::string> args {
            "-r", "-O", "out/", "--log", "run.csv", "--keep-metadata", "--skip-existing", "tree"};

    const TResult first = RunCxdecode(dir, args);
    ASSERT_EQ(first.Status, 0) << first.Err;
    // Nothing was written outside the output folder but the log.
    EXPECT_EQ(Snapshot(dir / "tree"), treeBefore);
    std::vector<std::string> top;
    for (const auto &entry : fs::directory_iterator(dir.Path()))
        if (entry.path().filename().string()[0] != '.')
            top.push_back(entry.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string> {"out", "run.csv", "tree"}));
    std::vector<std::string> expected;
    for (const TSide &side : sides)
        expected.push_back(side.Output);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(Snapshot(dir / "out")), expected);
    EXPECT_TRUE(HasLine(first.Err,
                        "cxdecode: tree/disc 1/notes.txt: note: not a sound file the tools read"))
            << first.Err;
    EXPECT_TRUE(Contains(first.Err, "cxdecode: 12 decoded, 0 skipped, 0 failed in ")) << first.Err;

    // The audio is a plain decode's; the tags and the note are the input's and ours.
    const TResult plain = RunCxdecode(dir, {"-r", "-O", "plain", "tree"});
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    const TProvenance ours {"cxdecode", OSTREL_RELEASE_VERSION, TCXMode::CX20, -10.0};
    for (size_t i = 0; i < sides.size(); ++i) {
        const TSide &side = sides[i];
        SCOPED_TRACE(side.Input);
        const std::string kept = "out/" + side.Output, bare = "plain/" + side.Output;
        const std::string title
                = "Disc " + std::to_string(i / 4 + 1) + " side " + std::to_string(i % 4 + 1);
        switch (i % 4) {
        case 0:
        case 2: {
            // The chunks follow the data: the plain decode, then the tags.
            const Bytes withTags = ReadFile(dir / kept), without = ReadFile(dir / bare);
            ASSERT_GT(withTags.size(), without.size());
            EXPECT_TRUE(Slice(withTags, 8, without.size() - 8) == Slice(without, 8));
            if (i % 4 == 0)
                EXPECT_EQ(ReadInfoField(dir / kept, "INAM"), title);
            else
                EXPECT_EQ(ReadInfoField(dir / kept, "ICMT"), title + ".");
            EXPECT_EQ(ReadProvenance(dir / kept), ours);
            break;
        }
        case 1: {
            EXPECT_TRUE(FlacSamples(dir, kept) == FlacSamples(dir, bare));
            const TResult tags = RunTool(METAFLAC_PATH, dir, {"--export-tags-to=-", kept});
            EXPECT_TRUE(HasLine(tags.Out, "TITLE=" + title)) << tags.Out;
            EXPECT_TRUE(HasLine(tags.Out, "ARTIST=The Band")) << tags.Out;
            EXPECT_TRUE(HasLine(tags.Out,
                                std::string(ProvenanceVorbisKey) + "=" + ProvenanceText(ours)))
                    << tags.Out;
            const TResult pictures
                    = RunTool(METAFLAC_PATH, dir, {"--list", "--block-type=PICTURE", kept});
            EXPECT_TRUE(Contains(pictures.Out, "MIME type: image/png")) << pictures.Out;
            break;
        }
        case 3:
            // W64 holds no tags: the same bytes, and said.
            EXPECT_EQ(ReadFile(dir / kept), ReadFile(dir / bare));
            EXPECT_TRUE(HasLine(first.Err,
                                "cxdecode: " + kept
                                        + ": note: decoding note: not kept in a W64 "
                                          "output (it holds no tags)"))
                    << first.Err;
            break;
        }
    }

    // One row per input, as each ended.
    std::vector<std::vector<std::string>> rows = CsvRows(dir / "run.csv");
    ASSERT_EQ(rows.size(), 12u);
    std::map<std::string, std::string> outputOf;
    for (const auto &row : rows) {
        ASSERT_GE(row.size(), 9u);
        EXPECT_EQ(row[2], "decoded") << row[0];
        EXPECT_EQ(row[4], "cx20");
        EXPECT_EQ(row[5], "-10.0");
        EXPECT_EQ(row[7], "17640");
        outputOf[row[0]] = row[1];
    }
    for (const TSide &side : sides)
        EXPECT_EQ(outputOf[side.Input], "out/" + side.Output);

    // Again: every side skipped, nothing written, the log's rows appended.
    const auto outBefore = Snapshot(dir / "out");
    const TResult second = RunCxdecode(dir, args);
    ASSERT_EQ(second.Status, 0) << second.Err;
    EXPECT_EQ(second.Out, "");
    EXPECT_TRUE(Contains(second.Err, "cxdecode: 0 decoded, 12 skipped, 0 failed in "))
            << second.Err;
    EXPECT_EQ(Snapshot(dir / "out"), outBefore);
    EXPECT_EQ(Snapshot(dir / "tree"), treeBefore);
    rows = CsvRows(dir / "run.csv");
    ASSERT_EQ(rows.size(), 24u);
    for (size_t i = 12; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][2], "skipped");
        EXPECT_EQ(rows[i][4], ""); // nothing known of a file not decoded
    }

    // Without --skip-existing the outputs are refused, not replaced.
    const TResult refused = RunCxdecode(dir, {"-r", "-O", "out", "tree"});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_TRUE(Contains(refused.Err,
                         "cxdecode: out/disc 2/side2_dec.flac: error: Output exists, "
                         "not overwritten (use --force)"))
            << refused.Err;
    EXPECT_EQ(Snapshot(dir / "out"), outBefore);
}

// A run stopped in the middle leaves a log whose rows say what exists: a
// decoded row for each output made, a stopped row for the file it stopped
// and for each file it never began, and nothing for them under their names.
TEST(Archive, AStoppedRunLeavesALogThatMatchesWhatExists)
{
    TTempDir dir;
    fs::create_directories(dir / "caps");
    for (const char *name : {"a.wav", "b.wav", "c.wav", "d.wav"})
        WriteFile(dir / ("caps/" + std::string(name)),
                  BuildWav({.Data = Pattern(44100 * 4 * 2)})); // 2 s each
    const std::vector<std::string> env {std::string("LD_PRELOAD=") + READ_FAULT_SHIM,
                                        "OSTREL_FAULT=slow", "OSTREL_FAULT_AFTER=0",
                                        "ASAN_OPTIONS=verify_asan_link_order=0"};
    const pid_t pid = StartProgram(CXDECODE_PATH, dir,
                                   {"--jobs", "1", "-r", "-O", "out", "--log", "run.jsonl", "caps"},
                                   {.Env = env});
    // Once the first file's row is in, stop in the middle of the second.
    bool rowSeen = false;
    for (int i = 0; i < 1000 && !rowSeen; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rowSeen = fs::exists(dir / "run.jsonl") && fs::file_size(dir / "run.jsonl") > 0;
    }
    ASSERT_TRUE(rowSeen);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGINT);
    const TResult r = WaitProgram(dir, pid);
    EXPECT_EQ(r.Status, 130) << r.Err;

    const Bytes log = ReadFile(dir / "run.jsonl");
    const std::vector<std::string> rows = Lines(std::string(log.begin(), log.end()));
    ASSERT_EQ(rows.size(), 4u) << std::string(log.begin(), log.end());
    size_t decoded = 0, stopped = 0;
    for (const std::string &row : rows) {
        SCOPED_TRACE(row);
        const size_t name = row.find("\"input\":\"caps/") + 14;
        ASSERT_NE(name, std::string::npos + 14);
        const std::string stem = row.substr(name, 1);
        const bool exists = fs::exists(dir / ("out/" + stem + "_dec.wav"));
        if (Contains(row, "\"status\":\"decoded\"")) {
            ++decoded;
            EXPECT_TRUE(exists);
        } else {
            ++stopped;
            EXPECT_TRUE(Contains(row, "\"status\":\"stopped\""));
            EXPECT_FALSE(exists);
        }
    }
    EXPECT_GE(decoded, 1u);
    EXPECT_GE(stopped, 1u);
    EXPECT_TRUE(Contains(r.Err, " stopped in ")) << r.Err;
}

// The lines of the README's fenced code blocks under Heading that run GNU
// parallel, with their continuation lines joined.
std::vector<std::string> ReadmeParallelLines(const std::string &Heading)
{
    std::ifstream readme(README_PATH);
    std::vector<std::string> commands;
    bool inSection = false;
    bool inBlock = false;
    std::string command;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            continue;
        }
        if (!inBlock && line.rfind("#", 0) == 0)
            inSection = line == Heading;
        if (!inSection || !inBlock || line.rfind("#", 0) == 0)
            continue;
        const bool continues = !line.empty() && line.back() == '\\';
        command += continues ? line.substr(0, line.size() - 1) : line;
        if (continues)
            continue;
        if (Contains(command, "| parallel "))
            commands.push_back(command);
        command.clear();
    }
    return commands;
}

std::string Replaced(std::string Text, const std::string &What, const std::string &With)
{
    for (size_t at = Text.find(What); at != std::string::npos;
         at = Text.find(What, at + With.size()))
        Text.replace(at, What.size(), With);
    return Text;
}

// The README's recipes for an archive on several machines, as written there,
// run twice with GNU parallel on local jobs: the first run decodes every
// capture into the mirrored tree, the second writes nothing.
TEST(Archive, TheReadmeRecipesRunTwiceWithoutASecondDecode)
{
    const std::vector<std::string> recipes
            = ReadmeParallelLines("### Decoding an archive on several machines");
    ASSERT_EQ(recipes.size(), 2u);
    for (const std::string &recipe : recipes) {
        SCOPED_TRACE(recipe);
        TTempDir dir;
        fs::create_directories(dir / "archive/disc1/side A");
        fs::create_directories(dir / "archive/disc2");
        MakeCapture(dir, "archive/disc1/side A/take.flac", "TITLE=A", 220.0);
        MakeCapture(dir, "archive/disc1/b.flac", {}, 330.0);
        MakeCapture(dir, "archive/disc2/c.flac", {}, 440.0);
        MakeCapture(dir, "archive/disc2/d.wav", {}, 550.0);
        std::string line = Replaced(recipe, "--sshloginfile hosts.txt", "--will-cite -j 2");
        line = Replaced(line, "/archive", dir / "archive");
        line = Replaced(line, "/decoded", dir / "decoded");
        line = Replaced(line, "cxdecode ", std::string(CXDECODE_PATH) + " ");
        line = "PATH=" + fs::path(PARALLEL_PATH).parent_path().string() + ":/usr/bin:/bin; " + line;
        const auto archive = Snapshot(dir / "archive");

        const TResult first = RunProgram("/bin/sh", dir, {"-c", line});
        ASSERT_EQ(first.Status, 0) << line << "\n" << first.Err;
        const auto decoded = Snapshot(dir / "decoded");
        std::vector<std::string> outputs;
        for (const std::string &name : Names(decoded))
            if (fs::path(name).extension() != ".csv")
                outputs.push_back(name);
        // Per folder, the folder's own name; per file, the archive's paths.
        const bool perFile = Contains(recipe, "{//}");
        const std::vector<std::string> expected = perFile
                ? std::vector<std::string> {"disc1/b_dec.flac", "disc1/side A/take_dec.flac",
                                            "disc2/c_dec.flac"}
                : std::vector<std::string> {"disc1/b_dec.flac", "disc1/side A/take_dec.flac",
                                            "disc2/c_dec.flac", "disc2/d_dec.wav"};
        EXPECT_EQ(outputs, expected);
        EXPECT_EQ(Snapshot(dir / "archive"), archive);

        const TResult second = RunProgram("/bin/sh", dir, {"-c", line});
        ASSERT_EQ(second.Status, 0) << second.Err;
        const auto again = Snapshot(dir / "decoded");
        for (const std::string &output : outputs)
            EXPECT_TRUE(again.at(output) == decoded.at(output)) << output << " written again";
        std::vector<std::string> againOutputs;
        for (const std::string &name : Names(again))
            if (fs::path(name).extension() != ".csv")
                againOutputs.push_back(name);
        EXPECT_EQ(againOutputs, outputs);
        EXPECT_EQ(Snapshot(dir / "archive"), archive);
        // The per-folder logs: the second run's rows are all skips.
        for (const std::string &name : Names(again)) {
            if (fs::path(name).extension() != ".csv")
                continue;
            const auto rows = CsvRows(dir / ("decoded/" + name));
            ASSERT_EQ(rows.size() % 2, 0u);
            for (size_t i = rows.size() / 2; i < rows.size(); ++i)
                EXPECT_EQ(rows[i][2], "skipped") << name;
        }
    }
}

// A run again over its own outputs named on the command line (*.wav) takes
// none of them under --skip-existing, and says so once.
TEST(Archive, ARunAgainOverNamedOutputsDecodesNone)
{
    TTempDir dir;
    MakeCapture(dir, "a.wav", {}, 220.0);
    MakeCapture(dir, "b.flac", {}, 330.0);
    ASSERT_EQ(RunCxdecode(dir, {"a.wav", "b.flac"}).Status, 0);
    const auto before = Snapshot(dir.Path());
    // What a shell makes of *.wav *.flac.
    const TResult again
            = RunCxdecode(dir, {"--skip-existing", "a.wav", "a_dec.wav", "b.flac", "b_dec.flac"});
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_EQ(Snapshot(dir.Path()), before);
    EXPECT_TRUE(HasLine(again.Err,
                        "cxdecode: note: 2 files the tools wrote (outputs and partial "
                        "files), not taken as inputs, e.g. a_dec.wav"))
            << again.Err;
    EXPECT_TRUE(Contains(again.Err, "cxdecode: 0 decoded, 2 skipped, 0 failed in ")) << again.Err;
}

// Every line on standard error has one shape, "cxdecode: NAME: SEVERITY: TEXT"
// (the closing line "cxdecode: TEXT"); -q leaves errors only, --verbose adds
// what each file is read as.
TEST(Archive, EveryMessageHasOneShapeAndQuietKeepsOnlyErrors)
{
    TTempDir dir;
    fs::create_directories(dir / "caps");
    MakeCapture(dir, "caps/loud.wav", {}, 220.0);
    Bytes loud = ReadFile(dir / "caps/loud.wav");
    for (size_t i = 44; i + 1 < loud.size(); i += 2) // full scale: the decode clips
        loud[i + 1] = (loud[i + 1] & 0x80) ? 0x80 : 0x7F;
    WriteFile(dir / "caps/loud.wav", loud);
    WriteFile(dir / "caps/broken.wav", Riff({})); // a WAVE form with no chunks
    WriteFile(dir / "caps/readme.txt", AsBytes("not sound"));
    const std::vector<std::string> args {"-O", "out", "caps"};

    const TResult normal = RunCxdecode(dir, args);
    EXPECT_EQ(normal.Status, 1);
    for (const std::string &line : Lines(normal.Err)) {
        const bool shaped = line.rfind("cxdecode: ", 0) == 0
                && (Contains(line, ": error: ") || Contains(line, ": warning: ")
                    || Contains(line, ": note: ") || Contains(line, " decoded, "));
        EXPECT_TRUE(shaped) << line;
    }
    EXPECT_TRUE(Contains(normal.Err, "cxdecode: caps/broken.wav: error: ")) << normal.Err;
    EXPECT_TRUE(Contains(normal.Err, "cxdecode: out/loud_dec.wav: warning: ")) << normal.Err;
    EXPECT_TRUE(
            HasLine(normal.Err, "cxdecode: caps/readme.txt: note: not a sound file the tools read"))
            << normal.Err;
    EXPECT_EQ(Lines(normal.Out).size(), 1u) << normal.Out;

    const TResult quiet = RunCxdecode(dir, {"-q", "--force", "-O", "out", "caps"});
    EXPECT_EQ(quiet.Status, 1);
    ASSERT_EQ(Lines(quiet.Err).size(), 1u) << quiet.Err;
    EXPECT_EQ(quiet.Err.rfind("cxdecode: caps/broken.wav: error: ", 0), 0u) << quiet.Err;
    EXPECT_EQ(quiet.Out, "");

    const TResult verbose = RunCxdecode(dir, {"--verbose", "--force", "-O", "out", "caps"});
    EXPECT_TRUE(HasLine(verbose.Err,
                        "cxdecode: caps/loud.wav: note: read as WAV, 44100 Hz, s16, "
                        "17640 frames; decoded cx20 at -10.0 dB into "
                        "out/loud_dec.wav (WAV, s16)"))
            << verbose.Err;
}

// --settings gives each input its own mode and level; what --calibrate
// --settings-line prints is such a line; a line naming no input is said.
TEST(Archive, SettingsPerInputAsCalibrationPrintsThem)
{
    TTempDir dir;
    fs::create_directories(dir / "caps");
    ASSERT_EQ(RunProgram(CXENCODE_PATH, dir,
                         {"--demo-signal", "30", "--demo-clean", "clean.wav", "--sample-format",
                          "s16", "--mode", "cx15", "--level", "-7.4", "-o", "caps/side1.wav"})
                      .Status,
              0);
    MakeCapture(dir, "caps/side2.wav", {}, 330.0);
    const TResult calibrated
            = RunCxdecode(dir, {"--calibrate", "clean.wav", "caps/side1.wav", "--settings-line"});
    ASSERT_EQ(calibrated.Status, 0) << calibrated.Err;
    // The line alone on standard output, the report on standard error.
    const std::string start = "caps/side1.wav, cx15, -";
    ASSERT_EQ(calibrated.Out.rfind(start, 0), 0u) << calibrated.Out;
    ASSERT_EQ(Lines(calibrated.Out).size(), 1u) << calibrated.Out;
    const std::string level = Lines(calibrated.Out)[0].substr(start.size() - 1);
    EXPECT_NEAR(std::stod(level), -7.4, 0.2);
    EXPECT_TRUE(Contains(calibrated.Err, "calibrated: --mode cx15 --level " + level))
            << calibrated.Err;

    WriteFile(dir / "settings.txt", AsBytes(calibrated.Out + "caps/gone.wav, cx20, -3\n"));
    const TResult run = RunCxdecode(dir,
                                    {"--settings", "settings.txt", "--level", "-12", "--log",
                                     "run.csv", "-O", "out", "caps"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(HasLine(run.Err,
                        "cxdecode: settings.txt:2: warning: names no input of this run: "
                        "caps/gone.wav"))
            << run.Err;
    std::map<std::string, std::vector<std::string>> rowOf;
    for (const auto &row : CsvRows(dir / "run.csv"))
        rowOf[row[0]] = row;
    EXPECT_EQ(rowOf["caps/side1.wav"][4], "cx15");
    EXPECT_EQ(rowOf["caps/side1.wav"][5], level);
    EXPECT_EQ(rowOf["caps/side2.wav"][4], "cx20");
    EXPECT_EQ(rowOf["caps/side2.wav"][5], "-12.0");
    // The decode with the line's settings is the decode with them given.
    ASSERT_EQ(RunCxdecode(dir,
                          {"--mode", "cx15", "--level", level, "-o", "side1.wav", "caps/side1.wav"})
                      .Status,
              0);
    EXPECT_EQ(ReadFile(dir / "out/side1_dec.wav"), ReadFile(dir / "side1.wav"));

    // A settings file that cannot be read stops the run before any work.
    const TResult missing = RunCxdecode(dir, {"--settings", "nothing.txt", "-O", "none", "caps"});
    EXPECT_EQ(missing.Status, 1);
    EXPECT_TRUE(HasLine(missing.Err,
                        "cxdecode: nothing.txt: error: Cannot read the settings: No "
                        "such file or directory"))
            << missing.Err;
    EXPECT_FALSE(fs::exists(dir / "none"));
}

// The output folder is never written through a link inside it, and a
// folder that is the output folder is never walked.
TEST(Archive, TheOutputFolderIsNeverLeftNorWalked)
{
    TTempDir dir;
    fs::create_directories(dir / "caps/disc1");
    fs::create_directories(dir / "elsewhere");
    MakeCapture(dir, "caps/disc1/a.wav", {}, 220.0);
    MakeCapture(dir, "caps/b.wav", {}, 330.0);
    fs::create_directories(dir / "caps/out");
    fs::create_directory_symlink(dir / "elsewhere", dir / "caps/out/disc1");
    const TResult r = RunCxdecode(dir, {"-r", "-O", "caps/out", "caps"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(HasLine(r.Err,
                        "cxdecode: caps/out/disc1: error: Output folder on the way is a "
                        "symbolic link, not written through"))
            << r.Err;
    EXPECT_TRUE(HasLine(r.Err,
                        "cxdecode: caps/out: note: the output folder of this run, not "
                        "walked"))
            << r.Err;
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_TRUE(fs::exists(dir / "caps/out/b_dec.wav"));
}

} // namespace
