#include "calib/Calibration.h"

#include "cx/cxcalc.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace {

constexpr double kBinSeconds = 0.001;
constexpr size_t kAlignBins = 10; // 10 ms level envelope for alignment
constexpr size_t kCompareBins = 20; // 20 ms windows for the match
constexpr double kAnchorSeconds = 30.0;
constexpr double kSearchSlackSeconds = 0.02;
constexpr double kFloorQuantile = 0.02;
constexpr double kGateAboveFloorDb = 10.0;
constexpr double kPowerFloor = 1e-15; // -150 dB: keeps digital silence finite
constexpr int kLowestTenths = -200;
constexpr int kHighestTenths = 0;
constexpr int kCoarseStepTenths = 20;
constexpr int kMiddleStepTenths = 10;
constexpr int kFineReachTenths = 4;
constexpr int kMaxWalkTenths = 20;
constexpr int64_t kCandidatesPerExcerpt = 4;
constexpr double kFineModeMargin = 1.5;
constexpr TCXMode kModes[] = {TCXMode::CX20, TCXMode::CX15};

struct TStereoBuffer
{
    std::vector<double> Left;
    std::vector<double> Right;
};

bool ReadExact(const TCalibSource &Source, uint64_t Start, size_t Frames, TStereoBuffer &Buffer)
{
    Buffer.Left.resize(Frames);
    Buffer.Right.resize(Frames);
    if (Frames == 0)
        return true;
    return Source.Read(Start, Frames, Buffer.Left.data(), Buffer.Right.data()) == Frames;
}

// Mean power of the stereo frame, (L^2 + R^2) / 2, per bin of BinFrames.
std::vector<double> BinPowers(const double *Left, const double *Right, size_t Frames,
                              size_t BinFrames)
{
    std::vector<double> bins(Frames / BinFrames);
    for (size_t b = 0; b < bins.size(); ++b) {
        double sum = 0.0;
        for (size_t i = b * BinFrames; i < (b + 1) * BinFrames; ++i)
            sum += Left[i] * Left[i] + Right[i] * Right[i];
        bins[b] = sum / double(2 * BinFrames);
    }
    return bins;
}

// Level in dB of the window of Width bins starting at each bin, from prefix sums.
class TWindowLevels
{
public:
    explicit TWindowLevels(const std::vector<double> &Bins)
        : Prefix(Bins.size() + 1, 0.0)
    {
        for (size_t i = 0; i < Bins.size(); ++i)
            Prefix[i + 1] = Prefix[i] + Bins[i];
    }
    size_t Bins() const { return Prefix.size() - 1; }
    double Db(size_t First, size_t Width) const
    {
        const double mean = (Prefix[First + Width] - Prefix[First]) / double(Width);
        return 10.0 * std::log10(std::max(mean, kPowerFloor));
    }

private:
    std::vector<double> Prefix;
};

// Non-overlapping windows of Width bins from First on, Count of them.
std::vector<double> Envelope(const TWindowLevels &Levels, size_t First, size_t Width, size_t Count)
{
    std::vector<double> env(Count);
    for (size_t w = 0; w < Count; ++w)
        env[w] = Levels.Db(First + w * Width, Width);
    return env;
}

double NormalisedCorrelation(const std::vector<double> &A, const std::vector<double> &B)
{
    const size_t n = std::min(A.size(), B.size());
    if (n < 2)
        return 0.0;
    double meanA = 0.0, meanB = 0.0;
    for (size_t i = 0; i < n; ++i) {
        meanA += A[i];
        meanB += B[i];
    }
    meanA /= double(n);
    meanB /= double(n);
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double a = A[i] - meanA;
        const double b = B[i] - meanB;
        ab += a * b;
        aa += a * a;
        bb += b * b;
    }
    return (aa > 0.0 && bb > 0.0) ? ab / std::sqrt(aa * bb) : 0.0;
}

struct TOffsetFit
{
    int64_t OffsetFrames = 0;
    double Correlation = -2.0;
};

// Best offset of the input stretch [Start, Start + Frames) in the reference
// among Start + Lowest .. Start + Highest, on a grid of BinFrames.
bool FindOffset(const TCalibSource &Reference, const TCalibSource &Input, uint64_t Start,
                size_t Frames, int64_t Lowest, int64_t Highest, size_t BinFrames, TOffsetFit &Fit)
{
    TStereoBuffer in, ref;
    const int64_t refStart = int64_t(Start) + Lowest;
    const auto refFrames = size_t(Highest - Lowest) + Frames;
    if (!ReadExact(Input, Start, Frames, in)
        || !ReadExact(Reference, uint64_t(refStart), refFrames, ref))
        return false;
    const TWindowLevels inLevels(BinPowers(in.Left.data(), in.Right.data(), Frames, BinFrames));
    const TWindowLevels refLevels(
            BinPowers(ref.Left.data(), ref.Right.data(), refFrames, BinFrames));
    const size_t windows = inLevels.Bins() / kAlignBins;
    const std::vector<double> inEnv = Envelope(inLevels, 0, kAlignBins, windows);
    const size_t span = windows * kAlignBins;
    Fit = TOffsetFit {};
    for (size_t lag = 0; lag + span <= refLevels.Bins(); ++lag) {
        const double c
                = NormalisedCorrelation(inEnv, Envelope(refLevels, lag, kAlignBins, windows));
        if (c > Fit.Correlation) {
            Fit.Correlation = c;
            Fit.OffsetFrames = Lowest + int64_t(lag * BinFrames);
        }
    }
    return true;
}

struct TExcerpt
{
    uint64_t LeadInFrame = 0; // decoding starts here
    size_t LeadInFrames = 0;
    std::vector<float> Left; // lead-in and compared part
    std::vector<float> Right;
    std::vector<double> ReferenceDb; // per compare window
    std::vector<bool> Counted; // reference above its gate
};

class TMatcher
{
public:
    TMatcher(const std::vector<TExcerpt> &Excerpts, uint32_t SampleRate, size_t BinFrames)
        : Excerpts(Excerpts)
        , SampleRate(SampleRate)
        , BinFrames(BinFrames)
    { }

    TCalibPoint Evaluate(TCXMode Mode, int LevelTenths, double &GainDb)
    {
        TCXCalc calc;
        calc.SetLevel(LevelTenths / 10.0);
        double sum = 0.0, sumSq = 0.0;
        size_t count = 0;
        for (const TExcerpt &ex : Excerpts) {
            Decode(calc, Mode, ex);
            const size_t compared = ex.Left.size() - ex.LeadInFrames;
            const TWindowLevels levels(BinPowers(OutLeft.data() + ex.LeadInFrames,
                                                 OutRight.data() + ex.LeadInFrames, compared,
                                                 BinFrames));
            for (size_t w = 0; w < ex.ReferenceDb.size(); ++w) {
                if (!ex.Counted[w])
                    continue;
                const double d = ex.ReferenceDb[w] - levels.Db(w * kCompareBins, kCompareBins);
                sum += d;
                sumSq += d * d;
                ++count;
            }
        }
        TCalibPoint point;
        point.Mode = Mode;
        point.LevelDb = LevelTenths / 10.0;
        if (count == 0) {
            point.ErrorDb = std::numeric_limits<double>::infinity();
            GainDb = 0.0;
            return point;
        }
        const double mean = sum / double(count);
        point.ErrorDb = std::sqrt(std::max(0.0, sumSq / double(count) - mean * mean));
        GainDb = mean;
        return point;
    }

private:
    void Decode(TCXCalc &Calc, TCXMode Mode, const TExcerpt &Ex)
    {
        Calc.SetRateRows(TRateRows::Derived);
        Calc.Setup(SampleRate, 2, Mode);
        const size_t frames = Ex.Left.size();
        OutLeft.resize(frames);
        OutRight.resize(frames);
        const size_t block = Calc.CapacityFrames();
        InLeft.resize(block);
        InRight.resize(block);
        for (size_t at = 0; at < frames; at += block) {
            const size_t n = std::min(block, frames - at);
            std::copy_n(Ex.Left.begin() + long(at), n, InLeft.begin());
            std::copy_n(Ex.Right.begin() + long(at), n, InRight.begin());
            Calc.Process(InLeft.data(), InRight.data(), OutLeft.data() + at, OutRight.data() + at,
                         uint32_t(n));
        }
    }

    const std::vector<TExcerpt> &Excerpts;
    uint32_t SampleRate;
    size_t BinFrames;
    std::vector<double> InLeft, InRight, OutLeft, OutRight;
};

struct TTried
{
    TCalibPoint Point;
    int Tenths = 0;
    double GainDb = 0.0;
};

// Decodes every point on up to Threads workers (0: one per core), each with
// its own buffers; the excerpts are shared read-only.
void EvaluateAll(const std::vector<TExcerpt> &Excerpts, uint32_t SampleRate, size_t BinFrames,
                 int Threads, const std::vector<std::pair<TCXMode, int>> &Points,
                 std::vector<TTried> &Tried)
{
    std::vector<TTried> results(Points.size());
    std::atomic<size_t> next {0};
    const auto work = [&] {
        TMatcher matcher(Excerpts, SampleRate, BinFrames);
        for (size_t i = next++; i < Points.size(); i = next++) {
            TTried &r = results[i];
            r.Tenths = Points[i].second;
            r.Point = matcher.Evaluate(Points[i].first, r.Tenths, r.GainDb);
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::min<size_t>(Points.size(), Threads > 0 ? unsigned(Threads) : cores);
    {
        std::vector<std::jthread> pool;
        for (size_t w = 1; w < workers; ++w)
            pool.emplace_back(work);
        work();
    }
    Tried.insert(Tried.end(), results.begin(), results.end());
}

} // namespace

TCalibSource MemorySource(const TStereoSignal &Signal, uint32_t SampleRate)
{
    TCalibSource source;
    source.Frames = Signal.Frames();
    source.SampleRate = SampleRate;
    source.Read = [&Signal](uint64_t Start, size_t Frames, double *Left, double *Right) -> size_t {
        if (Start >= Signal.Frames())
            return 0;
        const size_t n = std::min<uint64_t>(Frames, Signal.Frames() - Start);
        std::copy_n(Signal.Left.begin() + long(Start), n, Left);
        std::copy_n(Signal.Right.begin() + long(Start), n, Right);
        return n;
    };
    return source;
}

TCalibResult Calibrate(const TCalibSource &Reference, const TCalibSource &Input,
                       const TCalibOptions &Options)
{
    TCalibResult result;
    const uint32_t rate = Input.SampleRate;
    if (rate == 0 || Reference.SampleRate != rate) {
        result.Status = TCalibStatus::RateMismatch;
        return result;
    }
    const auto seconds = [rate](double s) { return int64_t(std::llround(s * rate)); };
    const size_t binFrames = std::max<size_t>(1, size_t(std::llround(kBinSeconds * rate)));
    const int64_t inFrames = int64_t(Input.Frames);
    const int64_t refFrames = int64_t(Reference.Frames);
    const int64_t maxOffset = seconds(Options.MaxOffsetSeconds);
    // Whole compare windows only.
    const int64_t excerptFrames = seconds(Options.ExcerptSeconds)
            / int64_t(binFrames * kCompareBins) * int64_t(binFrames * kCompareBins);
    const int64_t leadFrames = seconds(Options.LeadInSeconds);

    // One offset for the whole programme, from a long stretch in the middle.
    // Short enough that the whole offset range stays inside the input.
    const int64_t anchorFrames
            = std::max(excerptFrames, std::min(seconds(kAnchorSeconds), inFrames - 2 * maxOffset));
    const int64_t anchorStart = (inFrames - anchorFrames) / 2;
    const int64_t lowest = std::max(-maxOffset, -anchorStart);
    const int64_t highest = std::min(maxOffset, refFrames - anchorStart - anchorFrames);
    if (excerptFrames <= 0 || inFrames < anchorFrames || lowest > highest)
        return result;
    TOffsetFit global;
    if (!FindOffset(Reference, Input, uint64_t(anchorStart), size_t(anchorFrames), lowest, highest,
                    binFrames * kAlignBins, global)) {
        result.Status = TCalibStatus::ReadFailed;
        return result;
    }

    // Excerpts spread over the input where the reference holds them whatever
    // the drift; drift only moves each one a little from the global offset.
    const int64_t driftReach
            = int64_t(Options.MaxDriftFraction * double(inFrames)) + seconds(kSearchSlackSeconds);
    const int64_t first = std::max<int64_t>(0, driftReach - global.OffsetFrames);
    const int64_t last
            = std::min(inFrames, refFrames - global.OffsetFrames - driftReach) - excerptFrames;
    if (last < first)
        return result;
    // The level shows where passages cross the expander's knee, so excerpts
    // that span quiet and loud tell most: among evenly spaced candidates that
    // do not overlap, take those whose input levels spread widest.
    const int64_t wanted = std::max(1, Options.Excerpts);
    const int64_t candidates = std::clamp<int64_t>((last - first) / excerptFrames + 1, 1,
                                                   wanted * kCandidatesPerExcerpt);
    std::vector<std::pair<double, int64_t>> scored;
    for (int64_t k = 0; k < candidates; ++k) {
        const int64_t start
                = candidates == 1 ? first : first + (last - first) * k / (candidates - 1);
        TStereoBuffer in;
        if (!ReadExact(Input, uint64_t(start), size_t(excerptFrames), in)) {
            result.Status = TCalibStatus::ReadFailed;
            return result;
        }
        const TWindowLevels levels(
                BinPowers(in.Left.data(), in.Right.data(), size_t(excerptFrames), binFrames));
        std::vector<double> env = Envelope(levels, 0, kCompareBins, levels.Bins() / kCompareBins);
        std::sort(env.begin(), env.end());
        scored.emplace_back(env[env.size() * 9 / 10] - env[env.size() / 10], start);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    scored.resize(size_t(std::min<int64_t>(wanted, candidates)));
    std::sort(scored.begin(), scored.end(),
              [](const auto &a, const auto &b) { return a.second < b.second; });

    std::vector<TExcerpt> excerpts(scored.size());
    std::vector<double> allReferenceDb;
    const int64_t anchorMiddle = anchorStart + anchorFrames / 2;
    for (size_t k = 0; k < scored.size(); ++k) {
        const int64_t start = scored[k].second;
        const int64_t reach
                = int64_t(Options.MaxDriftFraction * double(std::abs(start - anchorMiddle)))
                + seconds(kSearchSlackSeconds);
        const int64_t lo = std::max(global.OffsetFrames - reach, -start);
        const int64_t hi = std::min(global.OffsetFrames + reach, refFrames - start - excerptFrames);
        TOffsetFit fit;
        if (!FindOffset(Reference, Input, uint64_t(start), size_t(excerptFrames), lo, hi, binFrames,
                        fit)) {
            result.Status = TCalibStatus::ReadFailed;
            return result;
        }
        result.Excerpts.push_back({uint64_t(start), fit.OffsetFrames, fit.Correlation});

        TExcerpt &ex = excerpts[k];
        ex.LeadInFrame = uint64_t(std::max<int64_t>(0, start - leadFrames));
        ex.LeadInFrames = size_t(start - int64_t(ex.LeadInFrame));
        TStereoBuffer in, ref;
        if (!ReadExact(Input, ex.LeadInFrame, ex.LeadInFrames + size_t(excerptFrames), in)
            || !ReadExact(Reference, uint64_t(start + fit.OffsetFrames), size_t(excerptFrames),
                          ref)) {
            result.Status = TCalibStatus::ReadFailed;
            return result;
        }
        ex.Left.assign(in.Left.begin(), in.Left.end());
        ex.Right.assign(in.Right.begin(), in.Right.end());
        const TWindowLevels levels(
                BinPowers(ref.Left.data(), ref.Right.data(), size_t(excerptFrames), binFrames));
        ex.ReferenceDb = Envelope(levels, 0, kCompareBins, levels.Bins() / kCompareBins);
        allReferenceDb.insert(allReferenceDb.end(), ex.ReferenceDb.begin(), ex.ReferenceDb.end());
    }

    // The reference's own floor: its quietest windows.
    std::sort(allReferenceDb.begin(), allReferenceDb.end());
    const double floorDb
            = allReferenceDb[size_t(kFloorQuantile * double(allReferenceDb.size() - 1))];
    for (TExcerpt &ex : excerpts) {
        ex.Counted.resize(ex.ReferenceDb.size());
        for (size_t w = 0; w < ex.ReferenceDb.size(); ++w)
            ex.Counted[w] = ex.ReferenceDb[w] >= floorDb + kGateAboveFloorDb;
    }

    std::vector<TTried> tried;
    const auto evaluate = [&](const std::vector<std::pair<TCXMode, int>> &points) {
        std::vector<std::pair<TCXMode, int>> fresh;
        for (const auto &p : points) {
            const bool known = std::any_of(tried.begin(), tried.end(), [&](const TTried &t) {
                return t.Point.Mode == p.first && t.Tenths == p.second;
            });
            if (!known)
                fresh.push_back(p);
        }
        EvaluateAll(excerpts, rate, binFrames, Options.Threads, fresh, tried);
    };
    const auto errorAt = [&](TCXMode mode, int tenths) {
        for (const TTried &t : tried)
            if (t.Point.Mode == mode && t.Tenths == tenths)
                return t.Point.ErrorDb;
        return std::numeric_limits<double>::infinity();
    };

    // Best point of a mode among those tried on a grid of Step tenths.
    const auto bestOnGrid = [&](TCXMode mode, int step) {
        int best = kLowestTenths;
        for (int t = kLowestTenths; t <= kHighestTenths; t += step)
            if (errorAt(mode, t) < errorAt(mode, best))
                best = t;
        return best;
    };

    std::vector<std::pair<TCXMode, int>> points;
    for (TCXMode mode : kModes)
        for (int t = kLowestTenths; t <= kHighestTenths; t += kCoarseStepTenths)
            points.emplace_back(mode, t);
    evaluate(points);

    // A mode clearly worse on the coarse grid cannot win on a finer one.
    double coarseBest = std::numeric_limits<double>::infinity();
    for (const TTried &t : tried)
        coarseBest = std::min(coarseBest, t.Point.ErrorDb);
    std::vector<TCXMode> refined;
    for (TCXMode mode : kModes)
        if (errorAt(mode, bestOnGrid(mode, kCoarseStepTenths)) <= kFineModeMargin * coarseBest)
            refined.push_back(mode);

    // The 1 dB grid either side of the coarse minimum.
    points.clear();
    for (TCXMode mode : refined) {
        const int centre = bestOnGrid(mode, kCoarseStepTenths);
        for (int t : {centre - kMiddleStepTenths, centre + kMiddleStepTenths})
            if (t >= kLowestTenths && t <= kHighestTenths)
                points.emplace_back(mode, t);
    }
    evaluate(points);

    // Near its minimum the error is smooth: a parabola through the best
    // 1 dB point and its neighbours says where to look on the fine grid.
    points.clear();
    for (TCXMode mode : refined) {
        int centre = bestOnGrid(mode, kMiddleStepTenths);
        if (centre > kLowestTenths && centre < kHighestTenths) {
            const double below = errorAt(mode, centre - kMiddleStepTenths);
            const double at = errorAt(mode, centre);
            const double above = errorAt(mode, centre + kMiddleStepTenths);
            const double curvature = below - 2.0 * at + above;
            if (std::isfinite(curvature) && curvature > 0.0) {
                const double shift = 0.5 * (below - above) / curvature;
                centre += int(std::lround(std::clamp(shift, -1.0, 1.0) * kMiddleStepTenths));
            }
        }
        for (int t = std::max(kLowestTenths, centre - kFineReachTenths);
             t <= std::min(kHighestTenths, centre + kFineReachTenths); ++t)
            points.emplace_back(mode, t);
    }
    evaluate(points);

    // Walk on while the best point lies at the edge of the fine window.
    for (int walk = 0; walk < kMaxWalkTenths; ++walk) {
        points.clear();
        for (TCXMode mode : refined) {
            const int best = bestOnGrid(mode, 1);
            for (int t : {best - 1, best + 1})
                if (t >= kLowestTenths && t <= kHighestTenths && std::isinf(errorAt(mode, t)))
                    points.emplace_back(mode, t);
        }
        if (points.empty())
            break;
        evaluate(points);
    }

    std::sort(tried.begin(), tried.end(), [](const TTried &a, const TTried &b) {
        return a.Point.Mode != b.Point.Mode ? a.Point.Mode < b.Point.Mode : a.Tenths < b.Tenths;
    });
    const TTried *best = &tried.front();
    for (const TTried &t : tried) {
        result.Table.push_back(t.Point);
        if (t.Point.ErrorDb < best->Point.ErrorDb)
            best = &t;
    }
    result.Mode = best->Point.Mode;
    result.LevelDb = best->Point.LevelDb;
    result.ErrorDb = best->Point.ErrorDb;
    result.GainDb = best->GainDb;
    result.Status = result.ErrorDb > Options.NotSameProgrammeDb ? TCalibStatus::NotSameProgramme
                                                                : TCalibStatus::Matched;
    return result;
}
