// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/OutputTree.h"

#include "BatchMaterial.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace testkit;
namespace fs = std::filesystem;

// Each case's Path is the relative path under OutputDir with "_dec" put before the last extension.
// "./" and "//" segments are dropped and a trailing slash on OutputDir is not doubled. Folders is
// the relative folder part, empty for a file at the top. For example, "a/b/take.1.w64" splits only
// at its last dot, which gives "out/a/b/take.1_dec.w64" and Folders "a/b". The aiff case shows one
// extension that comes out as .wav.
TEST(OutputUnder, MirrorsTheInputsPathWithTheOutputName)
{
    struct Case
    {
        std::string OutputDir, Relative, Path, Folders;
    };
    const Case cases[] = {
            {"out", "disc1/side1.wav", "out/disc1/side1_dec.wav", "disc1"},
            {"out", "side.flac", "out/side_dec.flac", ""},
            {"out", "a/b/take.1.w64", "out/a/b/take.1_dec.w64", "a/b"},
            {"out", "only/read.aiff", "out/only/read_dec.wav", "only"}, // a container we only read
            {"out", "capture.pcm", "out/capture_dec.pcm", ""},
            {"out", "no extension", "out/no extension_dec", ""},
            {"out", "./a//b/./c.wav", "out/a/b/c_dec.wav", "a/b"},
            {"out/", "a.wav", "out/a_dec.wav", ""},
            {"/abs/out", "d/\xFF.wav", "/abs/out/d/\xFF_dec.wav", "d"},
            {"out", "..name/x..y.wav", "out/..name/x..y_dec.wav", "..name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Relative);
        const TTreeOutput out = OutputUnder(c.OutputDir, c.Relative);
        EXPECT_EQ(out.Error, "");
        EXPECT_EQ(out.Path, c.Path);
        EXPECT_EQ(out.Folders, c.Folders);
    }
    // A third argument takes the place of "_dec" in the output name.
    EXPECT_EQ(OutputUnder("out", "a.wav", "_x").Path, "out/a_x.wav");
}

// Every refusal leaves Path empty and explains itself in Error. "-" gets its own message, and the
// newline case shows that a ".." segment is still caught after a segment holding a line break.
TEST(OutputUnder, RefusesWhatCouldLandOutsideTheFolder)
{
    struct Case
    {
        std::string Relative, Error;
    };
    const Case cases[] = {
            {"../a.wav", "a path with \"..\" would lead outside the output folder"},
            {"a/../../b.wav", "a path with \"..\" would lead outside the output folder"},
            {"a/..", "a path with \"..\" would lead outside the output folder"},
            {"/etc/passwd", "an absolute path cannot be mirrored under the output folder"},
            {"a/", "it names a folder, not a file"},
            {"a/.", "it names a folder, not a file"},
            {".", "it names a folder, not a file"},
            {"", "it names a folder, not a file"},
            {"-", "no path to mirror under the output folder (give -o)"},
            {"a\n/../b", "a path with \"..\" would lead outside the output folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Relative);
        const TTreeOutput out = OutputUnder("out", c.Relative);
        EXPECT_EQ(out.Path, "");
        EXPECT_EQ(out.Error, c.Error);
    }
}

class OutputFolders : public BatchTest
{
protected:
    // Turns a path relative to the fixture's Dir into a full path.
    std::string At(const std::string &Relative) const { return (Dir / Relative).string(); }
};

TEST_F(OutputFolders, MakesTheOutputFolderAndTheFoldersInIt)
{
    // The same call is made twice. The second must also succeed, so folders that already exist
    // count as made, and an empty relative part makes only the output folder.
    EXPECT_EQ(MakeOutputFolders(At("o1/o2/out"), "disc 1/side A").Text, "");
    EXPECT_TRUE(fs::is_directory(At("o1/o2/out/disc 1/side A")));
    EXPECT_EQ(MakeOutputFolders(At("o1/o2/out"), "disc 1/side A").Text, "") << "made already";
    EXPECT_EQ(MakeOutputFolders(At("o1/o2/out"), "").Text, "");

    // The output folder itself may be a link: the user named it.
    Mkdir("big-disk/out");
    // The output folder "out" is a link to big-disk/out, and "d" must appear under the link's
    // target.
    ASSERT_EQ(::symlink(At("big-disk/out").c_str(), At("out").c_str()), 0);
    EXPECT_EQ(MakeOutputFolders(At("out"), "d").Text, "");
    EXPECT_TRUE(fs::is_directory(At("big-disk/out/d")));
}

TEST_F(OutputFolders, NeverGoesThroughALinkInsideTheOutputFolder)
{
    Mkdir("out");
    Mkdir("elsewhere");
    // The link sits inside the output folder, on the way to disc1/side.
    ASSERT_EQ(::symlink(At("elsewhere").c_str(), At("out/disc1").c_str()), 0);
    const auto refusal
            = [](const TFolderRefusal &Refusal) { return Refusal.Folder + ": " + Refusal.Text; };
    // The refusal names the link's own path, and the check just below confirms nothing was made at
    // the link's target.
    EXPECT_EQ(refusal(MakeOutputFolders(At("out"), "disc1/side")),
              At("out/disc1")
                      + ": Output folder on the way is a symbolic link, not written through");
    EXPECT_FALSE(fs::exists(At("elsewhere/side")));

    // A regular file in the relative part, or as the output folder itself, gets the "exists and is
    // not a folder" text. A path below that file gets the system's error text instead.
    Put("out/file", "x");
    EXPECT_EQ(refusal(MakeOutputFolders(At("out"), "file/side")),
              At("out/file") + ": Cannot make the output folder: it exists and is not a folder");
    EXPECT_EQ(refusal(MakeOutputFolders(At("out/file"), "side")),
              At("out/file") + ": Cannot make the output folder: it exists and is not a folder");
    EXPECT_EQ(refusal(MakeOutputFolders(At("out/file/deeper"), "")),
              At("out/file/deeper") + ": Cannot make the output folder: Not a directory");
}

// Threads of a run make the same folders at once.
TEST_F(OutputFolders, TakesFoldersAnotherThreadMadeMeanwhile)
{
    // Each round uses a fresh output folder so that the four threads race on making the same
    // a/b/c/d chain. Every thread must report no error, so a folder another thread made first must
    // count as success.
    for (int round = 0; round < 20; ++round) {
        const std::string outputDir = At("out" + std::to_string(round));
        std::vector<std::string> errors(4);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < errors.size(); ++i)
            threads.emplace_back(
                    [&, i] { errors[i] = MakeOutputFolders(outputDir, "a/b/c/d").Text; });
        for (std::thread &t : threads)
            t.join();
        for (const std::string &error : errors)
            EXPECT_EQ(error, "");
        EXPECT_TRUE(fs::is_directory(outputDir + "/a/b/c/d"));
    }
}

} // namespace
