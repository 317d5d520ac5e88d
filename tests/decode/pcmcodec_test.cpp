/*
 * Checks that ClipSample turns a double into an integer sample by truncating toward zero, then
 * clamping to the range from minus FullScale to FullScale minus one, with infinities clamped and
 * NaN giving 0.
 */
#include "decode/pcmcodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

TEST(ClipSample, TruncatesTowardZeroAndClamps)
{
    struct Case
    {
        double Value;
        int64_t FullScale;
        int32_t Expected;
    };
    const double Inf = std::numeric_limits<double>::infinity();
    // Examples: -0.7 truncates to 0 rather than rounding to -1. 32768.0 at full scale 32768 clamps
    // to 32767, while -32768.6 truncates to -32768 and stays there.
    const Case Cases[] = {
            {32767.9, 32768, 32767},
            {-0.7, 32768, 0},
            {-32768.6, 32768, -32768},
            {32768.0, 32768, 32767},
            {-32769.0, 32768, -32768},
            {1e300, 8388608, 8388607},
            {-1e300, 8388608, -8388608},
            {2147483648.0, 2147483648, 2147483647},
            {-2147483648.0, 2147483648, -2147483647 - 1},
            {Inf, 32768, 32767},
            {-Inf, 32768, -32768},
            {std::nan(""), 32768, 0},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(testing::Message() << c.Value << " / " << c.FullScale);
        EXPECT_EQ(ClipSample(c.Value, c.FullScale), c.Expected);
    }
}

} // namespace
