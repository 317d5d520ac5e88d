// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Why an output is refused under the output rule (open/OutputRule.h), also
// the window's "Cannot access: ". Each "...: " text is followed by the full
// path concerned.
inline constexpr char SCannotAccess[] = "Cannot access: ";
inline constexpr char SOutputExists[] = "Output exists, not overwritten (use --force): ";
inline constexpr char SOutputIsLink[]
        = "Output is a symbolic link, neither written through nor replaced: ";
// Why an output is refused, after "Cannot access: " and its name.
inline constexpr char SIsAnInput[] = "it is one of the inputs";
inline constexpr char SIsAnotherOutput[] = "another output of this run has that name";
