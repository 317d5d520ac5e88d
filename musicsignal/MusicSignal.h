// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Stereo doubles, full scale 1.0, one vector per channel of equal length.
struct TStereoSignal
{
    std::vector<double> Left;
    std::vector<double> Right;
    size_t Frames() const { return Left.size(); }
};

// A reproducible music-like test signal with a wide dynamic range: notes with
// a few harmonics and decaying envelopes, and noise strokes, in passages of
// 1.5 to 5 s whose peak level moves between about -50 and -3 dBFS, joined by
// fades, some of them down to about -65 dBFS. Same Seed, same samples.
TStereoSignal MakeMusicSignal(uint32_t SampleRate, double Seconds, uint32_t Seed);
