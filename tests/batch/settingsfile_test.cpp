// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/SettingsFile.h"

#include "BatchMaterial.h"
#include "cx/ReferenceLevel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace testkit;

struct TExpectedLine
{
    int LineNumber;
    std::string Input;
    TCXMode Mode;
    double LevelDb;
};

// The count is checked with ASSERT so the loop never indexes past Lines(). SCOPED_TRACE names the
// entry that differs. LevelDb is compared exactly, so each expected level must be the value the
// parser itself produces.
void ExpectLines(const TSettingsFile &Settings, const std::vector<TExpectedLine> &Expected)
{
    ASSERT_EQ(Settings.Lines().size(), Expected.size());
    for (size_t i = 0; i < Expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Settings.Lines()[i].LineNumber, Expected[i].LineNumber);
        EXPECT_EQ(Settings.Lines()[i].Input, Expected[i].Input);
        EXPECT_EQ(Settings.Lines()[i].Mode, Expected[i].Mode);
        EXPECT_EQ(Settings.Lines()[i].LevelDb, Expected[i].LevelDb);
    }
}

TEST(SettingsFile, ReadsLinesCommentsAndQuotedNames)
{
    // One text that covers many cases: a byte-order mark before a comment, blank and
    // whitespace-only lines, spaces around fields, a comment after the level, a CRLF ending, and a
    // comma inside quotes. It also has a quoted name over two lines with doubled quotes, a '#'
    // inside an unquoted name, an indented comment, quoted outer spaces that are kept, "+0.0", and
    // a last line with no newline.
    const std::string text = "\xEF\xBB\xBF# archive of 2024\n"
                             "\n"
                             "disc1/side1.wav, cx20, -8.5\n"
                             "   disc1/side2.wav ,cx15,-10   # a comment after the level\r\n"
                             "\t\n"
                             "\"disc2/side A, take 2.flac\", cx20, -11.2\n"
                             "\"two\n"
                             "lines \"\"quoted\"\".wav\", cx20, 0\n"
                             "side#3.wav, cx20, -20.0\n"
                             "  # indented comment\n"
                             "\" outer spaces \",cx15,+0.0\n"
                             "/abs/x.wav, cx20, -0.1";
    TSettingsFile settings;
    TSettingsProblem error;
    // The arguments are the text, the name used in messages, and the folder that relative inputs
    // are taken from.
    ASSERT_TRUE(settings.Parse(text, "s.txt", "", error)) << error.Text();
    ExpectLines(settings,
                {
                        {3, "disc1/side1.wav", TCXMode::CX20, -8.5},
                        {4, "disc1/side2.wav", TCXMode::CX15, -10.0},
                        {6, "disc2/side A, take 2.flac", TCXMode::CX20, -11.2},
                        {7, "two\nlines \"quoted\".wav", TCXMode::CX20, 0.0},
                        {9, "side#3.wav", TCXMode::CX20, -20.0},
                        {11, " outer spaces ", TCXMode::CX15, 0.0},
                        {12, "/abs/x.wav", TCXMode::CX20, -0.1},
                });
    // Relative inputs are taken from the folder given; absolute ones stay.
    ASSERT_TRUE(settings.Parse(text, "s.txt", "/archive/", error)) << error.Text();
    // Reparsing with "/archive/" turns "disc1/side1.wav" into "/archive/disc1/side1.wav". Index 6
    // is the absolute "/abs/x.wav", which is left as it is. The same indices as the first parse
    // show that Lines() was replaced rather than added to.
    EXPECT_EQ(settings.Lines()[0].Path, "/archive/disc1/side1.wav");
    EXPECT_EQ(settings.Lines()[6].Path, "/abs/x.wav");

    // A text of only comments and blank lines is not an error; it parses to no entries.
    ASSERT_TRUE(settings.Parse("# nothing but a comment\n\n", "s.txt", "", error));
    EXPECT_TRUE(settings.Lines().empty());
}

TEST(SettingsFile, NamesTheLineOfEachMistake)
{
    struct Case
    {
        std::string Text, Error;
    };
    const std::string level
            = "the level must be a number of dB from -20.0 to 0.0 in steps of 0.1, not ";
    // Each message is the line number, a colon and the reason. An unquoted comma splits a name
    // into four fields. A '#' after the mode turns the rest into a comment and leaves two fields.
    // A level needs digits on both sides of any point and at most one decimal, within -20.0..0.0,
    // so "-8.", ".5", "-8.55", exponents, nan and hex all fail. The mode is case-sensitive.
    // Duplicates are found by spelling ("./a.wav", "sub/../a.wav") and reported on the later line.
    const Case cases[] = {
            {"a.wav, cx20\n",
             "1: expected INPUT, MODE, LEVEL (three fields separated by commas; a "
             "name that holds a comma goes in quotes)"},
            {"# c\n\nside A, take 2.wav, cx20, -8.5\n",
             "3: expected INPUT, MODE, LEVEL (three fields separated by commas; a name that holds "
             "a comma goes in quotes)"},
            {"a.wav, cx20, -8.5, extra\n",
             "1: expected INPUT, MODE, LEVEL (three fields separated "
             "by commas; a name that holds a comma goes in quotes)"},
            {", cx20, -8.5\n", "1: no input named"},
            {"\"\", cx20, -8.5\n", "1: no input named"},
            {"a.wav, CX20, -8.5\n", "1: the mode must be cx20 or cx15, not \"CX20\""},
            {"a.wav, cx10, -8.5\n", "1: the mode must be cx20 or cx15, not \"cx10\""},
            {"a.wav, cx20 # note, -8.5\n",
             "1: expected INPUT, MODE, LEVEL (three fields separated "
             "by commas; a name that holds a comma goes in quotes)"},
            {"a.wav, cx20, -8.55\n", "1: " + level + "\"-8.55\""},
            {"a.wav, cx20, -20.1\n", "1: " + level + "\"-20.1\""},
            {"a.wav, cx20, 0.1\n", "1: " + level + "\"0.1\""},
            {"a.wav, cx20, -8.\n", "1: " + level + "\"-8.\""},
            {"a.wav, cx20, .5\n", "1: " + level + "\".5\""},
            {"a.wav, cx20, -1e1\n", "1: " + level + "\"-1e1\""},
            {"a.wav, cx20, nan\n", "1: " + level + "\"nan\""},
            {"a.wav, cx20, -0x1p3\n", "1: " + level + "\"-0x1p3\""},
            {"a.wav, cx20, -8,5\n",
             "1: expected INPUT, MODE, LEVEL (three fields separated by "
             "commas; a name that holds a comma goes in quotes)"},
            {"a.wav, cx20,\n", "1: " + level + "\"\""},
            {"\"a.wav, cx20, -8.5\n", "1: a quote is not closed"},
            {"\"a\"b.wav, cx20, -8.5\n", "1: text after a closing quote"},
            {"\"multi\nline\".wav, cx20, -8.5\nb.wav, cx20, x\n", "1: text after a closing quote"},
            {"\"multi\nline.wav\", cx20, -8.5\nb.wav, cx20, x\n", "3: " + level + "\"x\""},
            {"a.wav, cx20, -8.5\n./a.wav, cx15, -9\n", "2: names the same input as line 1"},
            {"a.wav, cx20, -8.5\nsub/../a.wav, cx15, -9\n", "2: names the same input as line 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text);
        TSettingsFile settings;
        TSettingsProblem error;
        // The control byte in the file name comes back escaped as "\x01" in the message. After a
        // failed parse Lines() is empty, so no partial result is kept.
        EXPECT_FALSE(settings.Parse(c.Text, "disc\x01.txt", "", error));
        EXPECT_EQ(error.Text(), "disc\\x01.txt:" + c.Error);
        EXPECT_TRUE(settings.Lines().empty());
    }
}

// What the calibration prints is what the settings read back.
TEST(FormatSettingsLine, ReadsBackAsWritten)
{
    struct Case
    {
        std::string Input;
        TCXMode Mode;
        double LevelDb;
        std::string Line;
    };
    // The level is printed on the 0.1 dB grid with one decimal, so -8.26 gives -8.3, -10 gives
    // -10.0, and -0.04 gives 0.0, not -0.0. A name is quoted when it holds a comma, a quote, a
    // newline, a leading '#' or a leading space, and inner quotes are doubled. A '#' in mid-name
    // and a 0xFF byte stay unquoted.
    const Case cases[] = {
            {"disc1/side1.wav", TCXMode::CX20, -8.5, "disc1/side1.wav, cx20, -8.5\n"},
            {"a.flac", TCXMode::CX15, -10.0, "a.flac, cx15, -10.0\n"},
            {"b.wav", TCXMode::CX20, -8.26, "b.wav, cx20, -8.3\n"}, // on the grid
            {"c.wav", TCXMode::CX20, -0.04, "c.wav, cx20, 0.0\n"},
            {"side A, take 2.wav", TCXMode::CX20, -11.2, "\"side A, take 2.wav\", cx20, -11.2\n"},
            {"say \"hi\".wav", TCXMode::CX20, -1.0, "\"say \"\"hi\"\".wav\", cx20, -1.0\n"},
            {"#1.wav", TCXMode::CX20, -1.0, "\"#1.wav\", cx20, -1.0\n"},
            {" lead.wav", TCXMode::CX20, -1.0, "\" lead.wav\", cx20, -1.0\n"},
            {"two\nlines.wav", TCXMode::CX20, -1.0, "\"two\nlines.wav\", cx20, -1.0\n"},
            {"mid#hash \xFF.wav", TCXMode::CX20, -20.0, "mid#hash \xFF.wav, cx20, -20.0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Input);
        const std::string line = FormatSettingsLine(c.Input, c.Mode, c.LevelDb);
        EXPECT_EQ(line, c.Line);
        TSettingsFile settings;
        TSettingsProblem error;
        ASSERT_TRUE(settings.Parse("# made by cxdecode\n" + line, "s.txt", "", error))
                << error.Text();
        ExpectLines(settings, {{2, c.Input, c.Mode, ReferenceLevel::OnGrid(c.LevelDb)}});
    }
}

class SettingsMatch : public BatchTest
{
protected:
    // The absolute path of Relative under the fixture's folder.
    std::string At(const std::string &Relative) const { return (Dir / Relative).string(); }
};

TEST_F(SettingsMatch, MatchesInputsByFileOrElseByPath)
{
    PutSound("archive/disc1/side1.wav", ".wav");
    PutSound("archive/disc1/side2.wav", ".wav");
    PutSound("archive/other.wav", ".wav");
    // A hard link makes hard.wav and other.wav two names for one file.
    ASSERT_EQ(::link(At("archive/other.wav").c_str(), At("archive/hard.wav").c_str()), 0);
    const std::string path = Put("archive/settings/cx.txt",
                                 "../disc1/side1.wav, cx20, -8.5\n"
                                 "# a line for a file that is gone\n"
                                 "../gone.wav, cx15, -12.0\n"
                                 "../hard.wav, cx20, -3.0\n"
                                 "../disc9/missing.wav, cx20, -1.0\n");
    TSettingsFile settings;
    TSettingsProblem error;
    ASSERT_TRUE(settings.Read(path, error)) << error.Text();
    // Relative names are joined to the settings file's own folder, and the "../" is kept in Path
    // as written.
    EXPECT_EQ(settings.Lines()[0].Path, At("archive/settings/../disc1/side1.wav"));

    const TSettingsMatch match = settings.Match({
            At("archive/./disc1//side1.wav"), // the same file, spelt otherwise
            At("archive/disc1/side2.wav"), // no line: the command's settings
            At("archive/other.wav"), // named by its other name
            At("archive/x/../gone.wav"), // neither exists: the spelling decides
    });
    EXPECT_EQ(match.LineOf, (std::vector<std::optional<size_t>> {0, std::nullopt, 2, 1}));
    ASSERT_EQ(match.Unused.size(), 1u);
    EXPECT_EQ(match.Unused[0].Text(),
              path + ":5: names no input of this run: ../disc9/missing.wav");
}

// From a pipe (`--settings <(...)`), relative inputs are the current folder's.
TEST_F(SettingsMatch, ReadsFromAPipeWithInputsFromTheCurrentFolder)
{
    // Opening a FIFO blocks until both ends are open, so the writer must run on another thread
    // while Read waits. The thread is joined before any ASSERT can return, because destroying a
    // joinable std::thread ends the process.
    const std::string fifo = At("settings.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        const std::string text = "disc1/side1.wav, cx20, -8.5\n";
        EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
        ::close(fd);
    });
    TSettingsFile settings;
    TSettingsProblem error;
    const bool read = settings.Read(fifo, error);
    writer.join();
    ASSERT_TRUE(read) << error.Text();
    // With no folder to take them from, relative names stay as written.
    EXPECT_EQ(settings.Lines()[0].Path, "disc1/side1.wav");
}

TEST_F(SettingsMatch, SaysWhyAFileCannotBeRead)
{
    TSettingsFile settings;
    TSettingsProblem error;
    EXPECT_FALSE(settings.Read(At("missing.txt"), error));
    // Text() joins Where and What with ": ". A missing file gives the system's error text.
    EXPECT_EQ(error.Text(),
              At("missing.txt") + ": Cannot read the settings: No such file or directory");
    EXPECT_FALSE(settings.Read(Mkdir("folder"), error));
    // A folder gets its own message instead of a read error.
    EXPECT_EQ(error.Text(), At("folder") + ": Cannot read the settings: it is a folder");
    const std::string bad = Put("bad.txt", "a.wav, cx20, -8.5\nb.wav, cx21, -8.5\n");
    EXPECT_FALSE(settings.Read(bad, error));
    // For a parse error, Where holds the path and line number, and What holds only the reason.
    EXPECT_EQ(error.Where, bad + ":2");
    EXPECT_EQ(error.What, "the mode must be cx20 or cx15, not \"cx21\"");
}

TEST(NormalisedPath, ResolvesThePathBySpelling)
{
    // "." and empty parts are dropped, and ".." removes the part before it, from the spelling
    // alone. At the root ".." stays at "/", and a trailing slash is dropped except on "/" itself.
    EXPECT_EQ(NormalisedPath("/a/./b//c/../d"), "/a/b/d");
    EXPECT_EQ(NormalisedPath("/../x"), "/x");
    EXPECT_EQ(NormalisedPath("/"), "/");
    EXPECT_EQ(NormalisedPath("/a/b/"), "/a/b");
    const std::string cwd = std::filesystem::current_path().string();
    // A relative path is first put under the current folder.
    EXPECT_EQ(NormalisedPath("x/../y.wav"), cwd + "/y.wav");
}

} // namespace
