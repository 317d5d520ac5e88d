// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/mmclock.h"

#include <ctime>

uint32_t TimeGetTime()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds become whole milliseconds; the cast keeps the low 32 bits, so the
    // value wraps about every 49.7 days.
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u
            + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

uint32_t TimeGetDevCaps(TTimeCaps &Caps)
{
    // A fixed range, so TimeBeginPeriod accepts any period from 1 ms to 1000000 ms.
    Caps.PeriodMin = 1;
    Caps.PeriodMax = 1000000;
    return TimerNoError;
}

uint32_t TimeBeginPeriod(uint32_t PeriodMs)
{
    TTimeCaps caps;
    TimeGetDevCaps(caps);
    return (PeriodMs >= caps.PeriodMin && PeriodMs <= caps.PeriodMax) ? TimerNoError : TimerNoCanDo;
}

uint32_t RequestTimerResolution()
{
    TTimeCaps caps;
    TimeGetDevCaps(caps);
    uint32_t period = 1;
    // With PeriodMin fixed at 1 this keeps 1, and TimeBeginPeriod then succeeds.
    if (caps.PeriodMin > 1)
        period = caps.PeriodMin;
    if (TimeBeginPeriod(period) == TimerNoCanDo)
        period = 1;
    return period;
}
