// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Mean power per window of a stereo signal in a few frequency bands, fed block
// by block. Each band is a fourth-order band-pass (second-order Butterworth
// high-pass and low-pass sections at its edges); a window's power is
// (L^2 + R^2) / 2 of the band's output, averaged over WindowFrames frames.
// Band edges: 100, 400, 1600, 4000 and 10000 Hz, the top edge held below
// 0.45 times the rate (a band left with no width reads silence). The chain a
// reference went through (a 30 Hz high-pass, a 15 kHz low-pass, a
// pre-emphasis) scales each band by a nearly constant factor.
class TBandLevels
{
public:
    static constexpr size_t Bands = 4;
    static constexpr size_t Lanes = 2 * Bands; // bands of the left, then of the right channel

    // Frames before SkipFrames only settle the filters; windows start there.
    TBandLevels(uint32_t SampleRate, size_t WindowFrames, size_t SkipFrames);

    void Push(const double *Left, const double *Right, size_t Frames);

    // Whole windows so far; Power(Band)[w] is window w's mean power.
    size_t Windows() const { return Powers[0].size(); }
    const std::vector<double> &Power(size_t Band) const { return Powers[Band]; }

    // One second-order section per lane: y = B0 x + B1 x1 + B2 x2 - A1 y1 - A2 y2.
    struct TSections
    {
        std::array<double, Lanes> B0 {}, B1 {}, B2 {}, A1 {}, A2 {};
    };
    struct TState
    {
        std::array<double, Lanes> X1 {}, X2 {}, Y1 {}, Y2 {};
    };

private:
    TSections HighPass, LowPass;
    TState HighState, LowState;
    std::array<double, Lanes> Sums {};
    size_t WindowFrames;
    size_t Skip;
    size_t InWindow = 0;
    std::array<std::vector<double>, Bands> Powers;
};
