// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Utf8.h"

TUtf8Step Utf8StepAt(std::string_view Text, size_t At)
{
    const auto byte = [&](size_t I) { return static_cast<unsigned char>(Text[I]); };
    const unsigned char lead = byte(At);
    TUtf8Step step;
    step.CodePoint = lead;
    if (lead < 0x80) {
        step.Valid = true;
        return step;
    }
    size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        // Each lead range gives the sequence length, the payload bits of the lead byte, and the
        // least code point that length may carry; C0 and C1 are left out because they could only
        // spell code points below 0x80.
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return step; // a continuation byte, C0, C1 or F5..FF
    }
    // A sequence cut off by the end of Text leaves an invalid one-byte step.
    if (Text.size() - At < length)
        return step;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(At + i);
        if ((next & 0xC0) != 0x80)
            return step;
        code = (code << 6) | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, and is refused as overlong.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return step;
    // Only here does Bytes leave 1, so each failed return lets the caller go on at the next byte.
    step.CodePoint = code;
    step.Bytes = length;
    step.Valid = true;
    return step;
}
