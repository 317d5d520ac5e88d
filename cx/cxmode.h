#pragma once

#include <cstdint>

// Processing mode of the CX processor. The numbers are the ones the window and
// the job have always stored; any other stored value means the input is
// copied through unchanged.
enum class TCXMode : int32_t {
    Copy = 0, // the input copied through unchanged
    CX20 = 1, // vinyl discs: full expander, 100 Hz lead-lag corner
    CX15 = 2, // LaserDisc soundtracks: full expander, 500 Hz corner
    FilterOnly = 3, // the lead-lag filters alone
};
