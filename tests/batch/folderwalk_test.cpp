// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/FolderWalk.h"

#include "BatchMaterial.h"
#include "support/InChild.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace testkit;

std::vector<std::string> RelativePaths(const TWalkResult &Result)
{
    std::vector<std::string> paths;
    for (const TWalkInput &input : Result.Inputs)
        paths.push_back(input.RelativePath);
    return paths;
}

std::map<std::string, TWalkSkip> SkippedByPath(const TWalkResult &Result)
{
    std::map<std::string, TWalkSkip> skipped;
    for (const TWalkSkipped &s : Result.Skipped) {
        EXPECT_TRUE(skipped.emplace(s.Path, s.Why).second) << s.Path << " listed twice";
        EXPECT_FALSE(s.Reason.empty()) << s.Path;
    }
    return skipped;
}

class FolderWalk : public BatchTest
{
protected:
    std::string At(const std::string &Relative) const { return (Dir / Relative).string(); }
    TWalkResult Walk(const std::vector<std::string> &Relatives, TWalkOptions Options = {}) const
    {
        std::vector<std::string> paths;
        for (const std::string &relative : Relatives)
            paths.push_back(At(relative));
        return WalkInputs(paths, Options);
    }
};

// Which files of a folder are taken depends on their first bytes, never on
// their names; the order is the names' byte order, the same everywhere.
TEST_F(FolderWalk, TakesSoundFilesByContentInByteOrder)
{
    PutSound("cap/b.wav", ".wav");
    PutSound("cap/a.flac", ".flac");
    PutSound("cap/c.aiff", ".aiff");
    PutSound("cap/d.w64", ".w64");
    PutSound("cap/e.rf64", ".rf64");
    PutSound("cap/f.bw64", ".bw64");
    PutSound("cap/Z.wav", ".wav"); // 'Z' sorts before 'a' in byte order
    PutSound("cap/\xC3\xA4.wav", ".wav"); // and U+00E4 after 'z'
    PutSound("cap/flac without extension", ".flac");
    PutSound("cap/wav named .bin", ".wav");
    Put("cap/g.wav", "not a sound file at all\n");
    Put("cap/empty.wav", "");
    Put("cap/._b.wav", Bytes {0x00, 0x05, 0x16, 0x07, 0, 2, 0, 0}); // a Mac's resource file
    Put("cap/notes.txt", "side A: -8.5 dB\n");
    Put("cap/h.pcm", Bytes(64, 0));
    Put("cap/h.tbc.json", "{}");
    Put("cap/j.pcm", Bytes(64, 0));
    Put("cap/j.tbc.db", "SQLite format 3");
    Put("cap/raw.pcm", Bytes(64, 0)); // no capture metadata
    ASSERT_EQ(::mkfifo(At("cap/fifo.wav").c_str(), 0600), 0);
    const bool device = ::mknod(At("cap/null.wav").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    Mkdir("cap/sub");
    PutSound("cap/sub/inner.wav", ".wav");

    const TWalkResult result = Walk({"cap"});
    EXPECT_EQ(RelativePaths(result),
              (std::vector<std::string> {"Z.wav", "a.flac", "b.wav", "c.aiff", "d.w64", "e.rf64",
                                         "flac without extension", "h.pcm", "j.pcm",
                                         "wav named .bin", "\xC3\xA4.wav"}));
    for (const TWalkInput &input : result.Inputs) {
        EXPECT_EQ(input.Root, At("cap"));
        EXPECT_EQ(input.Path, At("cap") + "/" + input.RelativePath);
    }
    std::map<std::string, TWalkSkip> expected = {
            {At("cap/._b.wav"), TWalkSkip::NotSound},
            {At("cap/empty.wav"), TWalkSkip::NotSound},
            // Recognised, but no reader takes it: said, not taken.
            {At("cap/f.bw64"), TWalkSkip::NotRead},
            {At("cap/g.wav"), TWalkSkip::NotSound},
            {At("cap/h.tbc.json"), TWalkSkip::NotSound},
            {At("cap/j.tbc.db"), TWalkSkip::NotSound},
            {At("cap/notes.txt"), TWalkSkip::NotSound},
            {At("cap/raw.pcm"), TWalkSkip::RawWithoutMetadata},
            {At("cap/fifo.wav"), TWalkSkip::NotRegular},
            {At("cap/sub"), TWalkSkip::Folder},
    };
    if (device)
        expected[At("cap/null.wav")] = TWalkSkip::NotRegular;
    EXPECT_EQ(SkippedByPath(result), expected);
    EXPECT_TRUE(result.OwnFiles.empty());
    EXPECT_TRUE(result.Unreadable.empty());
    for (const TWalkSkipped &s : result.Skipped) {
        if (s.Why == TWalkSkip::RawWithoutMetadata) {
            EXPECT_EQ(s.Reason,
                      "a .pcm without capture metadata beside it (raw.tbc.json or "
                      "raw.tbc.db)");
        } else if (s.Path == At("cap/fifo.wav")) {
            EXPECT_EQ(s.Reason, "a FIFO, not a file");
        }
    }
}

TEST_F(FolderWalk, RecursesFilesFirstAndKeepsTheRelativePaths)
{
    PutSound("cap/z.wav", ".wav");
    PutSound("cap/a/x.wav", ".wav");
    PutSound("cap/a/b/y.flac", ".flac");
    PutSound("cap/a/b/c/deep.wav", ".wav");
    PutSound("cap/b/w.wav", ".wav");
    Mkdir("cap/empty");
    PutSound("cap/b/\xFF name.wav", ".wav"); // not UTF-8: bytes all the same

    TWalkOptions options;
    options.Recursive = true;
    const TWalkResult result = Walk({"cap/"}, options); // a trailing slash changes nothing
    EXPECT_EQ(RelativePaths(result),
              (std::vector<std::string> {"z.wav", "a/x.wav", "a/b/y.flac", "a/b/c/deep.wav",
                                         "b/w.wav", "b/\xFF name.wav"}));
    EXPECT_EQ(result.Inputs.back().Path, At("cap/b/\xFF name.wav"));
    EXPECT_TRUE(result.Skipped.empty());
}

// Outputs beside their inputs and partial files are the tools' own; an
// unrelated name that merely ends in _dec is a capture like any other.
TEST_F(FolderWalk, LeavesOutTheToolsOwnFilesSayingSoOnce)
{
    PutSound("cap/a.wav", ".wav");
    PutSound("cap/a_dec.wav", ".wav");
    PutSound("cap/a_dec_dec.wav", ".wav"); // from a run that decoded an output
    PutSound("cap/n.aiff", ".aiff");
    PutSound("cap/n_dec.wav", ".wav"); // the output rule made it a WAV
    PutSound("cap/m.flac", ".flac");
    PutSound("cap/m_dec.flac", ".flac");
    PutSound("cap/b_dec.partial.wav", ".wav");
    PutSound("cap/.cx-0123456789abcdef.partial.wav", ".wav");
    Put("cap/c_dec.partial.wav", ""); // partial names need no content
    PutSound("cap/lonely_dec.wav", ".wav"); // no source beside it
    PutSound("cap/t_dec.wav", ".wav");
    Put("cap/t.txt", "a note, not a capture\n");
    Put("cap/r.pcm", Bytes(32, 0));
    Put("cap/r.tbc.json", "{}");
    Put("cap/r_dec.pcm", Bytes(32, 0));
    PutSound("cap/stamped.wav", ".wav");

    std::vector<std::string> asked;
    TWalkOptions options;
    options.HasProvenance = [&](const std::string &Path) {
        asked.push_back(Path);
        return Path == At("cap/stamped.wav");
    };
    const TWalkResult result = Walk({"cap"}, options);
    EXPECT_EQ(RelativePaths(result),
              (std::vector<std::string> {"a.wav", "lonely_dec.wav", "m.flac", "n.aiff", "r.pcm",
                                         "t_dec.wav"}));
    EXPECT_EQ(std::set<std::string>(result.OwnFiles.begin(), result.OwnFiles.end()),
              (std::set<std::string> {At("cap/.cx-0123456789abcdef.partial.wav"),
                                      At("cap/a_dec.wav"), At("cap/a_dec_dec.wav"),
                                      At("cap/b_dec.partial.wav"), At("cap/c_dec.partial.wav"),
                                      At("cap/m_dec.flac"), At("cap/n_dec.wav"),
                                      At("cap/r_dec.pcm"), At("cap/stamped.wav")}));
    EXPECT_EQ(OwnFilesNote(result),
              "9 files the tools wrote (outputs and partial files), not taken as inputs, e.g. "
                      + At("cap/.cx-0123456789abcdef.partial.wav"));
    // The note is asked for only of files that would be taken.
    EXPECT_EQ(asked,
              (std::vector<std::string> {At("cap/a.wav"), At("cap/lonely_dec.wav"),
                                         At("cap/m.flac"), At("cap/n.aiff"), At("cap/r.pcm"),
                                         At("cap/stamped.wav"), At("cap/t_dec.wav")}));

    TWalkResult none;
    EXPECT_EQ(OwnFilesNote(none), "");
}

TEST(IsPartialName, KnowsThePartialNamesOfTheOutputRule)
{
    for (const char *name :
         {"x_dec.partial.wav", "x_dec.partial", ".cx-0123456789abcdef.partial.flac",
          ".cx-0123456789abcdef.partial", "a.b.partial.WAV"})
        EXPECT_TRUE(IsPartialName(name)) << name;
    for (const char *name : {"x_dec.wav", "partial.wav", "x.partialx.wav", "x.partial.d/y.wav"})
        EXPECT_FALSE(IsPartialName(name)) << name;
}

// The output folder is found by what it is, however it is spelt.
TEST_F(FolderWalk, NeverEntersTheOutputFolder)
{
    PutSound("cap/a.wav", ".wav");
    PutSound("cap/out/a_dec.wav", ".wav");
    PutSound("cap/out/deeper/b.wav", ".wav");
    ASSERT_EQ(::symlink(At("cap/out").c_str(), At("outlink").c_str()), 0);
    const std::string spellings[] = {
            At("cap/out"), At("cap/./out/"), At("cap/../cap/out"), At("outlink"),
            "cap/out", // relative: the test's folder is not the current one
    };
    for (const std::string &outputDir : spellings) {
        SCOPED_TRACE(outputDir);
        TWalkOptions options;
        options.Recursive = true;
        options.OutputDir = outputDir;
        if (outputDir == "cap/out")
            options.OutputDir = std::filesystem::relative(At("cap/out")).string();
        const TWalkResult result = Walk({"cap"}, options);
        EXPECT_EQ(RelativePaths(result), (std::vector<std::string> {"a.wav"}));
        EXPECT_EQ(SkippedByPath(result),
                  (std::map<std::string, TWalkSkip> {{At("cap/out"), TWalkSkip::OutputFolder}}));

        // Given as an input itself, it is not walked either.
        const TWalkResult given = Walk({"cap/out"}, options);
        EXPECT_TRUE(given.Inputs.empty());
        ASSERT_EQ(given.Skipped.size(), 1u);
        EXPECT_EQ(given.Skipped[0].Why, TWalkSkip::OutputFolder);
    }
    // An output folder that does not exist yet hides nothing.
    TWalkOptions fresh;
    fresh.Recursive = true;
    fresh.OutputDir = At("cap/new-out");
    EXPECT_EQ(Walk({"cap"}, fresh).Inputs.size(), 3u);
}

TEST_F(FolderWalk, FollowsNoLinkToAFolderButTakesLinkedFiles)
{
    PutSound("cap/a.wav", ".wav");
    PutSound("elsewhere/far.wav", ".wav");
    ASSERT_EQ(::symlink("..", At("cap/loop").c_str()), 0);
    ASSERT_EQ(::symlink(At("elsewhere").c_str(), At("cap/outside").c_str()), 0);
    ASSERT_EQ(::symlink("nothing-here", At("cap/dangling.wav").c_str()), 0);
    ASSERT_EQ(::symlink("../elsewhere/far.wav", At("cap/linked.wav").c_str()), 0);
    ASSERT_EQ(::symlink(At("cap").c_str(), At("caplink").c_str()), 0);

    TWalkOptions options;
    options.Recursive = true;
    const TWalkResult result = Walk({"cap"}, options);
    EXPECT_EQ(RelativePaths(result), (std::vector<std::string> {"a.wav", "linked.wav"}));
    EXPECT_EQ(SkippedByPath(result),
              (std::map<std::string, TWalkSkip> {
                      {At("cap/dangling.wav"), TWalkSkip::LinkToNothing},
                      {At("cap/loop"), TWalkSkip::FolderLink},
                      {At("cap/outside"), TWalkSkip::FolderLink},
              }));

    // A link the user names is followed.
    EXPECT_EQ(RelativePaths(Walk({"caplink"}, options)),
              (std::vector<std::string> {"a.wav", "linked.wav"}));
}

TEST_F(FolderWalk, TakesEachFileAndFolderOnce)
{
    PutSound("cap/a.wav", ".wav");
    PutSound("cap/sub/b.wav", ".wav");
    ASSERT_EQ(::link(At("cap/a.wav").c_str(), At("cap/hard.wav").c_str()), 0);

    TWalkOptions options;
    options.Recursive = true;
    // A file named first, then the folder that holds it; then a folder inside one walked.
    const TWalkResult result = Walk({"cap/a.wav", "cap", "cap/sub"}, options);
    ASSERT_EQ(result.Inputs.size(), 2u);
    EXPECT_EQ(result.Inputs[0].Path, At("cap/a.wav"));
    EXPECT_EQ(result.Inputs[0].Root, "");
    EXPECT_EQ(result.Inputs[0].RelativePath, "a.wav");
    EXPECT_EQ(result.Inputs[1].RelativePath, "sub/b.wav");
    EXPECT_EQ(SkippedByPath(result),
              (std::map<std::string, TWalkSkip> {
                      {At("cap/a.wav"), TWalkSkip::SeenBefore},
                      {At("cap/hard.wav"), TWalkSkip::SeenBefore},
                      {At("cap/sub"), TWalkSkip::SeenBefore},
              }));
}

TEST_F(FolderWalk, TakesPathsThatAreNoFolderAsTheyAre)
{
    Put("notes.txt", "not sound\n");
    PutSound("x_dec.partial.wav", ".wav");
    const TWalkResult result = WalkInputs(
            {At("notes.txt"), At("missing.wav"), "-", At("x_dec.partial.wav"), "rel/side.wav"}, {});
    EXPECT_EQ(RelativePaths(result),
              (std::vector<std::string> {"notes.txt", "missing.wav", "-", "x_dec.partial.wav",
                                         "side.wav"}));
    EXPECT_EQ(result.Inputs[2].Path, "-");
    EXPECT_TRUE(result.Skipped.empty());
    EXPECT_TRUE(result.OwnFiles.empty());
}

// A run again over files named on its command line (cxdecode --skip-existing
// *.wav) leaves out the outputs and partial files among them, by the same
// test as a folder's files; a name that merely ends in _dec is taken.
TEST_F(FolderWalk, LeavesOutOwnFilesNamedAsFilesWhenAsked)
{
    PutSound("a.wav", ".wav");
    PutSound("a_dec.wav", ".wav");
    PutSound("n.aiff", ".aiff");
    PutSound("n_dec.wav", ".wav"); // the output rule made it a WAV
    PutSound("b_dec.partial.wav", ".wav");
    PutSound("lonely_dec.wav", ".wav"); // no source beside it
    Put("t.txt", "a note, not a capture\n");
    PutSound("t_dec.wav", ".wav"); // beside a file that is no sound
    PutSound("stamped.wav", ".wav");
    const std::vector<std::string> named {
            "a.wav",          "a_dec.wav", "n_dec.wav",  "b_dec.partial.wav",
            "lonely_dec.wav", "t_dec.wav", "stamped.wav"};
    TWalkOptions options;
    options.HasProvenance = [&](const std::string &Path) { return Path == At("stamped.wav"); };
    options.OwnNamedFiles = true;
    const TWalkResult result = Walk(named, options);
    EXPECT_EQ(RelativePaths(result),
              (std::vector<std::string> {"a.wav", "lonely_dec.wav", "t_dec.wav"}));
    EXPECT_EQ(result.OwnFiles,
              (std::vector<std::string> {At("a_dec.wav"), At("n_dec.wav"), At("b_dec.partial.wav"),
                                         At("stamped.wav")}));
    // Not asked: every named file is taken as it is.
    options.OwnNamedFiles = false;
    EXPECT_EQ(Walk(named, options).Inputs.size(), named.size());
}

// Root reads every folder, so the walk that meets one it cannot read runs as
// nobody in a child process.
TEST_F(FolderWalk, ReportsAFolderItCannotReadAndGoesOn)
{
    PutSound("cap/a.wav", ".wav");
    PutSound("cap/locked/b.wav", ".wav");
    PutSound("cap/open/c.wav", ".wav");
    ASSERT_EQ(::chmod(Dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(At("cap/locked").c_str(), 0), 0);

    const TChildResult child = InChild([this]() -> std::optional<std::string> {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return std::nullopt;
        TWalkOptions options;
        options.Recursive = true;
        const TWalkResult result = WalkInputs({At("cap")}, options);
        std::string report;
        for (const TWalkInput &input : result.Inputs)
            report += "input " + input.RelativePath + "\n";
        for (const TWalkProblem &problem : result.Unreadable)
            report += "unreadable " + problem.Path + "\n" + problem.Text + "\n";
        return report;
    });
    ::chmod(At("cap/locked").c_str(), 0755);
    ASSERT_TRUE(child.Exited && child.Status == 0) << child.Status;
    EXPECT_EQ(child.Text,
              "input a.wav\ninput open/c.wav\nunreadable " + At("cap/locked")
                      + "\nCannot read folder: Permission denied\n");
}

} // namespace
