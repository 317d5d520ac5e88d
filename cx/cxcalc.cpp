#include "cx/cxcalc.h"

#include <cmath>

namespace {

constexpr uint32_t kDefaultWorkBytes = 76800;

uint32_t CxWorkBytes(uint32_t SampleRate)
{
    // 100 ms of doubles at the rate.
    return SampleRate / 10 * 8;
}

} // namespace

TCXCalc::TCXCalc()
{
    SetLevel(-10.0);
    FilterLeft.Init();
    FilterRight.Init();
    Detector.Init();
}

void TCXCalc::Setup(uint32_t NewSampleRate, int32_t NewChannels, int32_t NewMode)
{
    SampleRate = NewSampleRate;
    Channels = NewChannels;
    Mode = NewMode;
    WorkBytes = kDefaultWorkBytes;
    FilterLeft.Init();
    FilterRight.Init();
    NormLeft.reset();
    NormRight.reset();
    SideLeft.reset();
    SideRight.reset();
    GainBuf.reset();
    Detector.Configure(SampleRate, Mode);
    SelectFilterCoefficients();

    const size_t frames = WorkBytes / 8;
    NormLeft = std::make_unique_for_overwrite<double[]>(frames);
    NormRight = std::make_unique_for_overwrite<double[]>(frames);
    SideLeft = std::make_unique_for_overwrite<double[]>(frames);
    SideRight = std::make_unique_for_overwrite<double[]>(frames);
    GainBuf = std::make_unique_for_overwrite<double[]>(frames);
}

void TCXCalc::SelectFilterCoefficients()
{
    const int row = LeadLagRowIndex(Mode, SampleRate);
    if (row < 0)
        return;
    FilterLeft.LoadCoefficients(LeadLagCoeffs[row]);
    FilterRight.LoadCoefficients(LeadLagCoeffs[row]);
    WorkBytes = CxWorkBytes(SampleRate);
}

void TCXCalc::SetMode(int32_t NewMode)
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

    if (Mode == 1 || Mode == 2) {
        ExpandBlock(InLeft, InRight, OutLeft, OutRight, Count);
        if (OnActionReport)
            OnActionReport(Detector.GetAction());
    } else if (Mode == 3) {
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
    const double level = LevelFactor;
    double *normLeft = NormLeft.get();
    double *normRight = NormRight.get();
    double *sideLeft = SideLeft.get();
    double *sideRight = SideRight.get();
    double *gainBuf = GainBuf.get();

    for (uint32_t i = 0; i < Count; ++i) {
        normLeft[i] = InLeft[i] / level;
        normRight[i] = InRight[i] / level;
    }

    // The recursion; locals keep its state in registers. GainBuf holds the
    // smoothed level until the gain law runs over the block.
    TLeadLagFilter left = FilterLeft;
    TLeadLagFilter right = FilterRight;
    TCXGainLevelDetector detector = Detector;
    for (uint32_t i = 0; i < Count; ++i) {
        const double sl = left.Step(normLeft[i]);
        const double sr = right.Step(normRight[i]);
        sideLeft[i] = sl;
        sideRight[i] = sr;
        gainBuf[i] = detector.StepLevel(sl, sr);
    }
    detector.Gain = detector.GainLaw(gainBuf[Count - 1]);
    FilterLeft = left;
    FilterRight = right;
    Detector = detector;

    for (uint32_t i = 0; i < Count; ++i) {
        const double v2 = gainBuf[i];
        gainBuf[i] = (v2 == 0.0) ? 1000.0 : 5.0 / v2;
    }

    for (uint32_t i = 0; i < Count; ++i) {
        const double gain = gainBuf[i];
        const double nl = normLeft[i] / gain;
        const double nr = normRight[i] / gain;
        normLeft[i] = nl;
        normRight[i] = nr;
        OutLeft[i] = nl * level;
        OutRight[i] = nr * level;
    }
}
