// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/ChainResponse.h"

#include "calib/Fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace {

// Bins start here and step up by 2^(1/12) each, so there are 12 per octave up to the top. At 48000
// Hz the top is min(16000, 0.45 × 48000) = 16000 Hz, which gives about 96 bins.
constexpr double kLowestHz = 63.0;
constexpr double kHighestHz = 16000.0;
constexpr double kTopFraction = 0.45;
constexpr double kBinsPerOctave = 12.0;
// The smoothing weights for offsets -2..2 are 1, 2, 3, 2, 1.
constexpr int kSmoothBins = 2; // each side: 1/6 octave
// Stretches count within this of the loud ones (their 90th percentile).
constexpr double kLoudRangeDb = 30.0;
// Bins count within this of the stretch's strongest, in both.
constexpr double kBinRangeDb = 40.0;
// A bin counts only when it stands this far above its own floor, in both reference and input.
constexpr double kAboveFloorDb = 15.0;
// Fit needs at least this many stretches in all, and again at least this many loud ones.
constexpr size_t kMinStretches = 8;
constexpr int kPasses = 8;
// After centring, each bin's response is clamped to ±15 dB.
constexpr double kMaxResponseDb = 15.0;
constexpr double kPowerFloor = 1e-20;

double Db(double Power)
{
    // Power is floored at 1e-20, so a silent bin reads -200 dB and never -infinity.
    return 10.0 * std::log10(std::max(Power, kPowerFloor));
}

using TSpectra = std::vector<std::vector<double>>; // [stretch][bin], dB
using TCounted = std::vector<std::vector<bool>>; // [stretch][bin]

double TotalDb(const std::vector<double> &Bins)
{
    // Sums powers converted back from dB, not the dB values. For example, two bins at 0 dB total
    // 10·log10(2) ≈ 3.01 dB.
    double sum = 0.0;
    for (double v : Bins)
        sum += std::pow(10.0, v / 10.0);
    return Db(sum);
}

// The level from which a stretch counts as loud.
double LoudFromDb(std::vector<double> Values)
{
    // Index size·9/10 is the 90th percentile. For 20 stretches it is index 18. Values is taken by
    // value, so nth_element reorders only this copy.
    const auto at = Values.begin() + long(Values.size() * 9 / 10);
    std::nth_element(Values.begin(), at, Values.end());
    return *at - kLoudRangeDb;
}

// Each bin's floor: its quietest stretches (noise, where the programme
// pauses), which the bins counted must stand well above.
std::vector<double> FloorDb(const TSpectra &Spectra, size_t Bins)
{
    const size_t stretches = Spectra.size();
    std::vector<double> floors(Bins), column(stretches);
    for (size_t b = 0; b < Bins; ++b) {
        for (size_t t = 0; t < stretches; ++t)
            column[t] = Spectra[t][b];
        // Index size/10 is the 10th percentile. With 8 stretches it is index 0, the quietest.
        const auto at = column.begin() + long(column.size() / 10);
        std::nth_element(column.begin(), at, column.end());
        floors[b] = *at;
    }
    return floors;
}

// Loud stretches (Loud: how many), and their bins that hold programme in both.
TCounted CountedBins(const TSpectra &ReferenceDb, const TSpectra &InputDb, size_t Bins,
                     size_t &Loud)
{
    const size_t stretches = ReferenceDb.size();
    std::vector<double> refTotal(stretches), inTotal(stretches);
    for (size_t t = 0; t < stretches; ++t) {
        refTotal[t] = TotalDb(ReferenceDb[t]);
        inTotal[t] = TotalDb(InputDb[t]);
    }
    // Each side gets its own loudness threshold, 30 dB under its own 90th percentile.
    const double refLoud = LoudFromDb(refTotal), inLoud = LoudFromDb(inTotal);
    const std::vector<double> refFloor = FloorDb(ReferenceDb, Bins);
    const std::vector<double> inFloor = FloorDb(InputDb, Bins);
    TCounted counted(stretches, std::vector<bool>(Bins, false));
    Loud = 0;
    for (size_t t = 0; t < stretches; ++t) {
        // A stretch is loud only when it reaches the threshold in both reference and input.
        if (refTotal[t] < refLoud || inTotal[t] < inLoud)
            continue;
        ++Loud;
        const double refMax = *std::max_element(ReferenceDb[t].begin(), ReferenceDb[t].end());
        const double inMax = *std::max_element(InputDb[t].begin(), InputDb[t].end());
        // A bin counts when it is within 40 dB of its stretch's strongest bin and 15 dB above its
        // floor, both in the reference and in the input.
        for (size_t b = 0; b < Bins; ++b)
            counted[t][b] = ReferenceDb[t][b] > refMax - kBinRangeDb
                    && InputDb[t][b] > inMax - kBinRangeDb
                    && ReferenceDb[t][b] > refFloor[b] + kAboveFloorDb
                    && InputDb[t][b] > inFloor[b] + kAboveFloorDb;
    }
    return counted;
}

// A gain per stretch and a response per bin, fitted in turn over the counted
// bins; Known: the bins that any stretch counted.
void FitGainsAndResponse(const TSpectra &ReferenceDb, const TSpectra &InputDb,
                         const TCounted &Counted, std::vector<double> &Response,
                         std::vector<bool> &Known)
{
    const size_t stretches = ReferenceDb.size();
    const size_t bins = Response.size();
    std::vector<double> gain(stretches, 0.0);
    // Alternating least squares. Each stretch's gain is the mean of reference − input − response
    // over its counted bins. Each bin's response is the mean of reference − input − gain over the
    // stretches that count it. The response starts at 0, so the first gains are plain mean
    // differences. The loop runs a fixed 8 passes with no convergence test. A constant can shift
    // between gains and response, which SmoothAndCentre removes.
    for (int pass = 0; pass < kPasses; ++pass) {
        for (size_t t = 0; t < stretches; ++t) {
            double sum = 0.0;
            size_t n = 0;
            for (size_t b = 0; b < bins; ++b)
                if (Counted[t][b]) {
                    sum += ReferenceDb[t][b] - InputDb[t][b] - Response[b];
                    ++n;
                }
            // A stretch with no counted bins gets gain 0. It adds nothing to the response, because
            // none of its bins are counted.
            gain[t] = n ? sum / double(n) : 0.0;
        }
        for (size_t b = 0; b < bins; ++b) {
            double sum = 0.0;
            size_t n = 0;
            for (size_t t = 0; t < stretches; ++t)
                if (Counted[t][b]) {
                    sum += ReferenceDb[t][b] - InputDb[t][b] - gain[t];
                    ++n;
                }
            // Counted never changes, so Known comes out the same on every pass.
            Known[b] = n > 0;
            Response[b] = n ? sum / double(n) : 0.0;
        }
    }
}

// Bins without programme hold their nearest neighbour's value; false when no
// bin has one.
bool FillUnknownBins(const std::vector<bool> &Known, std::vector<double> &Response)
{
    const auto first = std::find(Known.begin(), Known.end(), true);
    if (first == Known.end())
        return false;
    // Forward pass: each unknown bin takes the last known value below it. Known = F,F,T,F,T with
    // values a at bin 2 and b at bin 4 becomes ?, ?, a, a, b.
    double held = Response[size_t(first - Known.begin())];
    for (size_t b = 0; b < Response.size(); ++b)
        if (Known[b])
            held = Response[b];
        else
            Response[b] = held;
    // Backward pass: bins below the first known one copy upward. The example above ends as a, a,
    // a, a, b. b-- > 0 runs from first − 1 down to 0.
    for (size_t b = size_t(first - Known.begin()); b-- > 0;)
        Response[b] = Response[b + 1];
    return true;
}

// Smoothed over neighbouring bins, less its mean, within the largest response.
void SmoothAndCentre(const std::vector<double> &Response, std::vector<double> &ResponseOfBin)
{
    const size_t bins = Response.size();
    double mean = 0.0;
    for (size_t b = 0; b < bins; ++b) {
        double sum = 0.0, weight = 0.0;
        // Neighbours outside the bins are skipped and the sum divided by the weights used. Bin 0
        // takes weights 3, 2, 1 over 6.
        for (int d = -kSmoothBins; d <= kSmoothBins; ++d) {
            const auto j = int64_t(b) + d;
            if (j < 0 || j >= int64_t(bins))
                continue;
            const double w = double(kSmoothBins + 1 - std::abs(d));
            sum += w * Response[size_t(j)];
            weight += w;
        }
        ResponseOfBin[b] = sum / weight;
        mean += ResponseOfBin[b];
    }
    // The mean of the smoothed bins is removed before clamping, so only the response's shape
    // remains.
    mean /= double(bins);
    for (double &r : ResponseOfBin)
        r = std::clamp(r - mean, -kMaxResponseDb, kMaxResponseDb);
}

} // namespace

TChainResponse::TChainResponse(uint32_t SampleRate)
    : SampleRate(SampleRate)
{
    const double top = std::min(kHighestHz, kTopFraction * double(SampleRate));
    // Each step multiplies by 2^(1/12), stopping once past top.
    for (double hz = kLowestHz; hz <= top; hz *= std::exp2(1.0 / kBinsPerOctave))
        CentreHz.push_back(hz);
    ResponseOfBin.assign(CentreHz.size(), 0.0);
}

void TChainResponse::Add(const double *ReferenceLeft, const double *ReferenceRight,
                         const double *InputLeft, const double *InputRight, size_t Frames)
{
    // The transform and the Hann window are static. They are built once and shared by every
    // instance, since FrameSize is fixed.
    static const TFft fft(FrameSize);
    static const std::vector<double> window = [] {
        std::vector<double> w(FrameSize);
        for (size_t i = 0; i < FrameSize; ++i)
            w[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(FrameSize));
        return w;
    }();
    std::vector<std::complex<double>> z(FrameSize);
    // step is Hz per FFT bin: 48000 / 4096 ≈ 11.72 Hz.
    const double step = double(SampleRate) / double(FrameSize);
    // A bin spans from its centre divided by 2^(1/24) to its centre times 2^(1/24). For the 63 Hz
    // bin at 48 kHz, lo = round(61.2 / 11.72) = 5 and hi = round(64.8 / 11.72) = 6, so it sums FFT
    // bin 5 alone. The max(lo + 1, …) guarantees at least one FFT bin when both edges round
    // together.
    const double halfBin = std::exp2(0.5 / kBinsPerOctave);
    const auto spectrum = [&](const double *Left, const double *Right, size_t At) {
        for (size_t i = 0; i < FrameSize; ++i)
            z[i] = {window[i] * Left[At + i], window[i] * Right[At + i]};
        fft.Forward(z.data());
        std::vector<double> bins(CentreHz.size());
        for (size_t b = 0; b < CentreHz.size(); ++b) {
            const auto lo = size_t(std::lround(CentreHz[b] / halfBin / step));
            const auto hi = std::max(lo + 1, size_t(std::lround(CentreHz[b] * halfBin / step)));
            double power = 0.0;
            // k starts at 1 to skip DC. It stops below FrameSize/2, which keeps z[FrameSize − k]
            // in range.
            for (size_t k = std::max<size_t>(lo, 1); k < std::min(hi, FrameSize / 2); ++k) {
                // The two channels out of one transform of Left + i Right.
                const std::complex<double> a = z[k], c = std::conj(z[FrameSize - k]);
                // With Z = FFT(L + iR), L's bin is (a + c)/2 and R's is (a − c)/(2i), whose
                // magnitude equals |(a − c)/2|. Power is the two channels' sum.
                power += std::norm(0.5 * (a + c)) + std::norm(0.5 * (a - c));
            }
            bins[b] = Db(power);
        }
        return bins;
    };
    // Only whole stretches are taken. Of 10000 frames, 2 stretches are used and 1808 frames
    // dropped. Reference and input rows are appended together, so stretch t pairs up across both.
    for (size_t at = 0; at + FrameSize <= Frames; at += FrameSize) {
        ReferenceDb.push_back(spectrum(ReferenceLeft, ReferenceRight, at));
        InputDb.push_back(spectrum(InputLeft, InputRight, at));
    }
}

bool TChainResponse::Fit()
{
    const size_t bins = CentreHz.size();
    const size_t stretches = ReferenceDb.size();
    // Reset first, so that every early return leaves a flat response.
    ResponseOfBin.assign(bins, 0.0);
    Flat = true;
    if (stretches < kMinStretches || bins == 0)
        return false;
    size_t loud = 0;
    const TCounted counted = CountedBins(ReferenceDb, InputDb, bins, loud);
    // Loud stretches must also reach kMinStretches.
    if (loud < kMinStretches)
        return false;
    std::vector<double> response(bins, 0.0);
    std::vector<bool> known(bins, false);
    FitGainsAndResponse(ReferenceDb, InputDb, counted, response, known);
    if (!FillUnknownBins(known, response))
        return false;
    SmoothAndCentre(response, ResponseOfBin);
    Flat = false;
    return true;
}

double TChainResponse::ResponseDb(double Hz) const
{
    if (CentreHz.empty() || Flat)
        return 0.0;
    if (Hz <= CentreHz.front())
        return ResponseOfBin.front();
    if (Hz >= CentreHz.back())
        return ResponseOfBin.back();
    // position counts bins above the first. Hz = 126 with the first centre at 63 gives 12, and f =
    // 0 returns bin 12. b is capped at size − 2, so b + 1 stays valid.
    const double position = std::log2(Hz / CentreHz.front()) * kBinsPerOctave;
    const auto b = std::min(size_t(position), CentreHz.size() - 2);
    const double f = position - double(b);
    return ResponseOfBin[b] * (1.0 - f) + ResponseOfBin[b + 1] * f;
}

void TChainResponse::Flatten(std::vector<double> &Left, std::vector<double> &Right) const
{
    if (Flat || Left.empty())
        return;
    const size_t frames = Left.size();
    // The transform size covers the stretch plus FrameSize zeros. Circular wrap-around of the
    // filter then falls into zeros, not onto the other end. For 10000 frames, SizeFor(14096) =
    // 16384.
    const size_t n = TFft::SizeFor(frames + FrameSize);
    // The cached transform is rebuilt only when the size changes. It is mutable, so Flatten stays
    // const.
    if (!Transform || Transform->Size() != n)
        Transform = std::make_unique<TFft>(n);
    const TFft &fft = *Transform;
    std::vector<std::complex<double>> z(n);
    for (size_t i = 0; i < frames; ++i)
        z[i] = {Left[i], Right[i]};
    fft.Forward(z.data());
    // A real, even gain keeps Left in the real part and Right in the imaginary.
    for (size_t k = 0; k <= n / 2; ++k) {
        const double hz = double(k) * double(SampleRate) / double(n);
        // The amplitude gain is 10^(−response/20), the inverse of the response. Dividing by n
        // undoes the unscaled forward and inverse pair.
        const double gain = std::pow(10.0, -ResponseDb(hz) / 20.0) / double(n);
        z[k] *= gain;
        // k and n − k get the same real gain, which keeps the packed Left and Right apart. Bins 0
        // and n/2 have no mirror and are scaled once.
        if (k > 0 && k < n / 2)
            z[n - k] *= gain;
    }
    fft.Inverse(z.data());
    for (size_t i = 0; i < frames; ++i) {
        Left[i] = z[i].real();
        Right[i] = z[i].imag();
    }
}
