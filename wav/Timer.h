// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>

// Plain stand-in for a toolkit timer: an interval, an enabled flag and a handler.
// It never fires by itself (no thread, no event loop); Fire() delivers one tick
// by hand, and only while Enabled. The file components own one each and never
// enable it, so their blocks move only by explicit calls.
struct TTimer
{
    uint32_t Interval = 100; // ms
    bool Enabled = false;
    std::function<void()> OnTimer; // empty: a tick does nothing

    // Runs OnTimer once when Enabled and assigned; returns whether it ran.
    bool Fire()
    {
        if (!Enabled || !OnTimer)
            return false;
        OnTimer();
        return true;
    }
};
