#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes base/DisplayWidthTables.h from Python's unicodedata: the code points
a terminal shows in no column (combining and format characters, Hangul vowel
and final jamo) and in two (East Asian Wide and Fullwidth, and the planes of
CJK ideographs kept for them). Run it from the repository after a Python
update to follow a newer Unicode version."""
import unicodedata


def ranges(test):
    out, start = [], None
    for cp in range(0x110000):
        if test(cp):
            if start is None:
                start = cp
        elif start is not None:
            out.append((start, cp - 1))
            start = None
    if start is not None:
        out.append((start, 0x10FFFF))
    return out


def zero(cp):
    if cp == 0x00AD:  # soft hyphen: shown as a hyphen by terminals
        return False
    if 0x1160 <= cp <= 0x11FF:
        return True
    return unicodedata.category(chr(cp)) in ("Mn", "Me", "Cf")


def wide(cp):
    if 0x20000 <= cp <= 0x2FFFD or 0x30000 <= cp <= 0x3FFFD:
        return True
    char = chr(cp)
    # unicodedata calls unassigned code points wide.
    return unicodedata.category(char) != "Cn" and unicodedata.east_asian_width(char) in ("W", "F")


def table(name, rows):
    lines = [f"inline constexpr TCodeRange {name}[] = {{"]
    cells = [f"{{0x{first:05X}, 0x{last:05X}}}," for first, last in rows]
    for at in range(0, len(cells), 4):
        lines.append("        " + " ".join(cells[at:at + 4]))
    lines.append("};")
    return "\n".join(lines)


print(f"""#pragma once

// Made by scripts/make-width-tables.py from Unicode {unicodedata.unidata_version}; do not edit.
// clang-format off

struct TCodeRange
{{
    char32_t First, Last;
}};

// Shown in no column: combining marks, format characters, Hangul medial and
// final jamo.
{table("ZeroWidthRanges", ranges(zero))}

// Shown in two columns: East Asian Wide and Fullwidth.
{table("DoubleWidthRanges", ranges(wide))}
// clang-format on""")
