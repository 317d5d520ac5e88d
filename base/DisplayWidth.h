// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

// Columns text takes on a terminal, for lines that must fit its width (a
// status line redrawn in place cannot wrap). The text is meant to hold names
// already passed through QuoteName; each piece counts as it is then shown:
// - a valid UTF-8 character: 2 when East Asian Wide or Fullwidth, 0 for a
//   combining mark, format character or Hangul medial or final jamo, else 1;
// - a byte that is not part of valid UTF-8 (QuoteName leaves those): 1, the
//   replacement character a terminal shows for it;
// - a control byte (below 0x20, and 0x7F): 4, the "\xHH" QuoteName makes.
// The tables follow scripts/make-width-tables.py.

// Columns of one code point of valid UTF-8.
size_t CodePointWidth(char32_t CodePoint);

size_t DisplayWidth(std::string_view Text);

// The longest start of Text that fits in Columns. It never ends inside a
// UTF-8 sequence, and a combining mark stays with the character before it.
std::string_view CutToWidth(std::string_view Text, size_t Columns);
