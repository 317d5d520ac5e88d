// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/OverlapFinder.h"

#include "calib/Fft.h"
#include "calib/LineConsensus.h"
#include "calib/ParabolaVertex.h"
#include "calib/ResampledReader.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <new>
#include <numbers>
#include <system_error>
#include <thread>

namespace {

constexpr size_t kBands = TOverlapFinder::Bands;
using TFrame = TOverlapFinder::TFrame;

constexpr double kRate = 8000.0;
constexpr size_t kFrameSize = 512;
constexpr size_t kHop = 256;
constexpr double kFrameSeconds = double(kHop) / kRate;
constexpr double kLowHz = 100.0;
constexpr double kHighHz = 3600.0;
constexpr double kFloorDb = -120.0;
// Bands this far under the frame's strongest read alike: whatever noise
// floor a recording has.
constexpr double kDepthDb = 30.0;
// Frames this far under the loud ones hold the noise floor's shape: left out.
constexpr double kRangeDb = 40.0;
constexpr double kChunkSeconds = 30.0;
constexpr double kSegmentSeconds = 10.0;
constexpr double kSegmentHopSeconds = 5.0;
// Segments are first tried sparsely, then, when they find no line, all of
// them up to the most.
constexpr size_t kFirstSegments = 12;
constexpr size_t kMaxSegments = 48;
// A segment's peak counts from this on; unrelated programmes stay under
// about 0.2 over an hour of lags.
constexpr double kMinCorrelation = 0.3;
constexpr double kAgreeSeconds = 2.0 * kFrameSeconds;
// The walk along the line.
constexpr double kWalkSeconds = 4.0;
constexpr double kWalkHopSeconds = 2.0;
constexpr double kWalkCorrelation = 0.3;
constexpr int kWalkSlackFrames = 3;
// The passage's ends, in windows of 1 s.
constexpr double kFineWalkSeconds = 1.0;
constexpr double kFineCorrelation = 0.4;
// A window with fewer frames of programme than this, in either, is quiet.
constexpr double kMinSoundingFraction = 0.25;
// Below -120 dBFS RMS a frame holds no programme.
constexpr double kSilentPower = 1e-12;

struct TPrint
{
    std::vector<TFrame> Frames;
    std::vector<bool> Sounding; // holds programme (not left out)
    bool Sound = false; // any frame above digital silence
};

// The fingerprint of Source (see the class comment). False when a read fails.
bool Fingerprint(const TCalibSource &Source, TPrint &Print)
{
    static const TFft fft(kFrameSize);
    std::array<size_t, kBands + 1> edges;
    for (size_t b = 0; b <= kBands; ++b) {
        const double hz = kLowHz * std::pow(kHighHz / kLowHz, double(b) / double(kBands));
        edges[b] = std::max<size_t>(1, size_t(std::lround(hz * kFrameSize / kRate)));
    }
    std::array<double, kFrameSize> window;
    for (size_t i = 0; i < kFrameSize; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(kFrameSize));

    const TResampledReader reader(Source, TResampledReader::TQuality::Quick);
    const double step = double(Source.SampleRate) / kRate;
    const auto total = size_t(double(Source.Frames) / step);
    const size_t frames = total < kFrameSize ? 0 : (total - kFrameSize) / kHop + 1;
    Print.Frames.assign(frames, {});
    Print.Sounding.assign(frames, false);
    std::vector<double> levels(frames, kFloorDb);
    const size_t chunk = size_t(kChunkSeconds * kRate) / kHop * kHop;
    std::vector<double> left(chunk + kFrameSize), right(chunk + kFrameSize);
    std::vector<std::complex<double>> z(kFrameSize);
    for (size_t at = 0; at < frames * kHop; at += chunk) {
        const size_t n = std::min(chunk + kFrameSize - kHop, total - at);
        if (!reader.Read(double(at) * step, step, n, left.data(), right.data()))
            return false;
        for (size_t f = at / kHop; f < frames && f * kHop < at + chunk; ++f) {
            const size_t from = f * kHop - at;
            double power = 0.0;
            for (size_t i = 0; i < kFrameSize; ++i) {
                z[i] = {window[i] * left[from + i], window[i] * right[from + i]};
                power += std::norm(z[i]);
            }
            Print.Sound |= power > kSilentPower * kFrameSize;
            fft.Forward(z.data());
            TFrame &frame = Print.Frames[f];
            double strongest = kFloorDb;
            std::array<double, kBands> db;
            for (size_t b = 0; b < kBands; ++b) {
                double sum = 0.0;
                // Narrow low bands take at least their nearest bin.
                for (size_t k = edges[b]; k < std::max(edges[b + 1], edges[b] + 1); ++k) {
                    // Both channels out of one transform of Left + i Right.
                    const std::complex<double> a = z[k], c = std::conj(z[kFrameSize - k]);
                    sum += std::norm(0.5 * (a + c)) + std::norm(0.5 * (a - c));
                }
                db[b] = std::max(kFloorDb, 10.0 * std::log10(sum + 1e-30));
                strongest = std::max(strongest, db[b]);
            }
            double mean = 0.0;
            for (size_t b = 0; b < kBands; ++b) {
                db[b] = std::max(db[b], strongest - kDepthDb);
                mean += db[b];
            }
            mean /= double(kBands);
            for (size_t b = 0; b < kBands; ++b)
                frame[b] = float(db[b] - mean);
            levels[f] = strongest;
        }
    }
    if (frames == 0)
        return true;
    std::vector<double> sorted = levels;
    const auto at95 = sorted.begin() + long(sorted.size() * 95 / 100);
    std::nth_element(sorted.begin(), at95, sorted.end());
    const double loud = *at95;
    std::array<double, kBands> mean {};
    size_t kept = 0;
    for (size_t f = 0; f < frames; ++f) {
        Print.Sounding[f] = levels[f] > kFloorDb && levels[f] >= loud - kRangeDb;
        if (!Print.Sounding[f])
            continue;
        ++kept;
        for (size_t b = 0; b < kBands; ++b)
            mean[b] += Print.Frames[f][b];
    }
    for (size_t f = 0; f < frames; ++f)
        for (size_t b = 0; b < kBands; ++b)
            Print.Frames[f][b]
                    = Print.Sounding[f] ? float(Print.Frames[f][b] - mean[b] / double(kept)) : 0.0f;
    return true;
}

double Energy(const TFrame &Frame)
{
    double e = 0.0;
    for (float v : Frame)
        e += double(v) * double(v);
    return e;
}

// Correlates stretches of Probe with the whole of Target: per stretch, the
// normalised correlation of the fingerprints at every lag, through FFTs of
// bands taken in pairs (a pair's real parts sum both bands' correlations).
class TSearch
{
public:
    TSearch(const std::vector<TFrame> &Target, size_t StretchFrames)
        : Stretch(StretchFrames)
        , Pad(StretchFrames / 2)
        , Size(TFft::SizeFor(Target.size() + 2 * Pad + StretchFrames))
        , Fft(Size)
        , TargetSpectra(kBands / 2, std::vector<std::complex<double>>(Size))
        , Prefix(Target.size() + 2 * Pad + 1, 0.0)
    {
        // The target with half a stretch of silence either side, so a
        // stretch may overlap its ends in part.
        for (size_t p = 0; p < kBands / 2; ++p) {
            std::vector<std::complex<double>> &y = TargetSpectra[p];
            for (size_t t = 0; t < Target.size(); ++t)
                y[Pad + t] = {Target[t][2 * p], Target[t][2 * p + 1]};
            Fft.Forward(y.data());
        }
        for (size_t t = 0; t < Target.size() + 2 * Pad; ++t)
            Prefix[t + 1] = Prefix[t]
                    + (t >= Pad && t < Pad + Target.size() ? Energy(Target[t - Pad]) : 0.0);
    }

    // Normalised correlation of Probe[From, From + Stretch) at target frame
    // Lag - Pad, for Lag in [0, Lags()).
    std::vector<double> Correlate(const std::vector<TFrame> &Probe, size_t From)
    {
        std::vector<std::complex<double>> &sum = Sum, &x = X;
        std::fill(sum.begin(), sum.end(), 0.0);
        double probeEnergy = 0.0;
        for (size_t p = 0; p < kBands / 2; ++p) {
            std::fill(x.begin(), x.end(), 0.0);
            for (size_t t = 0; t < Stretch; ++t)
                x[t] = {Probe[From + t][2 * p], Probe[From + t][2 * p + 1]};
            Fft.Forward(x.data());
            const std::vector<std::complex<double>> &y = TargetSpectra[p];
            for (size_t k = 0; k < Size; ++k)
                sum[k] += y[k] * std::conj(x[k]);
        }
        for (size_t t = 0; t < Stretch; ++t)
            probeEnergy += Energy(Probe[From + t]);
        Fft.Inverse(sum.data());
        std::vector<double> ncc(Lags(), 0.0);
        for (size_t l = 0; l < ncc.size(); ++l) {
            const double targetEnergy = Prefix[l + Stretch] - Prefix[l];
            if (probeEnergy > 0.0 && targetEnergy > 0.0)
                ncc[l] = sum[l].real() / double(Size) / std::sqrt(probeEnergy * targetEnergy);
        }
        return ncc;
    }

    size_t Lags() const { return Prefix.size() - Stretch; }
    size_t PadFrames() const { return Pad; }

private:
    size_t Stretch;
    size_t Pad;
    size_t Size;
    TFft Fft;
    std::vector<std::vector<std::complex<double>>> TargetSpectra;
    std::vector<double> Prefix; // energy of the padded target's frames, summed
    std::vector<std::complex<double>> Sum = std::vector<std::complex<double>>(Size);
    std::vector<std::complex<double>> X = std::vector<std::complex<double>>(Size);
};

// The normalised correlation of Input[From, From + Frames) with Reference
// from frame At on; zero when either holds too little programme there.
double WindowCorrelation(const TPrint &Input, const TPrint &Reference, size_t From, size_t Frames,
                         int64_t At, bool &Quiet)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    size_t inSound = 0, refSound = 0;
    for (size_t t = 0; t < Frames; ++t) {
        const int64_t r = At + int64_t(t);
        const TFrame &x = Input.Frames[From + t];
        inSound += Input.Sounding[From + t];
        if (r < 0 || r >= int64_t(Reference.Frames.size()))
            continue;
        const TFrame &y = Reference.Frames[size_t(r)];
        refSound += Reference.Sounding[size_t(r)];
        for (size_t b = 0; b < kBands; ++b) {
            xy += double(x[b]) * double(y[b]);
            xx += double(x[b]) * double(x[b]);
            yy += double(y[b]) * double(y[b]);
        }
    }
    const auto least = size_t(kMinSoundingFraction * double(Frames));
    Quiet = inSound < least || refSound < least;
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// Both fingerprints, the two at once: each source is still read by one
// thread only. False when a read fails.
bool FingerprintBoth(const TCalibSource &ReferenceSource, const TCalibSource &InputSource,
                     TPrint &ReferencePrint, TPrint &InputPrint)
{
    bool referenceRead = false;
    bool referenceOutOfMemory = false;
    {
        // Out of memory in the other thread is out of memory here; no thread
        // to be had: one after the other.
        const auto readReference = [&] {
            try {
                referenceRead = Fingerprint(ReferenceSource, ReferencePrint);
            } catch (const std::bad_alloc &) {
                referenceOutOfMemory = true;
            }
        };
        std::jthread other;
        try {
            other = std::jthread(readReference);
        } catch (const std::system_error &) {
            readReference();
        }
        if (!Fingerprint(InputSource, InputPrint))
            return false;
    }
    if (referenceOutOfMemory)
        throw std::bad_alloc();
    return referenceRead;
}

// Stretches of the probe looked for in the target, and where their peaks
// may lie.
struct TSegmentSearch
{
    const TPrint &Probe;
    bool ProbeIsInput;
    size_t Stretch;
    TSearch &Search;
    double MaxOffsetSeconds;
    double MaxDrift;
};

// Where segment Segment of Segments starts in the probe, and what its peak
// says: added to Peaks when it holds programme and correlates.
void LookAtSegment(const TSegmentSearch &S, size_t Segment, size_t Segments, int &Sounding,
                   std::vector<TTimePair> &Peaks)
{
    const TPrint &probe = S.Probe;
    const bool probeIsInput = S.ProbeIsInput;
    const size_t stretch = S.Stretch;
    const size_t from
            = Segments == 1 ? 0 : (probe.Frames.size() - stretch) * Segment / (Segments - 1);
    size_t sounding = 0;
    for (size_t t = from; t < from + stretch; ++t)
        sounding += probe.Sounding[t];
    if (double(sounding) < kMinSoundingFraction * double(stretch))
        return;
    ++Sounding;
    const std::vector<double> ncc = S.Search.Correlate(probe.Frames, from);
    const double probeSeconds = double(from) * kFrameSeconds;
    size_t best = ncc.size();
    for (size_t l = 0; l < ncc.size(); ++l) {
        const double targetSeconds = (double(l) - double(S.Search.PadFrames())) * kFrameSeconds;
        const double inputSeconds = probeIsInput ? probeSeconds : targetSeconds;
        const double offset
                = probeIsInput ? targetSeconds - probeSeconds : probeSeconds - targetSeconds;
        if (std::fabs(offset) > S.MaxOffsetSeconds + S.MaxDrift * std::fabs(inputSeconds))
            continue;
        if (best == ncc.size() || ncc[l] > ncc[best])
            best = l;
    }
    if (best == ncc.size() || ncc[best] < kMinCorrelation)
        return;
    double lag = double(best);
    if (best > 0 && best + 1 < ncc.size())
        ParabolaVertex(lag - 1.0, ncc[best - 1], lag, ncc[best], lag + 1.0, ncc[best + 1], false,
                       lag);
    const double targetSeconds = (lag - double(S.Search.PadFrames())) * kFrameSeconds;
    // A stretch's peak gives its start; the pair holds its middle.
    const double middle = double(stretch) * kFrameSeconds / 2.0;
    TTimePair pair;
    pair.InputSeconds = (probeIsInput ? probeSeconds : targetSeconds) + middle;
    pair.ReferenceSeconds = (probeIsInput ? targetSeconds : probeSeconds) + middle;
    pair.Weight = ncc[best];
    pair.Group = int(Segment);
    Peaks.push_back(pair);
}

// The line through the segments' peaks that enough of them agree on; false
// when none.
bool FindLine(const TPrint &Input, const TPrint &Reference, double MaxOffsetSeconds,
              double MaxDrift, TAlignment &Line, int &Sounding, int &Agreeing)
{
    // Stretches of the shorter one are looked for in the longer: the
    // passage they share is no longer than the shorter.
    const bool probeIsInput = Input.Frames.size() <= Reference.Frames.size();
    const TPrint &probe = probeIsInput ? Input : Reference;
    const TPrint &target = probeIsInput ? Reference : Input;
    const auto stretch = std::min(probe.Frames.size(), size_t(kSegmentSeconds / kFrameSeconds));
    if (stretch < 2 || target.Frames.empty())
        return false;
    const auto hop = size_t(kSegmentHopSeconds / kFrameSeconds);
    const size_t possible = (probe.Frames.size() - stretch) / hop + 1;
    TSearch search(target.Frames, stretch);
    const TSegmentSearch segmentSearch {probe,  probeIsInput,     stretch,
                                        search, MaxOffsetSeconds, MaxDrift};
    std::vector<TTimePair> peaks;
    std::vector<bool> agrees;
    size_t segments = 0;
    for (size_t wanted : {std::min(possible, kFirstSegments), std::min(possible, kMaxSegments)}) {
        if (wanted <= segments)
            break;
        segments = wanted;
        peaks.clear();
        Sounding = 0;
        for (size_t s = 0; s < segments; ++s)
            LookAtSegment(segmentSearch, s, segments, Sounding, peaks);
        Agreeing = LineConsensus(peaks, kAgreeSeconds, MaxDrift, Line, agrees);
        if (Agreeing >= 2 || (Agreeing == 1 && segments == 1))
            break;
    }
    return !(Agreeing < 2 && !(Agreeing == 1 && segments == 1));
}

// The frames of a window of the walk along the line.
size_t WalkWindowFrames(const TPrint &Input)
{
    return std::min(Input.Frames.size(), size_t(kWalkSeconds / kFrameSeconds));
}

// The longest run of windows along the line that correlate, in the input's
// seconds; false when none.
bool LongestRun(const TPrint &Input, const TPrint &Reference, const TAlignment &Line, double &First,
                double &Last)
{
    const auto windowFrames = WalkWindowFrames(Input);
    const auto walkHop = size_t(kWalkHopSeconds / kFrameSeconds);
    First = 0.0;
    Last = -1.0;
    double runFirst = 0.0, runLast = -1.0;
    bool inRun = false;
    const auto closeRun = [&] {
        if (inRun && runLast - runFirst > Last - First) {
            First = runFirst;
            Last = runLast;
        }
        inRun = false;
    };
    std::vector<size_t> walk;
    for (size_t from = 0; from + windowFrames <= Input.Frames.size(); from += walkHop)
        walk.push_back(from);
    // The last window ends at the input's end.
    if (Input.Frames.size() >= windowFrames
        && (walk.empty() || walk.back() + windowFrames < Input.Frames.size()))
        walk.push_back(Input.Frames.size() - windowFrames);
    for (size_t from : walk) {
        const double seconds = double(from) * kFrameSeconds;
        const double at = (Line.OffsetSeconds + Line.Scale * seconds) / kFrameSeconds;
        double best = -1.0;
        bool quiet = true;
        for (int d = -kWalkSlackFrames; d <= kWalkSlackFrames; ++d) {
            bool q = false;
            best = std::max(best,
                            WindowCorrelation(Input, Reference, from, windowFrames,
                                              int64_t(std::lround(at)) + d, q));
            quiet = quiet && q;
        }
        if (quiet)
            continue;
        if (best >= kWalkCorrelation) {
            if (!inRun)
                runFirst = seconds;
            inRun = true;
            runLast = seconds + double(windowFrames) * kFrameSeconds;
        } else {
            closeRun();
        }
    }
    closeRun();
    return !(Last <= First);
}

// A window counts with part of it outside the passage: its ends to the
// second, from the first and last short windows that correlate.
void RefineEnds(const TPrint &Input, const TPrint &Reference, const TAlignment &Line, double &First,
                double &Last)
{
    const auto windowFrames = WalkWindowFrames(Input);
    const auto fineFrames = size_t(kFineWalkSeconds / kFrameSeconds);
    const auto fineHop = std::max<size_t>(1, fineFrames / 4);
    const auto fineCorrelates = [&](size_t From) {
        const double at
                = (Line.OffsetSeconds + Line.Scale * double(From) * kFrameSeconds) / kFrameSeconds;
        double best = -1.0;
        for (int d = -kWalkSlackFrames; d <= kWalkSlackFrames; ++d) {
            bool quiet = false;
            best = std::max(best,
                            WindowCorrelation(Input, Reference, From, fineFrames,
                                              int64_t(std::lround(at)) + d, quiet));
        }
        return best >= kFineCorrelation;
    };
    const auto firstFrame = size_t(First / kFrameSeconds);
    const auto lastFrame = std::min(Input.Frames.size(), size_t(Last / kFrameSeconds));
    const size_t edge = std::min(windowFrames, (lastFrame - firstFrame) / 2);
    // A short window in from each: one that correlates may hold up to
    // half of it of something else.
    const double inside = kFineWalkSeconds;
    for (size_t f = firstFrame; f + fineFrames <= firstFrame + edge; f += fineHop)
        if (fineCorrelates(f)) {
            First = double(f) * kFrameSeconds + (f > 0 ? inside : 0.0);
            break;
        }
    for (size_t f = lastFrame; f >= lastFrame - edge + fineFrames; f -= fineHop)
        if (fineCorrelates(f - fineFrames)) {
            Last = double(f) * kFrameSeconds - (f < Input.Frames.size() ? inside : 0.0);
            break;
        }
}

} // namespace

TOverlapFinder::TOverlapFinder(const TCalibSource &Reference, const TCalibSource &Input)
    : Reference(Reference)
    , Input(Input)
{ }

TOverlapFinder::TResult TOverlapFinder::Find(double MaxOffsetSeconds, double MaxDrift,
                                             TOverlap &Found)
{
    Sounding = Agreeing = 0;
    TPrint input, reference;
    if (!FingerprintBoth(Reference, Input, reference, input))
        return TResult::ReadFailed;
    if (!input.Sound)
        return TResult::InputSilent;
    if (!reference.Sound)
        return TResult::ReferenceSilent;

    TAlignment line;
    if (!FindLine(input, reference, MaxOffsetSeconds, MaxDrift, line, Sounding, Agreeing))
        return TResult::NoMatch;
    double bestFirst = 0.0, bestLast = -1.0;
    if (!LongestRun(input, reference, line, bestFirst, bestLast))
        return TResult::NoMatch;
    RefineEnds(input, reference, line, bestFirst, bestLast);

    // Only where the reference exists along the line.
    const double inputSeconds = double(Input.Frames) / double(Input.SampleRate);
    const double referenceSeconds = double(Reference.Frames) / double(Reference.SampleRate);
    const double startsAt = -line.OffsetSeconds / line.Scale;
    const double endsAt = (referenceSeconds - line.OffsetSeconds) / line.Scale;
    Found.Line = line;
    Found.InputFirstSeconds = std::clamp(std::max(bestFirst, startsAt), 0.0, inputSeconds);
    Found.InputLastSeconds
            = std::clamp(std::min(bestLast, endsAt), Found.InputFirstSeconds, inputSeconds);
    return TResult::Found;
}
