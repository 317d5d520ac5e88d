#include "support/TestSignal.h"

#include <cmath>
#include <numbers>

namespace testkit {

Bytes Stereo16(uint32_t Frames, uint32_t SampleRate)
{
    Bytes out;
    out.reserve(size_t(Frames) * 4);
    for (uint32_t i = 0; i < Frames; ++i) {
        const double t = double(i) / SampleRate;
        const double env = 0.02 + 0.4 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.9 * t));
        const double l = env * std::sin(2 * std::numbers::pi * 440 * t);
        const double r = env * std::sin(2 * std::numbers::pi * 1250 * t + 0.3);
        PutLe(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(l * 32767))), 2);
        PutLe(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(r * 32767))), 2);
    }
    return out;
}

} // namespace testkit
