// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/QuoteName.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at Text[At] (RFC 3629: no
// overlong forms, no surrogates, nothing beyond U+10FFFF), or 0. Code gets
// its code point.
size_t Utf8Length(const std::string &Text, size_t At, uint32_t &Code)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(Text[i]); };
    const unsigned char lead = byte(At);
    size_t length = 0;
    uint32_t low = 0; // the smallest code point of that length
    if (lead < 0x80) {
        Code = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        low = 0x80;
        Code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = 0x800;
        Code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = 0x10000;
        Code = lead & 0x07u;
    } else {
        return 0;
    }
    if (At + length > Text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(At + i) & 0xC0) != 0x80)
            return 0;
        Code = Code << 6 | (byte(At + i) & 0x3Fu);
    }
    if (Code < low || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
        return 0;
    return length;
}

void Escape(std::string &Quoted, unsigned char Byte)
{
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", Byte);
    Quoted += escaped;
}

} // namespace

std::string QuoteName(const std::string &Name)
{
    std::string quoted;
    quoted.reserve(Name.size());
    for (size_t at = 0; at < Name.size();) {
        uint32_t code = 0;
        const size_t length = Utf8Length(Name, at, code);
        // C1 controls (U+0080..U+009F) act like C0 ones on many terminals
        // (U+009B is CSI); a byte that is no UTF-8 may be taken as one, too.
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        if (length == 0) {
            Escape(quoted, static_cast<unsigned char>(Name[at]));
            ++at;
        } else if (control) {
            for (size_t i = 0; i < length; ++i)
                Escape(quoted, static_cast<unsigned char>(Name[at + i]));
            at += length;
        } else {
            quoted.append(Name, at, length);
            at += length;
        }
    }
    return quoted;
}
