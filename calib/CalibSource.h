// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Fills Left and Right with Frames frames from StartFrame on. Returns the
// frames delivered: fewer than asked only at the end of the data; fewer
// inside the data is a read failure.
using TFrameReader
        = std::function<size_t(uint64_t StartFrame, size_t Frames, double *Left, double *Right)>;

// One stereo recording as the calibration sees it. The calibration reads each
// source from one thread at a time (the reference and the input may be read
// at once, each by its own thread).
struct TCalibSource
{
    TFrameReader Read;
    uint64_t Frames = 0;
    uint32_t SampleRate = 0;
};
