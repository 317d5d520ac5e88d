// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/DisplayWidth.h"
#include "base/QuoteName.h"
#include "base/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// For a valid sequence Utf8StepAt gives the code point and its byte length. For any invalid one it
// gives the lead byte itself as CodePoint, a length of 1 and Valid false, so the caller resumes at
// the very next byte. This holds whether the sequence is overlong, a surrogate, above U+10FFFF,
// cut, or broken by ASCII.
TEST(Utf8StepAt, TakesShortestFormsOnlyAndStepsOverEachBadByte)
{
    struct Case
    {
        const char *What;
        std::string Text;
        char32_t CodePoint;
        size_t Bytes;
        bool Valid;
    };
    const Case cases[] = {
            {"ASCII", "A", U'A', 1, true},
            {"two bytes", "\xC3\xA9", U'\u00E9', 2, true},
            {"three bytes", "\xE2\x82\xAC", U'\u20AC', 3, true},
            {"four bytes", "\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
            {"highest code point", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
            {"continuation byte alone", "\x80", 0x80, 1, false},
            {"overlong slash", "\xC0\xAF", 0xC0, 1, false},
            {"overlong three-byte", "\xE0\x80\xAF", 0xE0, 1, false},
            {"surrogate", "\xED\xA0\x80", 0xED, 1, false},
            {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0xF4, 1, false},
            {"F5 lead", "\xF5\x80\x80\x80", 0xF5, 1, false},
            {"cut at the end", "\xE2\x82", 0xE2, 1, false},
            {"broken by ASCII",
             "\xC3"
             "A",
             0xC3, 1, false},
            {"Latin-1 byte", "\xE4", 0xE4, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const TUtf8Step step = Utf8StepAt(c.Text, 0);
        EXPECT_EQ(step.CodePoint, c.CodePoint);
        EXPECT_EQ(step.Bytes, c.Bytes);
        EXPECT_EQ(step.Valid, c.Valid);
    }
}

// Widths follow what a terminal shows. Wide characters (CJK, Hangul syllables, initial jamo,
// fullwidth forms, emoji) take 2 columns, and combining marks, medial jamo and zero-width spaces
// take 0. Each invalid byte takes 1, and a control byte takes as many columns as QuoteName's
// escape of it.
TEST(DisplayWidth, CountsColumnsAsATerminalShowsThem)
{
    struct Case
    {
        const char *What;
        std::string Text;
        size_t Columns;
    };
    // Worked sums: "Gr\xC3\xBC\xC3\x9Fe" is 7 bytes but 5 columns; "a\x01b" is 1+4+1 = 6; the cut
    // "\xE6\x97" counts its two bytes as one column each.
    const Case cases[] = {
            {"empty", "", 0},
            {"ASCII", "side1.wav", 9},
            {"German",
             "Gr\xC3\xBC\xC3\x9F"
             "e",
             5},
            {"CJK ideographs", "\xE6\x97\xA5\xE6\x9C\xAC", 4},
            {"Hangul syllable", "\xED\x95\x9C", 2},
            {"Hangul jamo: initial wide, medial none", "\xE1\x84\x80\xE1\x85\xA1", 2},
            {"fullwidth letter", "\xEF\xBC\xA1", 2},
            {"emoji", "\xF0\x9F\x98\x80", 2},
            {"e with a combining acute", "e\xCC\x81", 1},
            {"zero width space",
             "a\xE2\x80\x8B"
             "b",
             2},
            {"invalid bytes: one replacement each", "a\xFF\xFE", 3},
            {"cut sequence: each byte on its own", "\xE6\x97", 2},
            {"control byte: as QuoteName shows it",
             "a\x01"
             "b",
             6},
            {"delete", "\x7F", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(DisplayWidth(c.Text), c.Columns);
    }
    // A control byte counts what its quoting takes.
    EXPECT_EQ(DisplayWidth("a\x1B"), DisplayWidth(QuoteName("a\x1B")));
}

// CutToWidth returns the longest prefix of whole characters whose width fits. With 3 columns,
// three 2-column ideographs keep one, because two would need 4. "a\x01b" keeps only "a", because
// the control byte would bring the width to 5.
TEST(CutToWidth, KeepsWholeCharactersThatFit)
{
    struct Case
    {
        const char *What;
        std::string Text;
        size_t Columns;
        std::string Kept;
    };
    const Case cases[] = {
            {"fits", "abc", 10, "abc"},
            {"nothing fits", "abc", 0, ""},
            {"two-byte letter kept whole",
             "Gr\xC3\xBC\xC3\x9F"
             "e",
             3, "Gr\xC3\xBC"},
            {"no half of a wide character", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 3,
             "\xE6\x97\xA5"},
            {"two wide characters", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 4,
             "\xE6\x97\xA5\xE6\x9C\xAC"},
            {"combining mark stays with its letter", "e\xCC\x81x", 1, "e\xCC\x81"},
            {"invalid byte is one column",
             "a\xFF"
             "b",
             2, "a\xFF"},
            {"control byte takes four",
             "a\x01"
             "b",
             3, "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(CutToWidth(c.Text, c.Columns), c.Kept);
    }
}

// A status line cut at every width: a German name must never end in half a
// letter, and the cut takes all that fits.
TEST(CutToWidth, NeverEndsInsideASequenceAtAnyWidth)
{
    // The name mixes one-, two- and three-byte sequences, wide ideographs and a combining acute.
    // That gives the cut many places where it could land inside a sequence.
    const std::string name = "Schallplatten/Gr\xC3\xBC\xC3\x9F"
                             "e aus K\xC3\xB6ln \xE2\x80\x93 Seite \xC3\x84 "
                             "(\xE6\x97\xA5\xE6\x9C\xAC\xE7\x9B\xA4)_e\xCC\x81.wav";
    const size_t full = DisplayWidth(name);
    // Going one column past the full width also checks the case where the whole name fits.
    for (size_t columns = 0; columns <= full + 1; ++columns) {
        SCOPED_TRACE(columns);
        const std::string_view cut = CutToWidth(name, columns);
        ASSERT_EQ(name.compare(0, cut.size(), cut), 0);
        // Walking the cut with Utf8StepAt and requiring Valid at every step shows that no sequence
        // was split.
        for (size_t at = 0; at < cut.size();) { // valid UTF-8 throughout
            const TUtf8Step step = Utf8StepAt(cut, at);
            ASSERT_TRUE(step.Valid) << "at byte " << at;
            at += step.Bytes;
        }
        EXPECT_LE(DisplayWidth(cut), columns);
        // The cut must take everything that fits: one more character must overflow. As a result, a
        // zero-width combining mark after the last kept letter has to be kept as well, or this
        // check fails.
        if (cut.size() < name.size()) {
            const TUtf8Step next = Utf8StepAt(name, cut.size());
            EXPECT_GT(DisplayWidth(name.substr(0, cut.size() + next.Bytes)), columns)
                    << "more would fit";
        }
    }
}

} // namespace
