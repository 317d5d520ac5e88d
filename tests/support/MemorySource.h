// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calib/CalibSource.h"
#include "musicsignal/MusicSignal.h"

#include <algorithm>
#include <cstdint>

// A calibration source over a signal in memory; Signal must outlive the source.
inline TCalibSource MemorySource(const TStereoSignal &Signal, uint32_t SampleRate)
{
    TCalibSource source;
    source.Frames = Signal.Frames();
    source.SampleRate = SampleRate;
    source.Read = [&Signal](uint64_t Start, size_t Frames, double *Left, double *Right) -> size_t {
        if (Start >= Signal.Frames())
            return 0;
        const size_t n = std::min<uint64_t>(Frames, Signal.Frames() - Start);
        std::copy_n(Signal.Left.begin() + long(Start), n, Left);
        std::copy_n(Signal.Right.begin() + long(Start), n, Right);
        return n;
    };
    return source;
}
