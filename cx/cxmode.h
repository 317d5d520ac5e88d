// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Processing mode of the CX processor. The numbers are the ones the window and
// the job store (1 and 2 from the mode group); any other stored value means
// the input is copied through unchanged.
enum class TCXMode : int32_t {
    Copy = 0, // the input copied through unchanged
    CX20 = 1, // vinyl discs: full expander, 100 Hz lead-lag corner
    CX15 = 2, // LaserDisc soundtracks: full expander, 500 Hz corner
    FilterOnly = 3, // the lead-lag filters alone
};

// The names the command-line tools take and write for the modes a user
// chooses: "cx20", "cx15" ("copy" and "filter-only" are never taken).
inline const char *CXModeName(TCXMode Mode)
{
    switch (Mode) {
    case TCXMode::CX20:
        return "cx20";
    case TCXMode::CX15:
        return "cx15";
    case TCXMode::Copy:
        return "copy";
    case TCXMode::FilterOnly:
        break;
    }
    return "filter-only";
}

inline std::optional<TCXMode> CXModeFromName(std::string_view Name)
{
    if (Name == "cx20")
        return TCXMode::CX20;
    if (Name == "cx15")
        return TCXMode::CX15;
    return std::nullopt;
}
