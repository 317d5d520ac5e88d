// SPDX-License-Identifier: GPL-3.0-or-later
#include "cx/cxcalc.h"

#include "base/VectorClones.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

constexpr uint32_t kDefaultWorkBytes = 76800;

uint32_t CxWorkBytes(uint32_t SampleRate)
{
    // 100 ms of doubles at the rate.
    return SampleRate / 10 * sizeof(double);
}

// Most of the work outside the recursion is divisions, which 256-bit
// vectors run at up to twice the rate of 128-bit ones on current x86: the
// expander is one of the vector clones.

// ExpandFrames takes chunks of kChunkFrames frames: their divisions run as
// whole vectors of four doubles (two 128-bit halves without AVX2).
using TVector = double __attribute__((vector_size(32)));
constexpr uint32_t kVectorFrames = sizeof(TVector) / sizeof(double);
constexpr uint32_t kChunkFrames = 2 * kVectorFrames;
// Left and right in one 128-bit vector, left in lane 0.
using TPair = double __attribute__((vector_size(16)));
using TPairBits = int64_t __attribute__((vector_size(16)));

// Unaligned moves between arrays and vectors; the vectors travel by
// reference, so that no function passes one by value (which changes the ABI
// between the 128- and 256-bit builds).
[[gnu::always_inline]] inline void Load(TVector &To, const double *From)
{
    std::memcpy(&To, From, sizeof To);
}

[[gnu::always_inline]] inline void Store(double *To, const TVector &From)
{
    std::memcpy(To, &From, sizeof From);
}

// Whether a channel's filter holds on silence over these input frames.
// Digital silence after sound leaves a filter at a fixed point of its
// feedback, a few units of the smallest subnormal where -(A1 * Y1) rounds back
// to Y1, for as long as the silence lasts; subnormal operands cost many cycles
// on some processors. At that point, with a zero previous input and only
// zeros (of either sign) to come, every step returns Y1 again: the input
// products are zeros and Y1 is not, so the step is exactly -(A1 * Y1). Zeros
// divided by a level that is neither 0 nor NaN stay zeros.
bool HoldsOnSilence(const TLeadLagFilter &Filter, const double *Input, double LevelFactor,
                    uint32_t Count)
{
    if (Filter.Y1 == 0.0 || Filter.X1 != 0.0 || -(Filter.A1 * Filter.Y1) != Filter.Y1)
        return false;
    if (LevelFactor == 0.0 || LevelFactor != LevelFactor)
        return false;
    // Zeros of either sign are the values whose bits other than the sign are
    // all clear; an integer scan vectorises where a floating compare would not.
    uint64_t bits = 0;
    for (uint32_t i = 0; i < Count; ++i)
        bits |= std::bit_cast<uint64_t>(Input[i]) & 0x7FFFFFFFFFFFFFFFu;
    return bits == 0;
}

// The frame procedure over a block, a chunk of frames at a time: the
// divisions by the level factor (the reference level as a gain), the
// recursion (filters, detector), then the gain law and the divisions by the
// gain. Only the recursion is a chain from frame
// to frame; the divisions are independent vector operations, which the
// processor overlaps with the chain (as separate passes over the block they
// cost a quarter of the expander's time). Each value still comes from the
// same operations on the same operands as frame by frame, so the output is
// bit-identical. A channel that holds on silence (HoldsOnSilence) repeats its
// rectified filter output, which the plain steps would compute again from
// the same subnormal operands; its filter then only takes the block's inputs
// into its delay. The gain law is used without its guard for a level of 0:
// once configured, V2 never falls below the floor (0.5 or 1.0), so the guard
// cannot fire. Out may alias In. Returns the last frame's smoothed level.
template<bool HoldLeft, bool HoldRight>
[[gnu::always_inline]] inline double
ExpandFrames(TLeadLagFilter &FilterLeft, TLeadLagFilter &FilterRight,
             TCXGainLevelDetector &Detector, const double *InLeft, const double *InRight,
             double *OutLeft, double *OutRight, double LevelFactor, uint32_t Count)
{
    // Locals keep the recursion's state in registers.
    TLeadLagFilter left = FilterLeft;
    TLeadLagFilter right = FilterRight;
    TCXGainLevelDetector detector = Detector;
    const double rectLeft = std::fabs(detector.RectGain * left.Y1);
    const double rectRight = std::fabs(detector.RectGain * right.Y1);
    // A held filter's delay takes the last input, read before Out overwrites it.
    const double endLeft = HoldLeft ? InLeft[Count - 1] / LevelFactor : 0.0;
    const double endRight = HoldRight ? InRight[Count - 1] / LevelFactor : 0.0;
    // Both filters step as one two-lane vector operation: the same operations
    // on the same operands as two scalar steps.
    const TPair b0 = {left.B0, right.B0}, b1 = {left.B1, right.B1}, a1 = {left.A1, right.A1};
    TPair x1 = {left.X1, right.X1}, y1 = {left.Y1, right.Y1};
    const TPair rectGain = {detector.RectGain, detector.RectGain};
    const TPairBits magnitude = {INT64_MAX, INT64_MAX}; // fabs: the sign bit cleared
    double last = 0.0;
    // One frame of the recursion: the smoothed level.
    const auto recur = [&](double NormLeft, double NormRight) {
        double al, ar;
        if constexpr (!HoldLeft && !HoldRight) {
            const TPair x = {NormLeft, NormRight};
            const TPair y = (b0 * x + b1 * x1) - a1 * y1;
            x1 = x;
            y1 = y;
            const TPair rect = (TPair)((TPairBits)(rectGain * y) & magnitude);
            al = rect[0];
            ar = rect[1];
        } else {
            if constexpr (HoldLeft)
                al = rectLeft;
            else
                al = std::fabs(detector.RectGain * left.Step(NormLeft));
            if constexpr (HoldRight)
                ar = rectRight;
            else
                ar = std::fabs(detector.RectGain * right.Step(NormRight));
        }
        return detector.StepRectified(al, ar);
    };
    uint32_t first = 0;
    for (; Count - first >= kChunkFrames; first += kChunkFrames) {
        alignas(TVector) double normLeft[kChunkFrames], normRight[kChunkFrames],
                smoothed[kChunkFrames];
        for (uint32_t v = 0; v < kChunkFrames; v += kVectorFrames) {
            TVector inLeft, inRight;
            Load(inLeft, InLeft + first + v);
            Load(inRight, InRight + first + v);
            Store(normLeft + v, inLeft / LevelFactor);
            Store(normRight + v, inRight / LevelFactor);
        }
        for (uint32_t k = 0; k < kChunkFrames; ++k)
            smoothed[k] = recur(normLeft[k], normRight[k]);
        last = smoothed[kChunkFrames - 1];
        for (uint32_t v = 0; v < kChunkFrames; v += kVectorFrames) {
            TVector level, normL, normR;
            Load(level, smoothed + v);
            Load(normL, normLeft + v);
            Load(normR, normRight + v);
            const TVector gain = 5.0 / level;
            Store(OutLeft + first + v, (normL / gain) * LevelFactor);
            Store(OutRight + first + v, (normR / gain) * LevelFactor);
        }
    }
    for (; first < Count; ++first) {
        const double normLeft = InLeft[first] / LevelFactor;
        const double normRight = InRight[first] / LevelFactor;
        last = recur(normLeft, normRight);
        const double gain = 5.0 / last;
        OutLeft[first] = (normLeft / gain) * LevelFactor;
        OutRight[first] = (normRight / gain) * LevelFactor;
    }
    if constexpr (!HoldLeft && !HoldRight) {
        left.X0 = left.X1 = x1[0];
        right.X0 = right.X1 = x1[1];
        left.Y1 = y1[0];
        right.Y1 = y1[1];
    }
    if constexpr (HoldLeft)
        left.X0 = left.X1 = endLeft;
    if constexpr (HoldRight)
        right.X0 = right.X1 = endRight;
    FilterLeft = left;
    FilterRight = right;
    Detector = detector;
    return last;
}

// The four forms of ExpandFrames, built for 128- and 256-bit vectors.
OSTREL_VECTOR_CLONES
double Expand(TLeadLagFilter &Left, TLeadLagFilter &Right, TCXGainLevelDetector &Detector,
              const double *InLeft, const double *InRight, double *OutLeft, double *OutRight,
              double LevelFactor, uint32_t Count, bool HoldLeft, bool HoldRight)
{
    if (HoldLeft && HoldRight)
        return ExpandFrames<true, true>(Left, Right, Detector, InLeft, InRight, OutLeft, OutRight,
                                        LevelFactor, Count);
    if (HoldLeft)
        return ExpandFrames<true, false>(Left, Right, Detector, InLeft, InRight, OutLeft, OutRight,
                                         LevelFactor, Count);
    if (HoldRight)
        return ExpandFrames<false, true>(Left, Right, Detector, InLeft, InRight, OutLeft, OutRight,
                                         LevelFactor, Count);
    return ExpandFrames<false, false>(Left, Right, Detector, InLeft, InRight, OutLeft, OutRight,
                                      LevelFactor, Count);
}

} // namespace

TCXCalc::TCXCalc()
{
    SetLevel(ReferenceLevel::DefaultDb);
    FilterLeft.Init();
    FilterRight.Init();
    Detector.Init();
}

void TCXCalc::Setup(uint32_t SampleRate, int32_t Channels, TCXMode Mode)
{
    this->SampleRate = SampleRate;
    this->Channels = Channels;
    this->Mode = Mode;
    WorkBytes = kDefaultWorkBytes;
    FilterLeft.Init();
    FilterRight.Init();
    Detector.Configure(SampleRate, Mode);
    SelectFilterCoefficients();
}

void TCXCalc::SelectFilterCoefficients()
{
    if (FRateRows == TRateRows::Tabled) {
        const int row = LeadLagRowIndex(Mode, SampleRate);
        if (row < 0)
            return;
        FilterLeft.LoadCoefficients(LeadLagCoeffs[row]);
        FilterRight.LoadCoefficients(LeadLagCoeffs[row]);
        WorkBytes = CxWorkBytes(SampleRate);
        return;
    }
    const std::optional<TLeadLagRow> row = LeadLagRowFor(Mode, SampleRate);
    if (row) {
        FilterLeft.LoadCoefficients(*row);
        FilterRight.LoadCoefficients(*row);
        WorkBytes = CxWorkBytes(SampleRate);
    } else if (SampleRate >= LeadLagMinRateHz && SampleRate <= LeadLagMaxRateHz) {
        // Other modes keep the fixed size up to 96000 Hz and grow with the
        // rate above it, so a 100 ms block still fits.
        WorkBytes = std::max(kDefaultWorkBytes, CxWorkBytes(SampleRate));
    }
}

void TCXCalc::SetMode(TCXMode Mode)
{
    this->Mode = Mode;
    Detector.SetMode(Mode);
}

void TCXCalc::SetLevel(double Db)
{
    LevelDb = Db;
    LevelFactor = std::pow(10.0, Db / 20.0);
}

uint32_t TCXCalc::Process(const double *InLeft, const double *InRight, double *OutLeft,
                          double *OutRight, uint32_t Count)
{
    if (SampleRate == 0 || Channels != 2 || Count == 0 || !InLeft || !InRight || !OutLeft
        || !OutRight || Count > CapacityFrames())
        return 0;

    if (Mode == TCXMode::CX20 || Mode == TCXMode::CX15) {
        ExpandBlock(InLeft, InRight, OutLeft, OutRight, Count);
        if (OnActionReport)
            OnActionReport(Detector.GetAction());
    } else if (Mode == TCXMode::FilterOnly) {
        for (uint32_t i = 0; i < Count; ++i) {
            const double left = InLeft[i];
            const double right = InRight[i];
            OutLeft[i] = FilterLeft.Step(left);
            OutRight[i] = FilterRight.Step(right);
        }
    } else {
        for (uint32_t i = 0; i < Count; ++i) {
            const double left = InLeft[i];
            const double right = InRight[i];
            OutLeft[i] = left;
            OutRight[i] = right;
        }
    }
    return Count;
}

void TCXCalc::ExpandBlock(const double *InLeft, const double *InRight, double *OutLeft,
                          double *OutRight, uint32_t Count)
{
    const bool holdLeft = HoldsOnSilence(FilterLeft, InLeft, LevelFactor, Count);
    const bool holdRight = HoldsOnSilence(FilterRight, InRight, LevelFactor, Count);
    const double smoothedLevel = Expand(FilterLeft, FilterRight, Detector, InLeft, InRight, OutLeft,
                                        OutRight, LevelFactor, Count, holdLeft, holdRight);
    Detector.Gain = Detector.GainLaw(smoothedLevel);
}
