// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Texts only the window shows; those it shares with the tools are where
// their rule lives (open/AcceptanceTexts.h, open/OutputRuleTexts.h,
// decode/JobTexts.h).
inline constexpr char SWorking[] = "Working";
inline constexpr char SNoFileSelected[] = "no file selected";
// %s takes the file-name part of the chosen output.
inline constexpr char SConfirmOverwrite[] = "OK to overwrite %s ?";
