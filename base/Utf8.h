// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

// One step through text that is meant to be UTF-8 but, being a file name,
// may hold any bytes.
struct TUtf8Step
{
    char32_t CodePoint = 0; // the byte's own value when not Valid
    size_t Bytes = 1; // never 0: an invalid byte is a step of its own
    bool Valid = false;
};

// The step at Text[At] (At < Text.size()). A sequence is valid only in its
// shortest form, outside the surrogates and up to U+10FFFF; otherwise its
// first byte is one invalid step and the next step starts after it.
TUtf8Step Utf8StepAt(std::string_view Text, size_t At);
