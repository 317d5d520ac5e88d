// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/Matcher.h"

#include "calib/ChainResponse.h"
#include "calib/ResampledReader.h"
#include "cx/cxcalc.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Quantiles and gates used by SetTarget to place each band's floor; kCapDb bounds each window's
// squared difference at 9 in every loss.
constexpr size_t kBands = TBandLevels::Bands;
constexpr double kFloorQuantile = 0.02;
constexpr double kLoudQuantile = 0.95;
constexpr double kBelowLoudDb = 60.0;
constexpr double kGateAboveFloorDb = 10.0;
constexpr double kMinFloorDepthDb = 20.0;
constexpr double kCapDb = 3.0;
constexpr double kSilentPower = 1e-13; // -130 dB: band filters ringing out, not programme
constexpr double kPowerFloor = 1e-15; // keeps digital silence finite in dB
// Digital silence in this many of the input's windows (and 1 %) shows the
// reference's noise.
constexpr size_t kMinNoiseWindows = 25;
constexpr int kNoiseStepsDb = 20;
// Read after each reference excerpt, so that its flattening filter's reach
// stays outside the windows.
constexpr size_t kTailFrames = 4096;
// A compressor's level detector lets go by this per 20 ms window (a 250 ms
// release).
constexpr double kReleaseDbPerWindow = 0.35;

// Clamping to kPowerFloor makes zero or negative power read as -150 dB rather than -infinity or
// NaN.
double Db(double Power)
{
    return 10.0 * std::log10(std::max(Power, kPowerFloor));
}

// Takes Values by copy, so nth_element does not reorder the caller's data. The pick is
// floor(Fraction * (n - 1)) without interpolation; with 11 values, 0.95 picks index 9. Empty gives
// 0.
double Quantile(std::vector<double> Values, double Fraction)
{
    if (Values.empty())
        return 0.0;
    const auto at = size_t(Fraction * double(Values.size() - 1));
    std::nth_element(Values.begin(), Values.begin() + long(at), Values.end());
    return Values[at];
}

double Rms(double Loss, size_t Count)
{
    // Infinity with no counted window, so a match with nothing counted never compares as better
    // than a real one.
    return Count ? std::sqrt(Loss / double(Count)) : std::numeric_limits<double>::infinity();
}

} // namespace

double TMatcher::TMatch::ErrorDb() const
{
    // Loss.size() is an index no excerpt has, so nothing is left out.
    return ErrorWithoutDb(Loss.size());
}

double TMatcher::TMatch::DynamicErrorDb() const
{
    return DynamicErrorWithoutDb(Loss.size());
}

double TMatcher::TMatch::DynamicErrorWithoutDb(size_t Excerpt) const
{
    double loss = 0.0;
    size_t count = 0;
    for (size_t k = 0; k < DynamicLoss.size(); ++k)
        if (k != Excerpt) {
            loss += DynamicLoss[k];
            count += Count[k];
        }
    return Rms(loss, count);
}

double TMatcher::TMatch::SlopeOfDynamics() const
{
    // Evaluate fills every band with the same slope, so this gives that slope whenever any window
    // counted, and 1 otherwise.
    double sum = 0.0;
    size_t count = 0;
    for (size_t b = 0; b < BandSlope.size(); ++b) {
        sum += BandSlope[b] * double(BandWindows[b]);
        count += BandWindows[b];
    }
    return count ? sum / double(count) : 1.0;
}

double TMatcher::TMatch::DynamicShare() const
{
    const double fixed = ErrorDb(), dynamic = DynamicErrorDb();
    // Both errors share the same counts, so this is 1 minus the ratio of the losses. For example,
    // 2 dB fixed and 1 dB dynamic give 0.75. The dynamic fit only replaces the fixed one at lower
    // loss, so the share stays in 0..1.
    return fixed > 0.0 && std::isfinite(fixed) ? 1.0 - (dynamic * dynamic) / (fixed * fixed) : 0.0;
}

double TMatcher::TMatch::ExcerptErrorDb(size_t Excerpt) const
{
    // Infinite when this excerpt counted no window.
    return Rms(Loss[Excerpt], Count[Excerpt]);
}

double TMatcher::TMatch::ErrorWithoutDb(size_t Excerpt) const
{
    double loss = 0.0;
    size_t count = 0;
    for (size_t k = 0; k < Loss.size(); ++k)
        if (k != Excerpt) {
            loss += Loss[k];
            count += Count[k];
        }
    return Rms(loss, count);
}

// Three stages in order: group the starts into runs and read the input once per run; fit the chain
// response over every excerpt, then re-read and flatten each reference excerpt and measure its
// bands; finally fix Counted and Noise from one measurement of the input. Every later Evaluate
// uses these unchanged.
bool TMatcher::Prepare(const TCalibSource &Reference, const TCalibSource &Input,
                       const TAligner &Aligner, const TAlignment &Line,
                       const std::vector<int64_t> &Starts, const TMatchLayout &NewLayout)
{
    Layout = NewLayout;
    const auto excerptFrames = int64_t(Layout.ExcerptFrames);
    Runs.clear();
    for (size_t k = 0; k < Starts.size(); ++k) {
        // Only an excerpt starting exactly where the previous one ends joins its run. With
        // ExcerptFrames 48000, starts 0, 48000 and 200000 make two runs.
        if (k > 0 && Starts[k - 1] + excerptFrames == Starts[k]) {
            ++Runs.back().Excerpts;
            continue;
        }
        TRun run;
        // The lead-in is cut at the input's start: a start of 1000 with LeadInFrames 4800 gives
        // LeadInFrame 0 and a 1000-frame lead-in.
        run.LeadInFrame = uint64_t(std::max<int64_t>(0, Starts[k] - int64_t(Layout.LeadInFrames)));
        run.LeadInFrames = size_t(Starts[k] - int64_t(run.LeadInFrame));
        run.FirstExcerpt = k;
        run.Excerpts = 1;
        Runs.push_back(std::move(run));
    }
    for (TRun &run : Runs) {
        const size_t n = run.LeadInFrames + run.Excerpts * Layout.ExcerptFrames;
        std::vector<double> left(n), right(n);
        // Read as doubles, then kept as floats to halve the memory each run holds.
        if (Input.Read(run.LeadInFrame, n, left.data(), right.data()) != n)
            return false;
        run.Left.assign(left.begin(), left.end());
        run.Right.assign(right.begin(), right.end());
    }

    ReferencePower.assign(Starts.size(), {});
    const TResampledReader reader(Reference);
    // The reference's excerpts with the band filters' preroll before them
    // and room after them for the flattening filter's reach.
    const size_t n = Layout.PrerollFrames + Layout.ExcerptFrames + kTailFrames;
    std::vector<double> left(n), right(n);
    // The left and right buffers are shared, so each call overwrites the excerpt read before.
    const auto readReference = [&](size_t Excerpt) {
        return reader.Read(Aligner.ReferenceFrame(
                                   Line, double(Starts[Excerpt]) - double(Layout.PrerollFrames)),
                           Aligner.ReferenceStep(Line), n, left.data(), right.data());
    };
    // The chain's response, from the reference against the input as it is:
    // the expander's gain is the same at every frequency.
    TChainResponse response(Layout.SampleRate);
    {
        std::vector<double> inLeft(Layout.ExcerptFrames), inRight(Layout.ExcerptFrames);
        for (const TRun &run : Runs)
            for (size_t j = 0; j < run.Excerpts; ++j) {
                const size_t from = run.LeadInFrames + j * Layout.ExcerptFrames;
                std::copy_n(run.Left.begin() + long(from), Layout.ExcerptFrames, inLeft.begin());
                std::copy_n(run.Right.begin() + long(from), Layout.ExcerptFrames, inRight.begin());
                if (Layout.MidOnly)
                    for (size_t i = 0; i < Layout.ExcerptFrames; ++i)
                        inLeft[i] = inRight[i] = 0.5 * (inLeft[i] + inRight[i]);
                // The reference is read per excerpt just before it is added, skipping its preroll
                // so both sides cover the same frames.
                if (!readReference(run.FirstExcerpt + j))
                    return false;
                response.Add(left.data() + Layout.PrerollFrames,
                             right.data() + Layout.PrerollFrames, inLeft.data(), inRight.data(),
                             Layout.ExcerptFrames);
            }
    }
    // The fit needs every excerpt added first, which is why the reference is read a second time
    // below, this time to be flattened.
    response.Fit();
    for (size_t k = 0; k < Starts.size(); ++k) {
        if (!readReference(k))
            return false;
        response.Flatten(left, right);
        TBandLevels bands(Layout.SampleRate, Layout.WindowFrames, Layout.PrerollFrames);
        // The tail frames are left out of the windows; they only give the flattening filter room.
        bands.Push(left.data(), right.data(), n - kTailFrames);
        for (size_t b = 0; b < kBands; ++b)
            ReferencePower[k][b] = bands.Power(b);
    }
    // Noise and Counted are decided once here, from the input measured with a default mode at 0
    // dB, and are not recomputed per evaluation.
    SetTarget(Measure(TCXMode {}, 0.0));
    return true;
}

void TMatcher::SetTarget(const std::vector<TBandPowers> &InputPower)
{
    const size_t excerpts = ReferencePower.size();
    // Frames after the last whole window of an excerpt are ignored.
    const size_t windows = Layout.ExcerptFrames / Layout.WindowFrames;
    // The reference's own noise, where the input is digital silence (pauses,
    // the ends): taken off its power, so it cannot lift the quiet passages
    // that place the knee.
    std::array<double, kBands> noise {};
    {
        std::array<std::vector<double>, kBands> quiet;
        for (size_t k = 0; k < excerpts; ++k)
            for (size_t w = 0; w < windows; ++w) {
                double input = 0.0;
                for (size_t b = 0; b < kBands; ++b)
                    input += InputPower[k][b][w];
                // The test uses the input summed over all bands, so every band gathers the same
                // windows.
                if (input < kSilentPower)
                    for (size_t b = 0; b < kBands; ++b)
                        quiet[b].push_back(ReferencePower[k][b][w]);
            }
        // This needs at least max(25, 1 %) of all windows: 40 excerpts of 500 windows need 200.
        // Below that, the noise stays 0 and is searched per evaluation.
        if (quiet[0].size() >= std::max(kMinNoiseWindows, excerpts * windows / 100))
            for (size_t b = 0; b < kBands; ++b)
                noise[b] = Quantile(quiet[b], 0.5);
    }

    Counted.assign(excerpts, {});
    for (size_t b = 0; b < kBands; ++b) {
        const auto soundingDb = [&](const std::vector<TBandPowers> &Powers) {
            std::vector<double> sounding;
            for (const TBandPowers &p : Powers)
                for (double v : p[b])
                    if (v > kSilentPower)
                        sounding.push_back(Db(v));
            return sounding;
        };
        // With known noise, the gate is 10 dB over it. Otherwise, loud is the 95th percentile of
        // sounding windows and floor the 2nd percentile, held no lower than 60 dB under loud. For
        // loud -20 and a percentile of -90, floor is -80 and the gate -70. A depth under 20 dB
        // opens the gate fully; no sounding window closes it fully.
        const auto gateOf = [&](const std::vector<TBandPowers> &Powers, double KnownNoise) {
            if (KnownNoise > 0.0)
                return Db(KnownNoise) + kGateAboveFloorDb;
            const std::vector<double> sounding = soundingDb(Powers);
            if (sounding.empty())
                return std::numeric_limits<double>::infinity();
            const double loud = Quantile(sounding, kLoudQuantile);
            const double floor = std::max(Quantile(sounding, kFloorQuantile), loud - kBelowLoudDb);
            return loud - floor < kMinFloorDepthDb ? -std::numeric_limits<double>::infinity()
                                                   : floor + kGateAboveFloorDb;
        };
        const double referenceGate = gateOf(ReferencePower, noise[b]);
        // The input's gate never uses the reference's noise; it comes from its own windows.
        const double inputGate = gateOf(InputPower, 0.0);
        if (noise[b] > 0.0) {
            Noise[b] = {noise[b]};
        } else {
            const std::vector<double> sounding = soundingDb(ReferencePower);
            // Unknown noise gives 22 candidates: none, then the reference's 2nd-percentile level
            // and 20 more, each 1 dB lower. The level is -150 dB when no reference window sounds.
            const double floorDb = sounding.empty() ? -150.0 : Quantile(sounding, kFloorQuantile);
            Noise[b] = {0.0};
            for (int step = 0; step <= kNoiseStepsDb; ++step)
                Noise[b].push_back(std::pow(10.0, (floorDb - step) / 10.0));
        }
        for (size_t k = 0; k < excerpts; ++k) {
            Counted[k][b].resize(windows);
            for (size_t w = 0; w < windows; ++w) {
                const double ref = ReferencePower[k][b][w];
                const double in = InputPower[k][b][w];
                // A window counts only where both sides are above the silence level and their own
                // gate.
                Counted[k][b][w] = ref > kSilentPower && in > kSilentPower
                        && Db(ref) >= referenceGate && Db(in) >= inputGate;
            }
        }
    }
}

std::vector<TMatcher::TBandPowers> TMatcher::Measure(TCXMode Mode, double LevelDb) const
{
    std::vector<TBandPowers> powers(ReferencePower.size());
    // Only these two modes run the decoder; any other measures the input as it is.
    const bool decode = Mode == TCXMode::CX20 || Mode == TCXMode::CX15;
    const size_t perExcerpt = Layout.ExcerptFrames / Layout.WindowFrames;
    std::vector<double> inLeft, inRight, outLeft, outRight, mid;
    for (const TRun &run : Runs) {
        // A fresh TCXCalc per run starts its state at the run's lead-in, so runs do not affect
        // each other.
        TCXCalc calc;
        calc.SetLevel(LevelDb);
        // As cxdecode decodes: rows derived at rates the table lacks.
        calc.SetRateRows(TRateRows::Derived);
        calc.Setup(Layout.SampleRate, 2, Mode);
        // The last skip frames of the lead-in settle the band filters and measuring starts there.
        // A 96000-frame lead-in with a 4800 preroll measures from 91200; at the input's start a
        // 1000-frame lead-in gives skip 1000 and measureFrom 0.
        const size_t skip = std::min(Layout.PrerollFrames, run.LeadInFrames);
        const size_t measureFrom = run.LeadInFrames - skip;
        TBandLevels bands(Layout.SampleRate, Layout.WindowFrames, skip);
        const size_t frames = run.Left.size();
        // Decoding goes in the calculator's capacity; undecoded input goes in blocks of a tenth of
        // a second plus one frame.
        const size_t block = decode ? calc.CapacityFrames() : size_t(Layout.SampleRate / 10 + 1);
        inLeft.resize(block);
        inRight.resize(block);
        outLeft.resize(block);
        outRight.resize(block);
        // Undecoded, the lead-in before the preroll is not needed.
        for (size_t at = decode ? 0 : measureFrom; at < frames; at += block) {
            const size_t n = std::min(block, frames - at);
            std::copy_n(run.Left.begin() + long(at), n, inLeft.begin());
            std::copy_n(run.Right.begin() + long(at), n, inRight.begin());
            const double *left = inLeft.data();
            const double *right = inRight.data();
            if (decode) {
                calc.Process(inLeft.data(), inRight.data(), outLeft.data(), outRight.data(),
                             uint32_t(n));
                left = outLeft.data();
                right = outRight.data();
            }
            // Blocks wholly before measureFrom are only decoded, not measured.
            if (at + n <= measureFrom)
                continue;
            // In the block that straddles measureFrom, only its later part is pushed; the mid is
            // likewise formed only from there.
            const size_t from = at < measureFrom ? measureFrom - at : 0;
            if (Layout.MidOnly) {
                mid.resize(n);
                for (size_t i = from; i < n; ++i)
                    mid[i] = 0.5 * (left[i] + right[i]);
                left = right = mid.data();
            }
            bands.Push(left + from, right + from, n - from);
        }
        // Excerpt j gets the j-th slice of perExcerpt windows of the run's band powers.
        for (size_t j = 0; j < run.Excerpts; ++j)
            for (size_t b = 0; b < kBands; ++b) {
                const auto first = bands.Power(b).begin() + long(j * perExcerpt);
                powers[run.FirstExcerpt + j][b].assign(first, first + long(perExcerpt));
            }
    }
    return powers;
}

namespace {

// One band's fit of the reference's levels (dB, its noise taken off) to the
// decoded levels X: Y = X + Gain + Lift * f(X), with f(X) = X - Knee for a
// level-dependent gain throughout (Knee the levels' mean) or max(0, X - Knee)
// for one above a knee (a compressor's threshold), and Lift 0 without one.
// Residuals are capped at kCapDb in the loss.
struct TBandFit
{
    double Loss = std::numeric_limits<double>::infinity();
    double Gain = 0.0;
    double Lift = 0.0; // dB of gain per dB of level (0: none)
    double Knee = 0.0;
    bool Hinge = false;

    // For example, Gain 2, Lift 0.5, a hinge at -40, X -30 and Y -22 give over 10 and a residual
    // of 1.
    double Residual(double X, double Y) const
    {
        const double over = Hinge ? std::max(0.0, X - Knee) : X - Knee;
        return Y - X - Gain - Lift * over;
    }
};

// Summed over all points, each squared residual held to 9, so one outlier adds at most 9.
double CappedLoss(const std::vector<double> &X, const std::vector<double> &Y, const TBandFit &Fit)
{
    double loss = 0.0;
    for (size_t i = 0; i < X.size(); ++i) {
        const double e = Fit.Residual(X[i], Y[i]);
        loss += std::min(e * e, kCapDb * kCapDb);
    }
    return loss;
}

// The gain: the median difference, then the mean of those within the cap of it.
TBandFit FitGain(const std::vector<double> &X, const std::vector<double> &Y,
                 std::vector<double> &Scratch)
{
    TBandFit fit;
    const size_t n = X.size();
    // No points leave Loss infinite, so this fit never wins a comparison.
    if (n == 0)
        return fit;
    Scratch.resize(n);
    for (size_t i = 0; i < n; ++i)
        Scratch[i] = Y[i] - X[i];
    // For differences 1, 1.2, 1.4 and 9, the median pick is 1.2; the first three lie within 3 dB
    // and average 1.2. Loss is then 0.04 + 0 + 0.04 + 9 = 9.08.
    const double median = Quantile(Scratch, 0.5);
    double sum = 0.0;
    size_t inside = 0;
    for (size_t i = 0; i < n; ++i)
        if (std::fabs(Y[i] - X[i] - median) < kCapDb) {
            sum += Y[i] - X[i];
            ++inside;
        }
    fit.Gain = inside ? sum / double(inside) : median;
    fit.Loss = CappedLoss(X, Y, fit);
    return fit;
}

// A level-dependent gain on top of Fixed: throughout, or above a knee at the
// decoded levels' 50th, 70th or 85th percentile, by least squares through the
// points within the cap of the fit so far (twice); the one that fits best.
TBandFit FitDynamics(const std::vector<double> &X, const std::vector<double> &Y,
                     const TBandFit &Fixed, std::vector<double> &Scratch)
{
    TBandFit best = Fixed;
    const size_t n = X.size();
    // Fewer than three points cannot support a slope, so the fixed fit stands.
    if (n < 3)
        return best;
    Scratch.assign(X.begin(), X.end());
    double mean = 0.0;
    for (double x : X)
        mean += x;
    mean /= double(n);
    struct TShape
    {
        bool Hinge;
        double Knee;
    };
    const TShape shapes[] = {{false, mean},
                             {true, Quantile(Scratch, 0.5)},
                             {true, Quantile(Scratch, 0.7)},
                             {true, Quantile(Scratch, 0.85)}};
    for (const TShape &shape : shapes) {
        // Each shape starts from Fixed's gain and lift, so its first pass keeps the points within
        // the cap of the fixed fit; the second pass keeps those within the cap of the first line.
        TBandFit fit = Fixed;
        fit.Hinge = shape.Hinge;
        fit.Knee = shape.Knee;
        for (int pass = 0; pass < 2; ++pass) {
            double sf = 0.0, sr = 0.0, m = 0.0;
            const auto f = [&](double x) {
                return shape.Hinge ? std::max(0.0, x - shape.Knee) : x - shape.Knee;
            };
            for (size_t i = 0; i < n; ++i)
                if (std::fabs(fit.Residual(X[i], Y[i])) < kCapDb) {
                    sf += f(X[i]);
                    sr += Y[i] - X[i];
                    m += 1.0;
                }
            // Too few points inside leaves the fit as it stood after the previous pass.
            if (m < 3.0)
                break;
            const double cf = sf / m, cr = sr / m;
            double sff = 0.0, sfr = 0.0;
            for (size_t i = 0; i < n; ++i)
                if (std::fabs(fit.Residual(X[i], Y[i])) < kCapDb) {
                    sff += (f(X[i]) - cf) * (f(X[i]) - cf);
                    sfr += (f(X[i]) - cf) * (Y[i] - X[i] - cr);
                }
            // All points having the same f, for example all below a hinge's knee, give no slope;
            // the loop stops.
            if (!(sff > 0.0))
                break;
            // The ordinary least-squares slope of Y - X on f(X), with the gain as the intercept at
            // f = 0.
            fit.Lift = sfr / sff;
            fit.Gain = cr - fit.Lift * cf;
        }
        fit.Loss = CappedLoss(X, Y, fit);
        // Strict comparison: the fixed fit stays unless a shape lowers the capped loss.
        if (fit.Loss < best.Loss)
            best = fit;
    }
    return best;
}

} // namespace

// Every work vector is local and the members are only read, so each call stands on its own.
TMatcher::TMatch TMatcher::Evaluate(TCXMode Mode, double LevelDb) const
{
    const std::vector<TBandPowers> powers = Measure(Mode, LevelDb);
    const size_t excerpts = ReferencePower.size();
    TMatch match;
    match.Loss.assign(excerpts, 0.0);
    match.DynamicLoss.assign(excerpts, 0.0);
    match.Count.assign(excerpts, 0);
    // The decoded input's envelope over all bands, as a compressor's level
    // detector follows it: at once up, kReleaseDbPerWindow down.
    std::vector<std::vector<double>> envelope(excerpts);
    for (size_t k = 0; k < excerpts; ++k) {
        const size_t windows = powers[k][0].size();
        envelope[k].resize(windows);
        double held = -std::numeric_limits<double>::infinity();
        for (size_t w = 0; w < windows; ++w) {
            double sum = 0.0;
            for (size_t b = 0; b < kBands; ++b)
                sum += powers[k][b][w];
            // A fall from -20 dB to -40 dB takes the envelope about 57 windows.
            held = std::max(Db(sum), held - kReleaseDbPerWindow);
            envelope[k][w] = held;
        }
    }
    // Every counted window of every band: its residual after the band's gain
    // and the envelope there.
    std::vector<double> residual, level;
    std::vector<size_t> owner;
    std::vector<double> reference, decodedDb, referenceDb, scratch;
    std::vector<size_t> excerptOf, windowOf;
    double gainSum = 0.0;
    size_t gainCount = 0;
    for (size_t b = 0; b < kBands; ++b) {
        reference.clear();
        decodedDb.clear();
        excerptOf.clear();
        windowOf.clear();
        // The counted windows of this band, gathered excerpt by excerpt, with where each came
        // from.
        for (size_t k = 0; k < excerpts; ++k)
            for (size_t w = 0; w < Counted[k][b].size(); ++w)
                if (Counted[k][b][w]) {
                    reference.push_back(ReferencePower[k][b][w]);
                    decodedDb.push_back(Db(powers[k][b][w]));
                    excerptOf.push_back(k);
                    windowOf.push_back(w);
                }
        match.BandSlope[b] = 1.0;
        match.BandWindows[b] = reference.size();
        if (reference.empty())
            continue;
        // The noise that explains the reference best.
        TBandFit best;
        double noise = 0.0;
        referenceDb.resize(reference.size());
        // A candidate at or above a window's power drives that window to -150 dB through Db's
        // clamp. On equal losses the earlier candidate stays.
        for (double candidate : Noise[b]) {
            for (size_t i = 0; i < reference.size(); ++i)
                referenceDb[i] = Db(reference[i] - candidate);
            const TBandFit fit = FitGain(decodedDb, referenceDb, scratch);
            if (fit.Loss < best.Loss) {
                best = fit;
                noise = candidate;
            }
        }
        // The loop left the last candidate's levels in referenceDb, so the chosen noise is applied
        // again.
        for (size_t i = 0; i < reference.size(); ++i)
            referenceDb[i] = Db(reference[i] - noise);
        // GainDb is weighted by windows: 1 dB over 100 windows and 3 dB over 300 give 2.5 dB.
        gainSum += best.Gain * double(reference.size());
        gainCount += reference.size();
        for (size_t i = 0; i < reference.size(); ++i) {
            const double e = best.Residual(decodedDb[i], referenceDb[i]);
            match.Loss[excerptOf[i]] += std::min(e * e, kCapDb * kCapDb);
            ++match.Count[excerptOf[i]];
            residual.push_back(e);
            level.push_back(envelope[excerptOf[i]][windowOf[i]]);
            owner.push_back(excerptOf[i]);
        }
    }
    match.GainDb = gainCount ? gainSum / double(gainCount) : 0.0;
    // A compressor's gain, the same in every band: what the residuals follow
    // of the envelope, throughout or above a knee. The residuals are those
    // of a fit whose gain is 0 and level X: Y = residual + X.
    std::vector<double> zero(residual.size(), 0.0);
    for (size_t i = 0; i < residual.size(); ++i)
        zero[i] = residual[i] + level[i];
    TBandFit fixed;
    // This equals the sum of match.Loss over all excerpts.
    fixed.Loss = CappedLoss(level, zero, fixed);
    const TBandFit dynamics = FitDynamics(level, zero, fixed, scratch);
    // One lift serves every band; this overwrites the per-band 1 set above.
    match.BandSlope.fill(1.0 + dynamics.Lift);
    for (size_t i = 0; i < residual.size(); ++i) {
        const double d = dynamics.Residual(level[i], zero[i]);
        // DynamicLoss shares Count with Loss, so the two errors are over the same windows.
        match.DynamicLoss[owner[i]] += std::min(d * d, kCapDb * kCapDb);
    }
    return match;
}
