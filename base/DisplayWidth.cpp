// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/DisplayWidth.h"

#include "base/DisplayWidthTables.h"
#include "base/Utf8.h"

#include <algorithm>
#include <iterator>

namespace {

// Binary search that relies on Ranges being sorted by First and not overlapping: upper_bound finds
// the first range starting past CodePoint, so only the range just before it can hold CodePoint.
// With ranges 0x300..0x36F and 0x483..0x489, 0x301 lands before the second, and 0x301 <= 0x36F
// gives true.
template<size_t N> bool InRanges(const TCodeRange (&Ranges)[N], char32_t CodePoint)
{
    const auto after = std::upper_bound(
            std::begin(Ranges), std::end(Ranges), CodePoint,
            [](char32_t Code, const TCodeRange &Range) { return Code < Range.First; });
    return after != std::begin(Ranges) && CodePoint <= std::prev(after)->Last;
}

constexpr size_t QuotedControlWidth = 4; // "\xHH"

size_t StepWidth(const TUtf8Step &Step)
{
    if (!Step.Valid)
        return 1;
    // The control check comes before the tables so that a control byte is counted as the four
    // columns of its quoted form, not by its table width.
    if (Step.CodePoint < 0x20 || Step.CodePoint == 0x7F)
        return QuotedControlWidth;
    return CodePointWidth(Step.CodePoint);
}

} // namespace

size_t CodePointWidth(char32_t CodePoint)
{
    if (InRanges(ZeroWidthRanges, CodePoint))
        return 0;
    if (InRanges(DoubleWidthRanges, CodePoint))
        return 2;
    return 1;
}

size_t DisplayWidth(std::string_view Text)
{
    size_t columns = 0;
    for (size_t at = 0; at < Text.size();) {
        const TUtf8Step step = Utf8StepAt(Text, at);
        columns += StepWidth(step);
        at += step.Bytes;
    }
    return columns;
}

std::string_view CutToWidth(std::string_view Text, size_t Columns)
{
    size_t columns = 0;
    size_t at = 0;
    while (at < Text.size()) {
        const TUtf8Step step = Utf8StepAt(Text, at);
        columns += StepWidth(step);
        // The loop stops before the step that would pass Columns, so the cut falls between steps;
        // a zero-width mark adds nothing and is kept after its character. With Columns 3, "ab"
        // followed by a wide character counts 1, 2, then 4, so only "ab" is returned.
        if (columns > Columns)
            break;
        at += step.Bytes;
    }
    return Text.substr(0, at);
}
