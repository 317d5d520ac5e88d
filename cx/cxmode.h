#pragma once

#include <cstdint>

// Processing mode of the CX expander. The stored values are the ones the
// processor has always taken; any other value means input copied to output.
enum class TCXMode : int32_t { CX20 = 1, CX15 = 2, FilterOnly = 3 };
