// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/BatchStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Seconds are rounded up, shown as M:SS below an hour and H:MM:SS from there on. For example,
// 3599.5 rounds up to 3600 and so gains the hour field. Negative and NaN inputs show 0:00.
TEST(ClockText, RoundsUpToWholeSecondsAndAddsHoursWhenThereAreAny)
{
    struct Case
    {
        double Seconds;
        const char *Text;
    };
    const Case cases[] = {
            {0.0, "0:00"},         {0.2, "0:01"},     {59.0, "0:59"},         {59.01, "1:00"},
            {61.0, "1:01"},        {3599.0, "59:59"}, {3599.5, "1:00:00"},    {3600.0, "1:00:00"},
            {36061.0, "10:01:01"}, {-3.0, "0:00"},    {std::nan(""), "0:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Seconds);
        EXPECT_EQ(ClockText(c.Seconds), c.Text);
    }
}

TEST(BatchProgressText, ShowsTheTimeLeftOnceItCanBeEstimated)
{
    struct Case
    {
        const char *What;
        TBatchProgress Progress;
        const char *Text;
    };
    // The cases fill in files done, files in all, frames done, frames in all, and seconds elapsed.
    // No estimate appears before 2 s have passed, with no frame done, or with the total unknown.
    // "A tenth in 2 s": 900 frames left at 100 frames per 2 s gives 18 s, shown as 0:18.
    const Case cases[] = {
            {"at the start", {0, 12, 0, 1000, 0.0}, "0 of 12 done"},
            {"too early to tell", {0, 12, 100, 1000, 1.9}, "0 of 12 done"},
            {"a tenth in 2 s", {1, 12, 100, 1000, 2.0}, "1 of 12 done, 0:18 left"},
            {"half in an hour", {6, 12, 500, 1000, 3600.0}, "6 of 12 done, 1:00:00 left"},
            {"no frame done yet", {0, 3, 0, 1000, 30.0}, "0 of 3 done"},
            {"total not known", {2, 3, 100, 0, 30.0}, "2 of 3 done"},
            {"more done than the heads said", {2, 3, 1200, 1000, 30.0}, "2 of 3 done, 0:00 left"},
            {"all done", {3, 3, 1000, 1000, 30.0}, "3 of 3 done, 0:00 left"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(BatchProgressText(c.Progress), c.Text);
    }
    // The same 18 s comes out of SecondsLeft directly, and a NaN elapsed time gives no estimate at
    // all.
    EXPECT_EQ(SecondsLeft({0, 12, 100, 1000, 2.0}), 18.0);
    EXPECT_EQ(SecondsLeft({0, 12, 100, 1000, std::nan("")}), std::nullopt);
}

// Two sides of two discs must not look the same on the status line.
TEST(CommonFolder, IsTheDeepestFolderAllPathsShare)
{
    struct Case
    {
        const char *What;
        std::vector<std::string> Paths;
        std::string Common;
        std::vector<std::string> Shown;
    };
    // CommonFolder matches whole path components, not letters, after folding "./" and doubled
    // slashes. An absolute path and a relative path share nothing, and "/" can be the common
    // folder. For a lone file, the common folder is its own folder.
    const Case cases[] = {
            {"two discs",
             {"cap/disc1/side1.wav", "cap/disc2/side1.wav"},
             "cap",
             {"disc1/side1.wav", "disc2/side1.wav"}},
            {"one file", {"cap/disc1/side1.wav"}, "cap/disc1", {"side1.wav"}},
            {"one folder", {"a/x.wav", "a/y.wav"}, "a", {"x.wav", "y.wav"}},
            {"the current folder", {"a.wav", "b.wav"}, "", {"a.wav", "b.wav"}},
            {"a file above the rest", {"cap/a.wav", "cap/d/b.wav"}, "cap", {"a.wav", "d/b.wav"}},
            {"names, not letters",
             {"cap1/a.wav", "cap10/a.wav"},
             "",
             {"cap1/a.wav", "cap10/a.wav"}},
            {"spelling aside",
             {"./cap//d1/a.wav", "cap/d2/b.wav"},
             "cap",
             {"d1/a.wav", "d2/b.wav"}},
            {"absolute", {"/srv/cap/a.wav", "/srv/cap/b/c.wav"}, "/srv/cap", {"a.wav", "b/c.wav"}},
            {"only the root", {"/a.wav", "/b/c.wav"}, "/", {"a.wav", "b/c.wav"}},
            {"absolute and relative", {"/x/a.wav", "x/a.wav"}, "", {"/x/a.wav", "x/a.wav"}},
            {"no paths", {}, "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const std::string common = CommonFolder(c.Paths);
        EXPECT_EQ(common, c.Common);
        std::vector<std::string> shown;
        for (const std::string &path : c.Paths)
            shown.push_back(ShownPath(path, common));
        EXPECT_EQ(shown, c.Shown);
    }
    // A path outside the common folder comes back unchanged, and so does a path equal to the
    // common folder itself.
    EXPECT_EQ(ShownPath("elsewhere/a.wav", "cap"), "elsewhere/a.wav");
    EXPECT_EQ(ShownPath("cap", "cap"), "cap");
}

} // namespace
