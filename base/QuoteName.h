// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Name with every control character written as \xHH, byte by byte, so that a
// file name in a message cannot split a line or send escape sequences to a
// terminal: C0 controls (below 0x20), DEL (0x7F), C1 controls (U+0080 to
// U+009F, whose UTF-8 bytes are written so), and every byte that is not part
// of well-formed UTF-8 (a raw 0x9B is CSI to some terminals). Other UTF-8
// (accents, CJK) stays as it is. Every file name the tools print goes
// through here.
std::string QuoteName(const std::string &Name);
