// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The millisecond clock and timer-resolution services the decode job relies on.
// This platform has no multimedia timer: the clock is the monotonic clock,
// which already has millisecond resolution, so a resolution request succeeds.

// Timer period range in ms, as the system reports it.
struct TTimeCaps
{
    uint32_t PeriodMin = 0;
    uint32_t PeriodMax = 0;
};

// Result codes of the timer services.
constexpr uint32_t TimerNoError = 0;
constexpr uint32_t TimerNoCanDo = 97; // the requested period cannot be set

// Milliseconds since an arbitrary fixed point (system start on Linux); wraps
// modulo 2^32, so durations are differences in unsigned 32-bit arithmetic.
uint32_t TimeGetTime();

// Fills Caps; returns TimerNoError.
uint32_t TimeGetDevCaps(TTimeCaps &Caps);

// Asks for a clock resolution of PeriodMs. Returns TimerNoError for a period
// within the reported range, TimerNoCanDo otherwise.
uint32_t TimeBeginPeriod(uint32_t PeriodMs);

// The start-up request of a front end: 1 ms, or the system's minimum period
// when that is coarser; 1 when the request cannot be met. Returns the period
// in force. Never withdrawn; it holds for the life of the process.
uint32_t RequestTimerResolution();
