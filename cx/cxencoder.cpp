// SPDX-License-Identifier: GPL-3.0-or-later
#include "cx/cxencoder.h"

#include <cmath>
#include <optional>

namespace {

// A contraction factor of at most a few per cent gains more than one digit
// per pass; this leaves ample room for the slowest case.
constexpr int kMaxPasses = 60;

// Beyond this relative gap between the guessed and the resulting level the
// frame is a jump of the second stage, not rounding.
constexpr double kReachedTolerance = 1e-12;

} // namespace

TCXEncoder::TCXEncoder()
{
    SetLevel(ReferenceLevel::DefaultDb);
    FilterLeft.Init();
    FilterRight.Init();
    Detector.Init();
}

bool TCXEncoder::Setup(uint32_t SampleRate, TCXMode Mode)
{
    Ready = false;
    Unreached = 0;
    if (SampleRate == 0 || (Mode != TCXMode::CX20 && Mode != TCXMode::CX15))
        return false;
    FilterLeft.Init();
    FilterRight.Init();
    Detector.Configure(SampleRate, Mode);
    // The rows the command-line decoder runs at this rate: tabled, or
    // derived at the other rates it takes.
    if (const std::optional<TLeadLagRow> row = LeadLagRowFor(Mode, SampleRate)) {
        FilterLeft.LoadCoefficients(*row);
        FilterRight.LoadCoefficients(*row);
    }
    Ready = true;
    return true;
}

void TCXEncoder::SetLevel(double Db)
{
    LevelDb = Db;
    LevelFactor = std::pow(10.0, Db / 20.0);
}

// V2 the decoder would reach on this frame if the encoder wrote y * 5 / V2.
// Same operations as the decoder's, on copies of the state.
double TCXEncoder::TrialLevel(double Left, double Right, double V2) const
{
    const double gain = 5.0 / V2;
    TLeadLagFilter left = FilterLeft;
    TLeadLagFilter right = FilterRight;
    TCXGainLevelDetector detector = Detector;
    const double sl = left.Step((Left * gain) / LevelFactor);
    const double sr = right.Step((Right * gain) / LevelFactor);
    return detector.StepLevel(sl, sr);
}

double TCXEncoder::SolveLevel(double Left, double Right)
{
    double guess = Detector.V2;
    double best = guess;
    double bestGap = INFINITY;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        const double next = TrialLevel(Left, Right, guess);
        const double gap = std::fabs(next - guess);
        if (gap < bestGap) {
            bestGap = gap;
            best = guess;
        }
        if (gap == 0.0)
            break;
        guess = next;
    }
    if (bestGap > kReachedTolerance * best)
        ++Unreached;
    return best;
}

size_t TCXEncoder::Process(const double *InLeft, const double *InRight, double *OutLeft,
                           double *OutRight, size_t Count)
{
    if (!Ready || !InLeft || !InRight || !OutLeft || !OutRight)
        return 0;
    for (size_t i = 0; i < Count; ++i) {
        const double yl = InLeft[i];
        const double yr = InRight[i];
        const double gain = 5.0 / SolveLevel(yl, yr);
        const double xl = yl * gain;
        const double xr = yr * gain;
        // Advance the state with what is written, as the decoder will.
        const double sl = FilterLeft.Step(xl / LevelFactor);
        const double sr = FilterRight.Step(xr / LevelFactor);
        Detector.StepLevel(sl, sr);
        OutLeft[i] = xl;
        OutRight[i] = xr;
    }
    return Count;
}
