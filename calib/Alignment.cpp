// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/Alignment.h"

#include "calib/Fft.h"
#include "calib/LineConsensus.h"
#include "calib/ParabolaVertex.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

// Coarse: band-level shapes at 8 kHz, 64 ms frames every 5 ms.
constexpr double kShapeRate = 8000.0;
constexpr size_t kShapeFrame = 512;
constexpr size_t kShapeHop = 40;
constexpr size_t kShapeBands = 24;
constexpr double kShapeLowHz = 100.0;
constexpr double kShapeHighHz = 3600.0;
constexpr double kShapeFloorDb = -120.0;
constexpr double kShapeRangeDb = 40.0;
constexpr double kShapeDepthDb = 30.0;
constexpr double kBlockSeconds = 8.0;
constexpr int kMaxBlocks = 12;
// A block's shape correlation counts from this on; different programmes stay
// under about 0.15.
constexpr double kMinShapeCorrelation = 0.3;
// And its middle, as waveforms at 4 kHz (100 Hz to 1.8 kHz, where a clock
// difference smears the peak least): what places stationary noise, which has
// no shape that changes.
constexpr double kWaveRate = 4000.0;
constexpr double kWaveSeconds = 4.0;
constexpr double kWaveLowHz = 100.0;
constexpr double kWaveHighHz = 1800.0;
// Waveform peaks of unrelated signals stay near sqrt(2 ln lags), under 5 for
// the lags searched here.
constexpr double kClearWavePeak = 10.0;
// Block peaks agree when they lie on one line within this, besides the drift
// a block smears them by.
constexpr double kCoarseAgreeSeconds = 0.015;
// Below -120 dBFS RMS a block holds no programme.
constexpr double kSilentRms = 1e-6;

// Fine: waveforms in blocks whose cross-spectra are summed.
constexpr double kFineLowHz = 100.0;
constexpr double kFineHighHz = 8000.0;
constexpr size_t kFineBlockFrames = 32768;
constexpr size_t kMaxLocateFrames = size_t(1) << 20;
// Waveform peaks of broadband programmes stand 25 to 100 times over the
// correlation's RMS; on sustained tones they stay under 9.
constexpr double kClearPeak = 12.0;
constexpr double kFineAgreeSeconds = 1e-4;
// Channels: stretches of 4 s; one pairing wins over the other by this
// factor; a reference whose side signal stays this far under its mid is mono.
constexpr double kChannelSeconds = 4.0;
constexpr uint64_t kChannelStretches = 4;
constexpr double kChannelMargin = 1.5;
constexpr double kMonoSideFraction = 1e-3;
// Lags this close to the peak are left out of the RMS.
constexpr size_t kPeakReach = 4;
constexpr double kTaperFraction = 0.1;

struct TPeak
{
    double Lag = 0.0; // fractional
    double Strength = 0.0;
    bool Inverted = false; // the peak was negative
};

// A parabola through Values[Best] and its neighbours places the peak between
// lags.
double Interpolated(const std::vector<double> &Values, size_t Best)
{
    if (Best == 0 || Best + 1 >= Values.size())
        return double(Best);
    const auto at = double(Best);
    double peak = at;
    if (!ParabolaVertex(at - 1.0, Values[Best - 1], at, Values[Best], at + 1.0, Values[Best + 1],
                        false, peak))
        return at;
    return std::clamp(peak, at - 0.5, at + 0.5);
}

// Raised-cosine ends over Fraction of the length at each end: cut edges are
// broadband steps, which the phase transform would line up with each other.
void Taper(double *Signal, size_t Frames, double Fraction)
{
    const auto ramp = size_t(Fraction * double(Frames));
    for (size_t i = 0; i < ramp; ++i) {
        const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * (double(i) + 0.5) / double(ramp));
        Signal[i] *= w;
        Signal[Frames - 1 - i] *= w;
    }
}

// Sums the cross-spectra of pairs of stretches (X, and Y reaching Lags - 1
// frames beyond it) and finds the lag at which Y holds X: the generalised
// cross-correlation with phase-transform weighting.
class TCrossSpectrum
{
public:
    explicit TCrossSpectrum(size_t Size)
        : Fft(Size)
        , Sum(Size)
        , A(Size)
        , B(Size)
    { }

    void Add(const double *X, size_t XFrames, const double *Y, size_t YFrames)
    {
        std::fill(A.begin(), A.end(), 0.0);
        std::fill(B.begin(), B.end(), 0.0);
        std::copy_n(X, XFrames, A.begin());
        std::copy_n(Y, YFrames, B.begin());
        Fft.Forward(A.data());
        Fft.Forward(B.data());
        for (size_t k = 0; k < Sum.size(); ++k)
            Sum[k] += B[k] * std::conj(A[k]);
    }

    // Strength: the peak over the RMS of the lags away from it. An inverted
    // reference gives a negative peak, as good as a positive one.
    TPeak Peak(size_t Lags, double Rate, double LowHz, double HighHz)
    {
        const size_t n = Sum.size();
        for (size_t k = 0; k < n; ++k) {
            const double hz = double(std::min(k, n - k)) * Rate / double(n);
            const double magnitude = std::abs(Sum[k]);
            A[k] = (hz >= LowHz && hz <= HighHz && magnitude > 0.0) ? Sum[k] / magnitude : 0.0;
        }
        Fft.Inverse(A.data());
        std::vector<double> c(Lags);
        for (size_t m = 0; m < Lags; ++m)
            c[m] = A[m].real();
        size_t best = 0;
        for (size_t m = 1; m < Lags; ++m)
            if (std::fabs(c[m]) > std::fabs(c[best]))
                best = m;
        const bool inverted = c[best] < 0.0;
        if (inverted)
            for (double &v : c)
                v = -v;
        double sumSq = 0.0;
        size_t count = 0;
        for (size_t m = 0; m < Lags; ++m)
            if (m + kPeakReach < best || m > best + kPeakReach) {
                sumSq += c[m] * c[m];
                ++count;
            }
        const double rms = count ? std::sqrt(sumSq / double(count)) : 0.0;
        return {Interpolated(c, best), rms > 0.0 ? c[best] / rms : 0.0, inverted};
    }

private:
    TFft Fft;
    std::vector<std::complex<double>> Sum, A, B;
};

using TShape = std::array<double, kShapeBands>;

// Band levels in dB per frame of a mono signal at kShapeRate, each frame's
// mean over the bands taken away, then each band's mean over the frames.
std::vector<TShape> Shapes(const std::vector<double> &Mono)
{
    static const TFft fft(kShapeFrame);
    std::array<size_t, kShapeBands + 1> edges;
    for (size_t b = 0; b <= kShapeBands; ++b) {
        const double hz = kShapeLowHz
                * std::pow(kShapeHighHz / kShapeLowHz, double(b) / double(kShapeBands));
        edges[b] = std::max<size_t>(1, size_t(std::lround(hz * kShapeFrame / kShapeRate)));
    }
    const size_t frames
            = Mono.size() < kShapeFrame ? 0 : (Mono.size() - kShapeFrame) / kShapeHop + 1;
    std::vector<TShape> shapes(frames);
    std::vector<double> levels(frames);
    static const std::vector<double> window = [] {
        std::vector<double> w(kShapeFrame);
        for (size_t i = 0; i < kShapeFrame; ++i)
            w[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(kShapeFrame));
        return w;
    }();
    std::vector<std::complex<double>> buffer(kShapeFrame);
    for (size_t f = 0; f < frames; ++f) {
        for (size_t i = 0; i < kShapeFrame; ++i)
            buffer[i] = window[i] * Mono[f * kShapeHop + i];
        fft.Forward(buffer.data());
        double strongest = kShapeFloorDb;
        for (size_t b = 0; b < kShapeBands; ++b) {
            double power = 0.0;
            // Narrow low bands take at least their nearest bin.
            for (size_t k = edges[b]; k < std::max(edges[b + 1], edges[b] + 1); ++k)
                power += std::norm(buffer[k]);
            shapes[f][b] = std::max(kShapeFloorDb, 10.0 * std::log10(power + 1e-30));
            strongest = std::max(strongest, shapes[f][b]);
        }
        // Bands far under the frame's strongest hold whatever noise floor a
        // capture has, and one has more than the other: they all read alike.
        double frameMean = 0.0;
        for (size_t b = 0; b < kShapeBands; ++b) {
            shapes[f][b] = std::max(shapes[f][b], strongest - kShapeDepthDb);
            frameMean += shapes[f][b];
        }
        frameMean /= double(kShapeBands);
        levels[f] = strongest;
        for (size_t b = 0; b < kShapeBands; ++b)
            shapes[f][b] -= frameMean;
    }
    // Frames far below the loud ones hold the noise floor's shape, which
    // takes over in a reference sooner than in a capture (CX raises quiet
    // passages): left out, they cannot pull the peak.
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const double loud = sorted.empty() ? 0.0 : sorted[sorted.size() * 95 / 100];
    TShape mean {};
    size_t kept = 0;
    for (size_t f = 0; f < frames; ++f) {
        if (levels[f] < loud - kShapeRangeDb) {
            shapes[f].fill(0.0);
            continue;
        }
        ++kept;
        for (size_t b = 0; b < kShapeBands; ++b)
            mean[b] += shapes[f][b];
    }
    for (size_t f = 0; f < frames; ++f)
        if (levels[f] >= loud - kShapeRangeDb)
            for (size_t b = 0; b < kShapeBands; ++b)
                shapes[f][b] -= mean[b] / double(kept);
    return shapes;
}

// Where Y's frames hold X's: the normalised correlation of the shapes at lags
// 0 .. Y.size() - X.size(), summed over the bands. Strength: the correlation
// at the peak.
TPeak ShapePeak(const std::vector<TShape> &X, const std::vector<TShape> &Y)
{
    const size_t lags = Y.size() - X.size() + 1;
    const size_t n = TFft::SizeFor(X.size() + Y.size());
    const TFft fft(n);
    std::vector<std::complex<double>> a(n), b(n), sum(n);
    for (size_t band = 0; band < kShapeBands; ++band) {
        std::fill(a.begin(), a.end(), 0.0);
        std::fill(b.begin(), b.end(), 0.0);
        for (size_t t = 0; t < X.size(); ++t)
            a[t] = X[t][band];
        for (size_t t = 0; t < Y.size(); ++t)
            b[t] = Y[t][band];
        fft.Forward(a.data());
        fft.Forward(b.data());
        for (size_t k = 0; k < n; ++k)
            sum[k] += b[k] * std::conj(a[k]);
    }
    fft.Inverse(sum.data());
    double xEnergy = 0.0;
    for (const TShape &s : X)
        for (double v : s)
            xEnergy += v * v;
    std::vector<double> prefix(Y.size() + 1, 0.0);
    for (size_t t = 0; t < Y.size(); ++t) {
        double e = 0.0;
        for (double v : Y[t])
            e += v * v;
        prefix[t + 1] = prefix[t] + e;
    }
    std::vector<double> ncc(lags);
    for (size_t l = 0; l < lags; ++l) {
        const double yEnergy = prefix[l + X.size()] - prefix[l];
        ncc[l] = xEnergy > 0.0 && yEnergy > 0.0
                ? sum[l].real() / double(n) / std::sqrt(xEnergy * yEnergy)
                : 0.0;
    }
    const auto best = size_t(std::max_element(ncc.begin(), ncc.end()) - ncc.begin());
    return {Interpolated(ncc, best), ncc[best]};
}

double Rms(const std::vector<double> &Signal)
{
    double sum = 0.0;
    for (double v : Signal)
        sum += v * v;
    return Signal.empty() ? 0.0 : std::sqrt(sum / double(Signal.size()));
}

} // namespace

TCalibSource MappedSource(const TCalibSource &Source, const TChannelMap &Map)
{
    TCalibSource mapped = Source;
    if (!Map.Swapped && !Map.LeftInverted && !Map.RightInverted)
        return mapped;
    mapped.Read = [&Source, Map](uint64_t Start, size_t Frames, double *Left, double *Right) {
        // The file's channels, each inverted back, then put in their places.
        double *fileLeft = Map.Swapped ? Right : Left;
        double *fileRight = Map.Swapped ? Left : Right;
        const size_t n = Source.Read(Start, Frames, fileLeft, fileRight);
        for (size_t i = 0; i < n; ++i) {
            if (Map.LeftInverted)
                fileLeft[i] = -fileLeft[i];
            if (Map.RightInverted)
                fileRight[i] = -fileRight[i];
        }
        return n;
    };
    return mapped;
}

TAligner::TAligner(const TCalibSource &Reference, const TCalibSource &Input)
    : Reference(Reference)
    , Input(Input)
    , ReferenceReader(Reference)
    , InputReader(Input)
{ }

double TAligner::ReferenceFrame(const TAlignment &Line, double InputFrame) const
{
    return (Line.OffsetSeconds + Line.Scale * InputFrame / double(Input.SampleRate))
            * double(Reference.SampleRate);
}

double TAligner::ReferenceStep(const TAlignment &Line) const
{
    return Line.Scale * double(Reference.SampleRate) / double(Input.SampleRate);
}

TAligner::TCoarse TAligner::FindCoarse(const TOverlap &Around, double ReachSeconds, double MaxDrift,
                                       TAlignment &Line)
{
    Agreeing = Sounding = 0;
    const double inSeconds = double(Input.Frames) / double(Input.SampleRate);
    const double first = std::clamp(Around.InputFirstSeconds, 0.0, inSeconds);
    const double span = std::clamp(Around.InputLastSeconds, first, inSeconds) - first;
    const double refSeconds = double(Reference.Frames) / double(Reference.SampleRate);
    const double block = std::min(kBlockSeconds, span);
    const auto blockFrames = size_t(block * kShapeRate);
    if (blockFrames < kShapeFrame)
        return TCoarse::NoMatch;
    const int blocks = std::clamp(int((span - block) / block) + 1, 1, kMaxBlocks);

    std::vector<TTimePair> peaks;
    bool inputSound = false, referenceSound = false;
    std::vector<double> x(blockFrames), y;
    for (int b = 0; b < blocks; ++b) {
        const double start = first + (blocks == 1 ? 0.0 : (span - block) * b / (blocks - 1));
        double inHeld = 0.0, refHeld = 0.0;
        if (!InputReader.ReadMono(start * Input.SampleRate, Input.SampleRate / kShapeRate,
                                  blockFrames, x.data(), &inHeld))
            return TCoarse::ReadFailed;
        // The reference around where Around puts the block, as far as the
        // search may reach; a block may also overlap the reference's start
        // or end only in part.
        const double centre = Around.Line.OffsetSeconds + Around.Line.Scale * start;
        const double reach = ReachSeconds + MaxDrift * std::fabs(start - first);
        const double from = std::max(centre - reach, -block);
        const double to = std::min(centre + block + reach, refSeconds + block);
        // Enough of the reference to find the block in, at some lag (the
        // full reach cut short by the reference's ends by no more than half).
        if (to - from < block + 0.5 * std::min(2.0 * reach, block))
            continue;
        y.assign(size_t((to - from) * kShapeRate), 0.0);
        if (!ReferenceReader.ReadMono(from * Reference.SampleRate,
                                      Reference.SampleRate / kShapeRate, y.size(), y.data(),
                                      &refHeld))
            return TCoarse::ReadFailed;
        const bool inSound = Rms(x) > kSilentRms;
        const bool refSound = Rms(y) > kSilentRms;
        inputSound |= inSound;
        referenceSound |= refSound;
        if (!inSound || !refSound)
            continue;
        ++Sounding;
        const TPeak shape = ShapePeak(Shapes(x), Shapes(y));
        if (shape.Strength >= kMinShapeCorrelation)
            peaks.push_back({inHeld / Input.SampleRate,
                             refHeld / Reference.SampleRate + shape.Lag * kShapeHop / kShapeRate,
                             shape.Strength, b});

        const double middle = start + (block - kWaveSeconds) / 2.0;
        const auto waveFrames = size_t(std::min(kWaveSeconds, block) * kWaveRate);
        std::vector<double> wx(waveFrames), wy(size_t((to - from) * kWaveRate));
        if (!InputReader.ReadMono(std::max(0.0, middle) * Input.SampleRate,
                                  Input.SampleRate / kWaveRate, wx.size(), wx.data(), &inHeld)
            || !ReferenceReader.ReadMono(from * Reference.SampleRate,
                                         Reference.SampleRate / kWaveRate, wy.size(), wy.data(),
                                         &refHeld))
            return TCoarse::ReadFailed;
        Taper(wx.data(), wx.size(), kTaperFraction);
        Taper(wy.data(), wy.size(), kTaperFraction * double(wx.size()) / double(wy.size()));
        TCrossSpectrum spectrum(TFft::SizeFor(wx.size() + wy.size()));
        spectrum.Add(wx.data(), wx.size(), wy.data(), wy.size());
        const TPeak wave
                = spectrum.Peak(wy.size() - wx.size() + 1, kWaveRate, kWaveLowHz, kWaveHighHz);
        if (wave.Strength >= kClearWavePeak)
            peaks.push_back({inHeld / Input.SampleRate,
                             refHeld / Reference.SampleRate + wave.Lag / kWaveRate,
                             wave.Strength / kClearWavePeak * kMinShapeCorrelation, b});
    }
    if (!inputSound)
        return TCoarse::InputSilent;
    if (!referenceSound)
        return TCoarse::ReferenceSilent;
    Line = Around.Line;
    std::vector<bool> agrees;
    const int count
            = LineConsensus(peaks, kCoarseAgreeSeconds + MaxDrift * block, MaxDrift, Line, agrees);
    std::vector<bool> blockAgrees(size_t(blocks), false);
    for (size_t i = 0; i < peaks.size(); ++i)
        if (agrees[i])
            blockAgrees[size_t(peaks[i].Group)] = true;
    Agreeing = int(std::count(blockAgrees.begin(), blockAgrees.end(), true));
    // Two peaks that agree, from two blocks or from both ways of one block
    // where there was one to look at.
    if (count < 2 || (Agreeing < 2 && Sounding > 1))
        return TCoarse::NoMatch;
    return TCoarse::Found;
}

bool TAligner::Refine(const std::vector<int64_t> &Starts, size_t Frames, size_t MaxLagFrames,
                      double MaxDrift, TAlignment &Line, std::vector<TLocated> &Located) const
{
    Located.assign(Starts.size(), {});
    std::vector<TTimePair> pairs;
    std::vector<size_t> of;
    const double step = ReferenceStep(Line);
    // At high rates the middle of each excerpt, to bound the memory.
    const size_t frames = std::min(Frames, kMaxLocateFrames);
    const size_t skip = (Frames - frames) / 2;
    for (size_t k = 0; k < Starts.size(); ++k) {
        TLocated found;
        if (!Locate(Line, uint64_t(Starts[k]) + skip, frames, MaxLagFrames, found))
            return false;
        Located[k].Strength = found.Strength;
        Located[k].ReferenceFrame = found.ReferenceFrame - step * double(skip);
        // The correlation gives the stretch's mean position: its middle.
        if (found.Strength >= kClearPeak) {
            pairs.push_back(
                    {(double(Starts[k] + int64_t(skip)) + double(frames) / 2.0) / Input.SampleRate,
                     (found.ReferenceFrame + step * double(frames) / 2.0) / Reference.SampleRate,
                     found.Strength});
            of.push_back(k);
        }
    }
    TAlignment fine = Line;
    std::vector<bool> agrees;
    const int count = LineConsensus(pairs, kFineAgreeSeconds, MaxDrift, fine, agrees);
    if (count >= 2 || (count == 1 && Starts.size() == 1)) {
        Line = fine;
        for (size_t i = 0; i < pairs.size(); ++i)
            Located[of[i]].Agrees = agrees[i];
    }
    return true;
}

bool TAligner::FindChannels(const TAlignment &Line, double FirstSeconds, double LastSeconds,
                            size_t MaxLagFrames, TChannelMap &Map) const
{
    Map = {};
    const auto frames = size_t(kChannelSeconds * Input.SampleRate);
    const auto first = uint64_t(std::max(0.0, FirstSeconds) * Input.SampleRate);
    const auto last = uint64_t(std::max(0.0, LastSeconds) * Input.SampleRate);
    if (last < first + frames)
        return true;
    const uint64_t span = last - frames - first;
    const int stretches = int(std::min<uint64_t>(kChannelStretches, span / frames + 1));
    const size_t reach = 2 * MaxLagFrames;
    const size_t size = TFft::SizeFor(std::min(frames, kFineBlockFrames) + reach);
    // [2 * input channel + reference channel]. Built one by one: GCC 12
    // frees an array initialised from temporaries twice when one of them
    // runs out of memory.
    std::vector<TCrossSpectrum> pairs;
    pairs.reserve(4);
    for (int p = 0; p < 4; ++p)
        pairs.emplace_back(size);
    double mid = 0.0, side = 0.0;
    std::vector<double> in[2] = {std::vector<double>(frames), std::vector<double>(frames)};
    std::vector<double> ref[2]
            = {std::vector<double>(frames + reach), std::vector<double>(frames + reach)};
    std::vector<double> x, y;
    const double step = ReferenceStep(Line);
    for (int s = 0; s < stretches; ++s) {
        const uint64_t start
                = first + (stretches == 1 ? 0 : span * uint64_t(s) / uint64_t(stretches - 1));
        if (Input.Read(start, frames, in[0].data(), in[1].data()) != frames
            || !ReferenceReader.Read(ReferenceFrame(Line, double(start) - double(MaxLagFrames)),
                                     step, frames + reach, ref[0].data(), ref[1].data()))
            return false;
        for (size_t i = 0; i < frames + reach; ++i) {
            mid += (ref[0][i] + ref[1][i]) * (ref[0][i] + ref[1][i]);
            side += (ref[0][i] - ref[1][i]) * (ref[0][i] - ref[1][i]);
        }
        for (size_t at = 0; at + size - reach <= frames; at += size - reach) {
            const size_t n = size - reach;
            for (int a = 0; a < 2; ++a)
                for (int b = 0; b < 2; ++b) {
                    x.assign(in[a].begin() + long(at), in[a].begin() + long(at + n));
                    y.assign(ref[b].begin() + long(at), ref[b].begin() + long(at + n + reach));
                    Taper(x.data(), n, kTaperFraction);
                    Taper(y.data(), n + reach, kTaperFraction * double(n) / double(n + reach));
                    pairs[size_t(2 * a + b)].Add(x.data(), n, y.data(), n + reach);
                }
        }
    }
    if (side < kMonoSideFraction * mid) {
        Map.Mono = true;
        return true;
    }
    TPeak peak[2][2];
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            peak[a][b] = pairs[size_t(2 * a + b)].Peak(reach + 1, double(Input.SampleRate),
                                                       kFineLowHz, kFineHighHz);
    const double direct = peak[0][0].Strength + peak[1][1].Strength;
    const double crossed = peak[0][1].Strength + peak[1][0].Strength;
    Map.Swapped = crossed > kChannelMargin * direct && peak[0][1].Strength >= kClearPeak
            && peak[1][0].Strength >= kClearPeak;
    const TPeak &left = Map.Swapped ? peak[1][0] : peak[0][0];
    const TPeak &right = Map.Swapped ? peak[0][1] : peak[1][1];
    Map.LeftInverted = left.Inverted && left.Strength >= kClearPeak;
    Map.RightInverted = right.Inverted && right.Strength >= kClearPeak;
    return true;
}

bool TAligner::Locate(const TAlignment &Line, uint64_t Start, size_t Frames, size_t MaxLagFrames,
                      TLocated &Found) const
{
    // The input mixed to mono as it is read, in blocks.
    std::vector<double> left(Frames), reference(Frames + 2 * MaxLagFrames);
    {
        std::vector<double> right(std::min(Frames, kFineBlockFrames));
        for (size_t at = 0; at < Frames; at += right.size()) {
            const size_t n = std::min(right.size(), Frames - at);
            if (Input.Read(Start + at, n, left.data() + at, right.data()) != n)
                return false;
            for (size_t i = 0; i < n; ++i)
                left[at + i] = 0.5 * (left[at + i] + right[i]);
        }
    }
    const double step = ReferenceStep(Line);
    double held = 0.0;
    if (!ReferenceReader.ReadMono(ReferenceFrame(Line, double(Start) - double(MaxLagFrames)), step,
                                  reference.size(), reference.data(), &held))
        return false;
    const size_t blockFrames = std::min(Frames, kFineBlockFrames);
    const size_t reach = 2 * MaxLagFrames;
    TCrossSpectrum spectrum(TFft::SizeFor(blockFrames + reach));
    std::vector<double> x(blockFrames), y(blockFrames + reach);
    for (size_t at = 0; at < Frames; at += blockFrames) {
        const size_t n = std::min(blockFrames, Frames - at);
        std::copy_n(left.begin() + long(at), n, x.begin());
        std::copy_n(reference.begin() + long(at), n + reach, y.begin());
        Taper(x.data(), n, kTaperFraction);
        Taper(y.data(), n + reach, kTaperFraction * double(n) / double(n + reach));
        spectrum.Add(x.data(), n, y.data(), n + reach);
    }
    const TPeak peak = spectrum.Peak(reach + 1, double(Input.SampleRate), kFineLowHz, kFineHighHz);
    Found.ReferenceFrame = held + peak.Lag * step;
    Found.Strength = peak.Strength;
    return true;
}
