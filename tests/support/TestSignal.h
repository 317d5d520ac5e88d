// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/LittleEndian.h"

#include <cstdint>

namespace testkit {

// 16-bit stereo music-like test signal: two tones whose level swells and
// falls over about a second, different on each channel, so the expander
// works through its whole range.
Bytes Stereo16(uint32_t Frames, uint32_t SampleRate = 44100);

} // namespace testkit
