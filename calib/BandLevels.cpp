// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/BandLevels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr size_t kLanes = TBandLevels::Lanes;
constexpr double kEdgesHz[TBandLevels::Bands + 1] = {100.0, 400.0, 1600.0, 4000.0, 10000.0};
constexpr double kTopFraction = 0.45;

// The eight lanes side by side vectorise; built for 256-bit vectors too and
// picked at run time, as the expander's own passes are.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define OSTREL_LANE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OSTREL_LANE_CLONES
#endif

// Four lanes in one vector: GCC and clang lower it to what the target has.
// Code built with and without AVX passes it differently, so the helpers
// that take or give one are always inlined into each clone: no call with a
// vector ever crosses between the two (GCC still warns about the ABI).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
using TQuad = double __attribute__((vector_size(32)));
#define OSTREL_INLINE [[gnu::always_inline]] inline

OSTREL_INLINE TQuad Load(const std::array<double, kLanes> &Lanes, size_t Half)
{
    return TQuad {Lanes[4 * Half], Lanes[4 * Half + 1], Lanes[4 * Half + 2], Lanes[4 * Half + 3]};
}

OSTREL_INLINE void Store(TQuad Value, std::array<double, kLanes> &Lanes, size_t Half)
{
    for (size_t j = 0; j < 4; ++j)
        Lanes[4 * Half + j] = Value[j];
}

struct TQuadSection
{
    TQuad B0, B1, B2, A1, A2;
    TQuad X1, X2, Y1, Y2;

    // The feedback of the last output is added last: it alone is on the
    // path from one frame to the next.
    OSTREL_INLINE TQuad Step(TQuad X)
    {
        const TQuad y = (B0 * X + B1 * X1 + B2 * X2 - A2 * Y2) - A1 * Y1;
        X2 = X1;
        X1 = X;
        Y2 = Y1;
        Y1 = y;
        return y;
    }
};

OSTREL_INLINE TQuadSection LoadSection(const TBandLevels::TSections &S,
                                       const TBandLevels::TState &St, size_t Half)
{
    return {Load(S.B0, Half),  Load(S.B1, Half),  Load(S.B2, Half),
            Load(S.A1, Half),  Load(S.A2, Half),  Load(St.X1, Half),
            Load(St.X2, Half), Load(St.Y1, Half), Load(St.Y2, Half)};
}

OSTREL_INLINE void StoreState(const TQuadSection &Q, TBandLevels::TState &St, size_t Half)
{
    Store(Q.X1, St.X1, Half);
    Store(Q.X2, St.X2, Half);
    Store(Q.Y1, St.Y1, Half);
    Store(Q.Y2, St.Y2, Half);
}

// Filters up to Frames frames and adds each lane's squares to Sums, from
// frame Skip on; returns the frames filtered. Stops after the frame that
// completes a window (InWindow reaching WindowFrames) so the caller can close it.
OSTREL_LANE_CLONES
size_t FilterUntilWindow(const TBandLevels::TSections &High, const TBandLevels::TSections &Low,
                         TBandLevels::TState &HighState, TBandLevels::TState &LowState,
                         std::array<double, kLanes> &Sums, const double *Left, const double *Right,
                         size_t Frames, size_t &Skip, size_t &InWindow, size_t WindowFrames)
{
    TQuadSection highLeft = LoadSection(High, HighState, 0);
    TQuadSection highRight = LoadSection(High, HighState, 1);
    TQuadSection lowLeft = LoadSection(Low, LowState, 0);
    TQuadSection lowRight = LoadSection(Low, LowState, 1);
    TQuad sumLeft = Load(Sums, 0), sumRight = Load(Sums, 1);
    size_t i = 0;
    // The frames that only settle the filters.
    for (; i < Frames && Skip > 0; ++i, --Skip) {
        lowLeft.Step(highLeft.Step(TQuad {} + Left[i]));
        lowRight.Step(highRight.Step(TQuad {} + Right[i]));
    }
    const size_t end = i + std::min(Frames - i, WindowFrames - InWindow);
    for (; i < end; ++i) {
        const TQuad l = lowLeft.Step(highLeft.Step(TQuad {} + Left[i]));
        const TQuad r = lowRight.Step(highRight.Step(TQuad {} + Right[i]));
        sumLeft += l * l;
        sumRight += r * r;
        ++InWindow;
    }
    StoreState(highLeft, HighState, 0);
    StoreState(highRight, HighState, 1);
    StoreState(lowLeft, LowState, 0);
    StoreState(lowRight, LowState, 1);
    Store(sumLeft, Sums, 0);
    Store(sumRight, Sums, 1);
    return i;
}

} // namespace

TBandLevels::TBandLevels(uint32_t SampleRate, size_t WindowFrames, size_t SkipFrames)
    : WindowFrames(std::max<size_t>(1, WindowFrames))
    , Skip(SkipFrames)
{
    // Second-order Butterworth sections by the bilinear transform (Q = 1/sqrt 2).
    const auto set = [&](TSections &S, size_t Lane, double CornerHz, bool High) {
        const double w = 2.0 * std::numbers::pi * CornerHz / double(SampleRate);
        const double alpha = std::sin(w) / std::sqrt(2.0);
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        const double edge = High ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
        S.B0[Lane] = edge / a0;
        S.B1[Lane] = (High ? -2.0 * edge : 2.0 * edge) / a0;
        S.B2[Lane] = edge / a0;
        S.A1[Lane] = -2.0 * c / a0;
        S.A2[Lane] = (1.0 - alpha) / a0;
    };
    const double top = kTopFraction * double(SampleRate);
    for (size_t b = 0; b < Bands; ++b) {
        const double low = kEdgesHz[b];
        const double high = std::min(kEdgesHz[b + 1], top);
        if (high <= low * 1.25)
            continue; // all coefficients zero: the lane reads silence
        for (size_t lane : {b, b + Bands}) {
            set(HighPass, lane, low, true);
            set(LowPass, lane, high, false);
        }
    }
}

void TBandLevels::Push(const double *Left, const double *Right, size_t Frames)
{
    while (Frames > 0) {
        const size_t done = FilterUntilWindow(HighPass, LowPass, HighState, LowState, Sums, Left,
                                              Right, Frames, Skip, InWindow, WindowFrames);
        Left += done;
        Right += done;
        Frames -= done;
        if (InWindow == WindowFrames) {
            for (size_t b = 0; b < Bands; ++b)
                Powers[b].push_back((Sums[b] + Sums[b + Bands]) / double(2 * WindowFrames));
            Sums.fill(0.0);
            InWindow = 0;
        }
    }
}
