// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <charconv>
#include <string>

// Value with Decimals digits after the point, whatever the locale says
// ("-8.5", never "-8,5"); a zero that rounds from below is written "0.0",
// not "-0.0".
inline std::string FixedText(double Value, int Decimals)
{
    char text[400];
    const auto result
            = std::to_chars(text, text + sizeof text, Value, std::chars_format::fixed, Decimals);
    std::string fixed(text, result.ptr);
    if (fixed.front() == '-' && fixed.find_first_not_of("-0.") == std::string::npos)
        fixed.erase(0, 1);
    return fixed;
}
