#include "calib/Calibration.h"

#include "calib/Matcher.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace {

constexpr double kWindowSeconds = 0.02;
// Settles the band filters before an excerpt's first window.
constexpr double kPrerollSeconds = 0.1;
// The fine search around the coarse line, and the reference kept clear of
// its ends by more than that.
constexpr double kMaxLagSeconds = 0.025;
// The input's excerpts are held as float stereo: 48 MB.
constexpr int64_t kMaxHeldFrames = 6'000'000;
constexpr int64_t kCandidatesPerExcerpt = 4;
constexpr int kLowestTenths = -200;
constexpr int kHighestTenths = 0;
constexpr int kCoarseStepTenths = 20;
constexpr int kMiddleStepTenths = 10;
constexpr int kFineReachTenths = 4;
constexpr int kMaxWalkTenths = 20;
constexpr TCXMode kModes[] = {TCXMode::CX20, TCXMode::CX15};
// Sureness.
constexpr double kModeMarginFraction = 0.05;
constexpr double kSameAsItIsDb = 0.05;
constexpr double kMaxJackknifeDb = 0.15;
constexpr double kMinRangeDb = 0.2;
// What every excerpt shares and the jackknife cannot see (the chains of the
// evaluation matrix moved levels by up to 0.2 dB with all excerpts agreeing).
constexpr double kSharedDb = 0.15;

using TMatch = TMatcher::TMatch;

// Where the excerpts start in [First, Last]: the whole stretch cut into
// excerpts when it holds no more than Wanted, else, among evenly spaced
// candidates that do not overlap, those whose input levels spread widest
// (the level shows where passages cross the expander's knee). False when a
// read fails.
bool PlanExcerpts(const TCalibSource &Input, int64_t First, int64_t Last, int64_t ExcerptFrames,
                  int64_t Wanted, size_t WindowFrames, std::vector<int64_t> &Starts)
{
    Starts.clear();
    const int64_t onGrid = (Last - First) / ExcerptFrames + 1;
    if (onGrid <= Wanted) {
        const int64_t slack = (Last - First) - (onGrid - 1) * ExcerptFrames;
        for (int64_t k = 0; k < onGrid; ++k)
            Starts.push_back(First + slack / 2 + k * ExcerptFrames);
        return true;
    }
    const int64_t candidates = std::min(onGrid, Wanted * kCandidatesPerExcerpt);
    std::vector<std::pair<double, int64_t>> scored;
    std::vector<double> left(static_cast<size_t>(ExcerptFrames)),
            right(static_cast<size_t>(ExcerptFrames));
    for (int64_t k = 0; k < candidates; ++k) {
        const int64_t start = First + (Last - First) * k / (candidates - 1);
        if (Input.Read(uint64_t(start), left.size(), left.data(), right.data()) != left.size())
            return false;
        std::vector<double> levels;
        for (size_t w = 0; w + WindowFrames <= left.size(); w += WindowFrames) {
            double sum = 0.0;
            for (size_t i = w; i < w + WindowFrames; ++i)
                sum += left[i] * left[i] + right[i] * right[i];
            levels.push_back(10.0 * std::log10(sum / double(2 * WindowFrames) + 1e-15));
        }
        std::sort(levels.begin(), levels.end());
        scored.emplace_back(levels[levels.size() * 9 / 10] - levels[levels.size() / 10], start);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    scored.resize(size_t(Wanted));
    for (const auto &s : scored)
        Starts.push_back(s.second);
    std::sort(Starts.begin(), Starts.end());
    return true;
}

// The levels tried in both modes and their matches: a 2 dB grid, then per
// mode the 1 dB levels either side of its minimum, then the 0.1 dB grid
// within 0.4 dB of the vertex of a parabola through the best 1 dB point and
// its neighbours, walking on while the best point is at the window's edge.
// Points are decoded on up to Threads workers (0: one per core).
class TLevelSearch
{
public:
    struct TTried
    {
        TCXMode Mode = TCXMode::CX20;
        int Tenths = 0;
        TMatch Match;
    };

    TLevelSearch(const TMatcher &Matcher, int Threads)
        : Matcher(Matcher)
        , Threads(Threads)
    { }

    void Run()
    {
        std::vector<std::pair<TCXMode, int>> points;
        for (TCXMode mode : kModes)
            for (int t = kLowestTenths; t <= kHighestTenths; t += kCoarseStepTenths)
                points.emplace_back(mode, t);
        Evaluate(points);
        points.clear();
        for (TCXMode mode : kModes) {
            const int centre = BestOnGrid(mode, kCoarseStepTenths);
            for (int t : {centre - kMiddleStepTenths, centre + kMiddleStepTenths})
                if (t >= kLowestTenths && t <= kHighestTenths)
                    points.emplace_back(mode, t);
        }
        Evaluate(points);
        // Near its minimum the error is smooth: a parabola through the best
        // 1 dB point and its neighbours says where to look on the fine grid.
        points.clear();
        for (TCXMode mode : kModes) {
            int centre = BestOnGrid(mode, kMiddleStepTenths);
            if (centre > kLowestTenths && centre < kHighestTenths) {
                const double below = ErrorAt(mode, centre - kMiddleStepTenths);
                const double at = ErrorAt(mode, centre);
                const double above = ErrorAt(mode, centre + kMiddleStepTenths);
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
        Evaluate(points);
        for (int walk = 0; walk < kMaxWalkTenths; ++walk) {
            points.clear();
            for (TCXMode mode : kModes) {
                const int best = BestOnGrid(mode, 1);
                for (int t : {best - 1, best + 1})
                    if (t >= kLowestTenths && t <= kHighestTenths && std::isinf(ErrorAt(mode, t)))
                        points.emplace_back(mode, t);
            }
            if (points.empty())
                break;
            Evaluate(points);
        }
        std::sort(Tried.begin(), Tried.end(), [](const TTried &a, const TTried &b) {
            return a.Mode != b.Mode ? a.Mode < b.Mode : a.Tenths < b.Tenths;
        });
    }

    // By mode, then level.
    const std::vector<TTried> &Points() const { return Tried; }

    double ErrorAt(TCXMode Mode, int Tenths) const
    {
        for (const TTried &t : Tried)
            if (t.Mode == Mode && t.Tenths == Tenths)
                return t.Match.ErrorDb();
        return std::numeric_limits<double>::infinity();
    }

    // The best point of Mode among those tried on a grid of Step tenths.
    int BestOnGrid(TCXMode Mode, int Step) const
    {
        int best = kLowestTenths;
        for (int t = kLowestTenths; t <= kHighestTenths; t += Step)
            if (ErrorAt(Mode, t) < ErrorAt(Mode, best))
                best = t;
        return best;
    }

private:
    void Evaluate(const std::vector<std::pair<TCXMode, int>> &Points)
    {
        std::vector<std::pair<TCXMode, int>> fresh;
        for (const auto &p : Points)
            if (std::isinf(ErrorAt(p.first, p.second))
                && std::find(fresh.begin(), fresh.end(), p) == fresh.end())
                fresh.push_back(p);
        std::vector<TTried> results(fresh.size());
        std::atomic<size_t> next {0};
        const auto work = [&] {
            for (size_t i = next++; i < fresh.size(); i = next++)
                results[i] = {fresh[i].first, fresh[i].second,
                              Matcher.Evaluate(fresh[i].first, fresh[i].second / 10.0)};
        };
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const size_t workers
                = std::min<size_t>(fresh.size(), Threads > 0 ? unsigned(Threads) : cores);
        {
            std::vector<std::jthread> pool;
            for (size_t w = 1; w < workers; ++w)
                pool.emplace_back(work);
            work();
        }
        Tried.insert(Tried.end(), results.begin(), results.end());
    }

    const TMatcher &Matcher;
    int Threads;
    std::vector<TTried> Tried;
};

// Level of the minimum of a curve of (tenths, error), sorted by level,
// refined by a parabola through it and its nearest neighbours; false when the
// minimum lies at the end of the points tried.
bool Vertex(const std::vector<std::pair<int, double>> &Curve, double &LevelDb)
{
    if (Curve.size() < 3)
        return false;
    size_t best = 0;
    for (size_t i = 1; i < Curve.size(); ++i)
        if (Curve[i].second < Curve[best].second)
            best = i;
    if (best == 0 || best + 1 == Curve.size() || !std::isfinite(Curve[best].second))
        return false;
    const double x0 = Curve[best - 1].first / 10.0, x1 = Curve[best].first / 10.0,
                 x2 = Curve[best + 1].first / 10.0;
    const double y0 = Curve[best - 1].second, y1 = Curve[best].second, y2 = Curve[best + 1].second;
    // The parabola through three points, not evenly spaced.
    const double d01 = (y1 - y0) / (x1 - x0), d12 = (y2 - y1) / (x2 - x1);
    const double curvature = (d12 - d01) / (x2 - x0);
    LevelDb = x1;
    if (curvature > 0.0) {
        const double slopeAtX1 = d01 + curvature * (x1 - x0);
        LevelDb = std::clamp(x1 - slopeAtX1 / (2.0 * curvature), x0, x2);
    }
    return true;
}

// The answer from the points tried: the best of each mode and of both, each
// excerpt's own level, the jackknife spread of the level, the doubts and
// the status. Result.Excerpts and Result.UndecodedErrorDb are set.
void Judge(const TLevelSearch &Search, const TCalibOptions &Options, TCalibResult &Result)
{
    const std::vector<TLevelSearch::TTried> &tried = Search.Points();
    for (size_t m = 0; m < 2; ++m) {
        const int tenths = Search.BestOnGrid(kModes[m], 1);
        Result.Best[m] = {kModes[m], tenths / 10.0, Search.ErrorAt(kModes[m], tenths)};
    }
    const size_t chosen = Result.Best[1].ErrorDb < Result.Best[0].ErrorDb ? 1 : 0;
    const TCXMode mode = kModes[chosen];
    const int bestTenths = Search.BestOnGrid(mode, 1);
    const size_t excerpts = Result.Excerpts.size();
    for (const TLevelSearch::TTried &t : tried) {
        TCalibPoint point {t.Mode, t.Tenths / 10.0, t.Match.ErrorDb(), {}};
        for (size_t k = 0; k < excerpts; ++k)
            point.ExcerptErrorDb.push_back(t.Match.ExcerptErrorDb(k));
        Result.Table.push_back(std::move(point));
        if (t.Mode == mode && t.Tenths == bestTenths)
            Result.GainDb = t.Match.GainDb;
    }
    Result.Mode = mode;
    Result.LevelDb = bestTenths / 10.0;
    Result.ErrorDb = Search.ErrorAt(mode, bestTenths);

    // Each excerpt's own level, and the level and the mode without each one.
    const auto curveOf = [&](TCXMode Mode, auto &&Error) {
        std::vector<std::pair<int, double>> curve;
        for (const TLevelSearch::TTried &t : tried)
            if (t.Mode == Mode)
                curve.emplace_back(t.Tenths, Error(t.Match));
        return curve;
    };
    std::vector<double> without;
    bool modeFlips = false;
    for (size_t k = 0; k < excerpts; ++k) {
        TCalibExcerpt &ex = Result.Excerpts[k];
        ex.HasLevel = Vertex(curveOf(mode, [k](const TMatch &m) { return m.ExcerptErrorDb(k); }),
                             ex.LevelDb);
        if (excerpts < 2)
            continue;
        const auto leftOut = [k](const TMatch &m) { return m.ErrorWithoutDb(k); };
        double level = Result.LevelDb;
        Vertex(curveOf(mode, leftOut), level);
        without.push_back(level);
        double bestOf[2];
        for (size_t m = 0; m < 2; ++m) {
            bestOf[m] = std::numeric_limits<double>::infinity();
            for (const auto &[tenths, e] : curveOf(kModes[m], leftOut))
                bestOf[m] = std::min(bestOf[m], e);
        }
        modeFlips |= bestOf[1 - chosen] <= bestOf[chosen];
    }
    double jackknife = 0.0;
    if (without.size() >= 2) {
        double mean = 0.0;
        for (double l : without)
            mean += l;
        mean /= double(without.size());
        double sum = 0.0;
        for (double l : without)
            sum += (l - mean) * (l - mean);
        jackknife = std::sqrt(sum * double(without.size() - 1) / double(without.size()));
    }
    Result.UncertaintyDb = std::sqrt(jackknife * jackknife + kSharedDb * kSharedDb);

    double lowest = std::numeric_limits<double>::infinity(), highest = 0.0;
    for (int t = kLowestTenths; t <= kHighestTenths; t += kCoarseStepTenths) {
        lowest = std::min(lowest, Search.ErrorAt(mode, t));
        highest = std::max(highest, Search.ErrorAt(mode, t));
    }
    const double other = Result.Best[1 - chosen].ErrorDb;
    Result.Doubts.ModesClose
            = modeFlips || other - Result.ErrorDb < kModeMarginFraction * Result.ErrorDb;
    Result.Doubts.ExcerptsDisagree = jackknife > kMaxJackknifeDb;
    Result.Doubts.AtEdge = bestTenths == kLowestTenths || bestTenths == kHighestTenths;
    Result.Doubts.Flat = highest - lowest < kMinRangeDb;

    // How well the excerpts match on their own, each at its best level: a
    // capture whose level changes matches badly as a whole, but not in parts.
    std::vector<double> own(excerpts, std::numeric_limits<double>::infinity());
    for (const TLevelSearch::TTried &t : tried)
        if (t.Mode == mode)
            for (size_t k = 0; k < excerpts; ++k)
                own[k] = std::min(own[k], t.Match.ExcerptErrorDb(k));
    std::sort(own.begin(), own.end());
    const double typical = own.empty() ? Result.ErrorDb : own[own.size() / 2];
    Result.Doubts.ExcerptsDisagree |= Result.ErrorDb > Options.NotSameProgrammeDb;

    if (Result.UndecodedErrorDb <= Result.ErrorDb
        && Result.UndecodedErrorDb <= Options.NotSameProgrammeDb)
        Result.Status = TCalibStatus::NotEncoded;
    else if (typical > Options.NotSameProgrammeDb)
        Result.Status = TCalibStatus::NotSameProgramme;
    else if (Result.Doubts.Any())
        Result.Status = TCalibStatus::Uncertain;
    else
        Result.Status = TCalibStatus::Matched;
}

TCalibStatus StatusOf(TAligner::TCoarse Coarse)
{
    switch (Coarse) {
    case TAligner::TCoarse::Found:
        break;
    case TAligner::TCoarse::NoMatch:
        return TCalibStatus::NotSameProgramme;
    case TAligner::TCoarse::InputSilent:
        return TCalibStatus::InputSilent;
    case TAligner::TCoarse::ReferenceSilent:
        return TCalibStatus::ReferenceSilent;
    case TAligner::TCoarse::ReadFailed:
        return TCalibStatus::ReadFailed;
    }
    return TCalibStatus::Matched;
}

} // namespace

TCalibResult Calibrate(const TCalibSource &Reference, const TCalibSource &Input,
                       const TCalibOptions &Options)
{
    TCalibResult result;
    const uint32_t rate = Input.SampleRate;
    if (rate == 0 || Reference.SampleRate == 0) {
        result.Status = TCalibStatus::NoRate;
        return result;
    }
    const auto frames = [rate](double s) { return int64_t(std::llround(s * rate)); };
    TMatchLayout layout;
    layout.SampleRate = rate;
    layout.WindowFrames = size_t(std::max<int64_t>(1, frames(kWindowSeconds)));
    const auto windowFrames = int64_t(layout.WindowFrames);
    const int64_t excerptFrames = frames(Options.ExcerptSeconds) / windowFrames * windowFrames;
    const int64_t prerollFrames = frames(kPrerollSeconds);
    const int64_t leadFrames = frames(Options.LeadInSeconds);
    if (excerptFrames <= 0 || int64_t(Input.Frames) < excerptFrames + prerollFrames)
        return result;
    layout.ExcerptFrames = size_t(excerptFrames);
    layout.PrerollFrames = size_t(prerollFrames);
    layout.LeadInFrames = size_t(std::max<int64_t>(0, leadFrames));

    const auto step = [&Options](TCalibStep Step) {
        if (Options.OnStep)
            Options.OnStep(Step);
    };
    step(TCalibStep::Aligning);
    TAligner aligner(Reference, Input);
    TAlignment line;
    result.Status = StatusOf(
            aligner.FindCoarse(Options.MaxOffsetSeconds, Options.MaxDriftFraction, line));
    if (result.Status != TCalibStatus::Matched)
        return result;

    // The input frames the reference holds, with room for the fine search
    // and the band filters' preroll.
    const auto maxLag = size_t(std::max<int64_t>(2, frames(kMaxLagSeconds)));
    const auto inputFrameOf = [&](double ReferenceFrame) {
        return (ReferenceFrame / Reference.SampleRate - line.OffsetSeconds) / line.Scale * rate;
    };
    const double margin = double(maxLag) * aligner.ReferenceStep(line) * 2.0;
    const int64_t first = std::max<int64_t>(
            prerollFrames, int64_t(std::ceil(inputFrameOf(margin))) + prerollFrames);
    const int64_t last
            = std::min<int64_t>(
                      int64_t(Input.Frames),
                      int64_t(std::floor(inputFrameOf(double(Reference.Frames) - margin))))
            - excerptFrames;
    result.Status = TCalibStatus::TooShort;
    if (last < first)
        return result;

    const int64_t wanted = std::clamp<int64_t>(Options.Excerpts, 1,
                                               kMaxHeldFrames / (leadFrames + excerptFrames));
    std::vector<int64_t> starts;
    std::vector<TAligner::TLocated> located;
    TMatcher matcher;
    step(TCalibStep::Excerpts);
    result.Status = TCalibStatus::ReadFailed;
    if (!PlanExcerpts(Input, first, last, excerptFrames, wanted, layout.WindowFrames, starts)
        || !aligner.Refine(starts, layout.ExcerptFrames, maxLag, Options.MaxDriftFraction, line,
                           located)
        || !matcher.Prepare(Reference, Input, aligner, line, starts, layout))
        return result;
    result.Alignment = line;
    for (size_t k = 0; k < starts.size(); ++k)
        result.Excerpts.push_back({uint64_t(starts[k]),
                                   aligner.ReferenceFrame(line, double(starts[k])),
                                   located[k].Strength, 0.0, false});

    result.UndecodedErrorDb = matcher.Evaluate(TCXMode {}, 0.0).ErrorDb();
    if (!std::isfinite(result.UndecodedErrorDb)) {
        // No window where both hold programme.
        result.Status = TCalibStatus::NotSameProgramme;
        return result;
    }
    if (result.UndecodedErrorDb < kSameAsItIsDb) {
        // A file against itself, or a copy: no decode can match better.
        result.Status = TCalibStatus::NotEncoded;
        return result;
    }
    step(TCalibStep::Levels);
    TLevelSearch search(matcher, Options.Threads);
    search.Run();
    Judge(search, Options, result);
    return result;
}
