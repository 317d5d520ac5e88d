// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/Stretch.h"

#include <cmath>

uint64_t SecondsToFrames(double Seconds, uint32_t Rate)
{
    // The negated test also catches NaN, so zero, negative and NaN seconds all give 0.
    if (!(Seconds > 0.0))
        return 0;
    const double frames = std::nearbyint(Seconds * Rate);
    return frames >= 1.8e19 ? UINT64_MAX : uint64_t(frames);
}

uint64_t LeadInStart(uint64_t Frame, uint32_t Rate)
{
    // For example, 44100 Hz gives 220500 lead-in frames.
    const uint64_t leadFrames = uint64_t(Rate) * ExpanderLeadInMs / 1000;
    return Frame > leadFrames ? Frame - leadFrames : 0;
}
