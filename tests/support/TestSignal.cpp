// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestSignal.h"

#include <cmath>
#include <numbers>

namespace testkit {

// The envelope runs between 0.02 and 0.42 at 0.9 Hz, so the peak is about 0.42 × 32767 ≈ 13762 and
// never reaches full scale.
Bytes Stereo16(uint32_t Frames, uint32_t SampleRate)
{
    // Written in place: minutes of signal stay quick in a Debug build.
    Bytes out(size_t(Frames) * 4);
    uint8_t *frame = out.data();
    for (uint32_t i = 0; i < Frames; ++i, frame += 4) {
        const double t = double(i) / SampleRate;
        const double env = 0.02 + 0.4 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.9 * t));
        const double l = env * std::sin(2 * std::numbers::pi * 440 * t);
        const double r = env * std::sin(2 * std::numbers::pi * 1250 * t + 0.3);
        // A negative value wraps to its two's complement and is stored low byte first. For
        // example, l = -0.1 gives -3277, which is 0xF333, stored as 0x33 then 0xF3.
        const auto left = static_cast<uint16_t>(std::lround(l * 32767));
        const auto right = static_cast<uint16_t>(std::lround(r * 32767));
        frame[0] = uint8_t(left);
        frame[1] = uint8_t(left >> 8);
        frame[2] = uint8_t(right);
        frame[3] = uint8_t(right >> 8);
    }
    return out;
}

} // namespace testkit
