// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/mmclock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(MmClock, ResolutionRequestSucceedsAndTheClockCountsMilliseconds)
{
    EXPECT_EQ(RequestTimerResolution(), 1u);
    EXPECT_EQ(TimeBeginPeriod(1), TimerNoError);
    // A period of zero is refused, not rounded up.
    EXPECT_EQ(TimeBeginPeriod(0), TimerNoCanDo);

    const uint32_t before = TimeGetTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint32_t elapsed = TimeGetTime() - before; // unsigned: right across a wrap
    // Only a lower bound is checked, since sleep_for may overrun but never returns early.
    EXPECT_GE(elapsed, 30u);
}

} // namespace
