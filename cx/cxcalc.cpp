#include "cx/cxcalc.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

namespace {

constexpr uint32_t kDefaultWorkBytes = 76800;

uint32_t CxWorkBytes(uint32_t SampleRate)
{
    // 100 ms of doubles at the rate.
    return SampleRate / 10 * 8;
}

// The passes outside the recursion are mostly divisions, which 256-bit
// vectors run at up to twice the rate of 128-bit ones on current x86. They
// are built for both and picked at run time; the baseline build stays
// portable and the results are the same IEEE operations either way.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define OSTREL_DIVISION_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OSTREL_DIVISION_CLONES
#endif

OSTREL_DIVISION_CLONES
void DivideByLevel(const double *__restrict InLeft, const double *__restrict InRight,
                   double *__restrict NormLeft, double *__restrict NormRight, double Level,
                   uint32_t Count)
{
    for (uint32_t i = 0; i < Count; ++i) {
        NormLeft[i] = InLeft[i] / Level;
        NormRight[i] = InRight[i] / Level;
    }
}

// The gain law without its guard for a level of 0: once configured, V2 never
// falls below the floor (0.5 or 1.0), so the guard cannot fire, and leaving
// it out lets this loop vectorise.
OSTREL_DIVISION_CLONES
void ApplyGainLaw(double *Levels, uint32_t Count)
{
    for (uint32_t i = 0; i < Count; ++i)
        Levels[i] = 5.0 / Levels[i];
}

// Out may alias In (the caller's buffers), never the work arrays.
OSTREL_DIVISION_CLONES
void DivideByGain(double *__restrict NormLeft, double *__restrict NormRight,
                  const double *__restrict Gain, double *OutLeft, double *OutRight, double Level,
                  uint32_t Count)
{
    for (uint32_t i = 0; i < Count; ++i) {
        const double nl = NormLeft[i] / Gain[i];
        const double nr = NormRight[i] / Gain[i];
        NormLeft[i] = nl;
        NormRight[i] = nr;
        OutLeft[i] = nl * Level;
        OutRight[i] = nr * Level;
    }
}

// Digital silence after sound leaves a filter at a fixed point of its
// feedback, a few units of the smallest subnormal where -(A1 * Y1) rounds back
// to Y1, for as long as the silence lasts; subnormal operands cost many cycles
// on some processors. At that point, with a zero previous input and only
// zeros (of either sign) to come, every step returns Y1 again: the input
// products are zeros and Y1 is not, so the step is exactly -(A1 * Y1).
bool HoldsOnSilence(const TLeadLagFilter &Filter, const double *Input, uint32_t Count)
{
    if (Filter.Y1 == 0.0 || Filter.X1 != 0.0 || -(Filter.A1 * Filter.Y1) != Filter.Y1)
        return false;
    // Zeros of either sign are the values whose bits other than the sign are
    // all clear; an integer scan vectorises where a floating compare would not.
    uint64_t bits = 0;
    for (uint32_t i = 0; i < Count; ++i)
        bits |= std::bit_cast<uint64_t>(Input[i]) & 0x7FFFFFFFFFFFFFFFu;
    return bits == 0;
}

// The per-frame recursion of ExpandBlock. A channel that holds on silence
// (HoldsOnSilence) repeats its rectified filter output, which
// the plain steps would compute again from the same subnormal operands; its
// filter then only takes the block's inputs into its delay.
template<bool HoldLeft, bool HoldRight>
void Recur(TLeadLagFilter &Left, TLeadLagFilter &Right, TCXGainLevelDetector &Detector,
           const double *NormLeft, const double *NormRight, double *Levels, uint32_t Count)
{
    const double rectLeft = std::fabs(Detector.RectGain * Left.Y1);
    const double rectRight = std::fabs(Detector.RectGain * Right.Y1);
    for (uint32_t i = 0; i < Count; ++i) {
        double al, ar;
        if constexpr (HoldLeft)
            al = rectLeft;
        else
            al = std::fabs(Detector.RectGain * Left.Step(NormLeft[i]));
        if constexpr (HoldRight)
            ar = rectRight;
        else
            ar = std::fabs(Detector.RectGain * Right.Step(NormRight[i]));
        Levels[i] = Detector.StepRectified(al, ar);
    }
    if constexpr (HoldLeft)
        Left.X0 = Left.X1 = NormLeft[Count - 1];
    if constexpr (HoldRight)
        Right.X0 = Right.X1 = NormRight[Count - 1];
}

} // namespace

TCXCalc::TCXCalc()
{
    SetLevel(-10.0);
    FilterLeft.Init();
    FilterRight.Init();
    Detector.Init();
}

void TCXCalc::Setup(uint32_t NewSampleRate, int32_t NewChannels, TCXMode NewMode)
{
    SampleRate = NewSampleRate;
    Channels = NewChannels;
    Mode = NewMode;
    WorkBytes = kDefaultWorkBytes;
    FilterLeft.Init();
    FilterRight.Init();
    NormLeft.reset();
    NormRight.reset();
    GainBuf.reset();
    Detector.Configure(SampleRate, Mode);
    SelectFilterCoefficients();

    const size_t frames = WorkBytes / 8;
    NormLeft = std::make_unique_for_overwrite<double[]>(frames);
    NormRight = std::make_unique_for_overwrite<double[]>(frames);
    GainBuf = std::make_unique_for_overwrite<double[]>(frames);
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

void TCXCalc::SetMode(TCXMode NewMode)
{
    Mode = NewMode;
    Detector.SetMode(NewMode);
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
    // The frame procedure is split into passes over the work arrays so that
    // everything outside the per-frame recursion (the divisions above all)
    // runs vectorised. Each value still comes from the same operations on the
    // same operands as frame by frame, so the output is bit-identical.
    double *normLeft = NormLeft.get();
    double *normRight = NormRight.get();
    double *gainBuf = GainBuf.get();

    DivideByLevel(InLeft, InRight, normLeft, normRight, LevelFactor, Count);

    // The recursion; locals keep its state in registers. GainBuf holds the
    // smoothed level until the gain law runs over the block.
    TLeadLagFilter left = FilterLeft;
    TLeadLagFilter right = FilterRight;
    TCXGainLevelDetector detector = Detector;
    const bool holdLeft = HoldsOnSilence(left, normLeft, Count);
    const bool holdRight = HoldsOnSilence(right, normRight, Count);
    if (holdLeft && holdRight)
        Recur<true, true>(left, right, detector, normLeft, normRight, gainBuf, Count);
    else if (holdLeft)
        Recur<true, false>(left, right, detector, normLeft, normRight, gainBuf, Count);
    else if (holdRight)
        Recur<false, true>(left, right, detector, normLeft, normRight, gainBuf, Count);
    else
        Recur<false, false>(left, right, detector, normLeft, normRight, gainBuf, Count);
    detector.Gain = detector.GainLaw(gainBuf[Count - 1]);
    FilterLeft = left;
    FilterRight = right;
    Detector = detector;

    ApplyGainLaw(gainBuf, Count);
    DivideByGain(normLeft, normRight, gainBuf, OutLeft, OutRight, LevelFactor, Count);
}
