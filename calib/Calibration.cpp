// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/Calibration.h"

#include "calib/LevelVerdict.h"
#include "calib/Matcher.h"
#include "calib/OverlapFinder.h"
#include "calib/ParabolaVertex.h"
#include "cx/ReferenceLevel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr double kWindowSeconds = 0.02;
// Settles the band filters before an excerpt's first window.
constexpr double kPrerollSeconds = 0.1;
// The fine search around the coarse line, and the reference kept clear of
// its ends by more than that.
constexpr double kMaxLagSeconds = 0.025;
// The coarse search around the overlap's line, and the channels' search.
constexpr double kCoarseReachSeconds = 1.0;
constexpr double kChannelLagSeconds = 0.1;
// A short passage is cut into this many excerpts, none shorter than 4 s.
constexpr double kShortExcerpts = 5.0;
constexpr double kMinExcerptSeconds = 4.0;
// The input's excerpts are held as float stereo: 56 MB, eight excerpts with
// their lead-ins at 48 kHz.
constexpr int64_t kMaxHeldFrames = 7'000'000;
constexpr int64_t kCandidatesPerExcerpt = 4;
// The largest 16-bit sample: a capture at or beyond it may have clipped.
constexpr double kFullScale = 32767.0 / 32768.0;
constexpr int kLowestTenths = ReferenceLevel::MinTenths;
constexpr int kHighestTenths = ReferenceLevel::MaxTenths;
constexpr int kCoarseStepTenths = 20;
constexpr int kMiddleStepTenths = 10;
constexpr int kFineReachTenths = 4;
constexpr int kMaxWalkTenths = 20;
constexpr TCXMode kModes[] = {TCXMode::CX20, TCXMode::CX15};
// Undecoded, a match this close is the file itself.
constexpr double kSameAsItIsDb = 0.05;
// Levels tried beyond the fine window while the uncertainty is open and
// could still be narrower than this past the useful one.
constexpr int kMaxExtendTenths = 8;
constexpr double kExtendBeyondDb = 0.05;

using TMatch = TMatcher::TMatch;

// Where the excerpts start in [First, Last]: the whole stretch cut into
// excerpts when it holds no more than Wanted, else, among evenly spaced
// candidates that do not overlap, those whose input levels spread widest
// (the level shows where passages cross the expander's knee), those whose
// input reaches full scale last: a clipped capture decodes as if the
// reference were limited there. False when a read fails.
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
    struct TCandidate
    {
        bool Clipped;
        double SpreadDb;
        int64_t Start;
    };
    std::vector<TCandidate> scored;
    std::vector<double> left(static_cast<size_t>(ExcerptFrames)),
            right(static_cast<size_t>(ExcerptFrames));
    for (int64_t k = 0; k < candidates; ++k) {
        const int64_t start = First + (Last - First) * k / (candidates - 1);
        if (Input.Read(uint64_t(start), left.size(), left.data(), right.data()) != left.size())
            return false;
        bool clipped = false;
        for (size_t i = 0; i < left.size() && !clipped; ++i)
            clipped = std::fabs(left[i]) >= kFullScale || std::fabs(right[i]) >= kFullScale;
        std::vector<double> levels;
        for (size_t w = 0; w + WindowFrames <= left.size(); w += WindowFrames) {
            double sum = 0.0;
            for (size_t i = w; i < w + WindowFrames; ++i)
                sum += left[i] * left[i] + right[i] * right[i];
            levels.push_back(10.0 * std::log10(sum / double(2 * WindowFrames) + 1e-15));
        }
        std::sort(levels.begin(), levels.end());
        const double spreadDb = levels[levels.size() * 9 / 10] - levels[levels.size() / 10];
        scored.push_back({clipped, spreadDb, start});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const TCandidate &a, const TCandidate &b) {
        return a.Clipped != b.Clipped ? b.Clipped : a.SpreadDb > b.SpreadDb;
    });
    scored.resize(size_t(Wanted));
    for (const TCandidate &c : scored)
        Starts.push_back(c.Start);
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
                double vertex = 0.0;
                if (std::isfinite(below + at + above)
                    && ParabolaVertex(-1.0, below, 0.0, at, 1.0, above, true, vertex))
                    centre += int(std::lround(std::clamp(vertex, -1.0, 1.0) * kMiddleStepTenths));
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
        Sort();
    }

    // By mode, then level.
    const std::vector<TTriedLevel> &Points() const { return Tried; }

    // Tries Points besides those tried.
    void Add(const std::vector<std::pair<TCXMode, int>> &Points)
    {
        Evaluate(Points);
        Sort();
    }

    double ErrorAt(TCXMode Mode, int Tenths) const
    {
        for (const TTriedLevel &t : Tried)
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
    void Sort()
    {
        std::sort(Tried.begin(), Tried.end(), [](const TTriedLevel &a, const TTriedLevel &b) {
            return a.Mode != b.Mode ? a.Mode < b.Mode : a.Tenths < b.Tenths;
        });
    }

    void Evaluate(const std::vector<std::pair<TCXMode, int>> &Points)
    {
        std::vector<std::pair<TCXMode, int>> fresh;
        for (const auto &p : Points)
            if (std::isinf(ErrorAt(p.first, p.second))
                && std::find(fresh.begin(), fresh.end(), p) == fresh.end())
                fresh.push_back(p);
        std::vector<TTriedLevel> results(fresh.size());
        std::atomic<size_t> next {0};
        // Out of memory in a worker is out of memory here, once all are done.
        std::atomic<bool> outOfMemory {false};
        const auto work = [&] {
            try {
                for (size_t i = next++; i < fresh.size(); i = next++)
                    results[i] = {fresh[i].first, fresh[i].second,
                                  Matcher.Evaluate(fresh[i].first, fresh[i].second / 10.0)};
            } catch (const std::bad_alloc &) {
                outOfMemory = true;
                next = fresh.size();
            }
        };
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const size_t workers
                = std::min<size_t>(fresh.size(), Threads > 0 ? unsigned(Threads) : cores);
        {
            std::vector<std::jthread> pool;
            try {
                for (size_t w = 1; w < workers; ++w)
                    pool.emplace_back(work);
            } catch (const std::system_error &) {
                // Fewer threads to be had: the work is shared among those there are.
            }
            work();
        }
        if (outOfMemory)
            throw std::bad_alloc();
        Tried.insert(Tried.end(), results.begin(), results.end());
    }

    const TMatcher &Matcher;
    int Threads;
    std::vector<TTriedLevel> Tried;
};

TCalibStatus StatusOf(TOverlapFinder::TResult Found)
{
    switch (Found) {
    case TOverlapFinder::TResult::Found:
        break;
    case TOverlapFinder::TResult::NoMatch:
        return TCalibStatus::NotSameProgramme;
    case TOverlapFinder::TResult::InputSilent:
        return TCalibStatus::InputSilent;
    case TOverlapFinder::TResult::ReferenceSilent:
        return TCalibStatus::ReferenceSilent;
    case TOverlapFinder::TResult::ReadFailed:
        return TCalibStatus::ReadFailed;
    }
    return TCalibStatus::Matched;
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

    const auto step = [&Options](TCalibStep Step) {
        if (Options.OnStep)
            Options.OnStep(Step);
    };
    step(TCalibStep::Aligning);
    // The passage the two share, and how the reference's channels hold the
    // input's.
    TOverlap overlap;
    {
        TOverlapFinder finder(Reference, Input);
        result.Status = StatusOf(
                finder.Find(Options.MaxOffsetSeconds, Options.MaxDriftFraction, overlap));
        if (result.Status != TCalibStatus::Matched)
            return result;
        result.Overlap = overlap;
        const TAligner plain(Reference, Input);
        result.Status = TCalibStatus::ReadFailed;
        if (!plain.FindChannels(overlap.Line, overlap.InputFirstSeconds, overlap.InputLastSeconds,
                                size_t(frames(kChannelLagSeconds)), result.Channels))
            return result;
    }
    const double overlapSeconds = overlap.InputLastSeconds - overlap.InputFirstSeconds;
    result.MinOverlapSeconds = Options.MinOverlapSeconds;
    result.Status = TCalibStatus::TooShort;
    if (overlapSeconds < Options.MinOverlapSeconds)
        return result;

    const TCalibSource reference = MappedSource(Reference, result.Channels);
    TAligner aligner(reference, Input);
    TAlignment line;
    result.Status = StatusOf(
            aligner.FindCoarse(overlap, kCoarseReachSeconds, Options.MaxDriftFraction, line));
    if (result.Status != TCalibStatus::Matched)
        return result;

    // Excerpts: shorter in a short passage, so that there are enough of them
    // to compare.
    TMatchLayout layout;
    layout.SampleRate = rate;
    layout.WindowFrames = size_t(std::max<int64_t>(1, frames(kWindowSeconds)));
    layout.MidOnly = result.Channels.Mono;
    const auto windowFrames = int64_t(layout.WindowFrames);
    const double excerptSeconds = std::min(
            Options.ExcerptSeconds, std::max(kMinExcerptSeconds, overlapSeconds / kShortExcerpts));
    const int64_t excerptFrames = frames(excerptSeconds) / windowFrames * windowFrames;
    const int64_t prerollFrames = frames(kPrerollSeconds);
    const int64_t leadFrames = frames(Options.LeadInSeconds);
    result.Status = TCalibStatus::TooShort;
    if (excerptFrames <= 0 || int64_t(Input.Frames) < excerptFrames + prerollFrames)
        return result;
    layout.ExcerptFrames = size_t(excerptFrames);
    layout.PrerollFrames = size_t(prerollFrames);
    layout.LeadInFrames = size_t(std::max<int64_t>(0, leadFrames));

    // The input frames of the passage the reference holds, with room for the
    // fine search and the band filters' preroll.
    const auto maxLag = size_t(std::max<int64_t>(2, frames(kMaxLagSeconds)));
    const auto inputFrameOf = [&](double ReferenceFrame) {
        return (ReferenceFrame / Reference.SampleRate - line.OffsetSeconds) / line.Scale * rate;
    };
    const double margin = double(maxLag) * aligner.ReferenceStep(line) * 2.0;
    const int64_t first = std::max<int64_t>(
            {prerollFrames, int64_t(std::ceil(inputFrameOf(margin))) + prerollFrames,
             frames(overlap.InputFirstSeconds)});
    const int64_t last
            = std::min<int64_t>(
                      {int64_t(Input.Frames),
                       int64_t(std::floor(inputFrameOf(double(Reference.Frames) - margin))),
                       frames(overlap.InputLastSeconds)})
            - excerptFrames;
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
        || !matcher.Prepare(reference, Input, aligner, line, starts, layout))
        return result;
    result.Alignment = line;
    for (size_t k = 0; k < starts.size(); ++k)
        result.Excerpts.push_back({uint64_t(starts[k]),
                                   aligner.ReferenceFrame(line, double(starts[k])),
                                   located[k].Strength, 0.0, false});

    const TMatch undecoded = matcher.Evaluate(TCXMode {}, 0.0);
    result.UndecodedErrorDb = undecoded.ErrorDb();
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
    JudgeLevels(search.Points(), undecoded, Options, result);
    // Levels beyond the tried ones that may match as well: tried until the
    // uncertainty is known, or known to be too wide.
    for (int more = 0; more < kMaxExtendTenths && result.Open
         && result.UncertaintyDb <= Options.UsefulDb + kExtendBeyondDb;
         ++more) {
        const TLevelInterval interval
                = SureInterval(search.Points(), result.Mode, int(std::lround(result.LevelDb * 10)));
        std::vector<std::pair<TCXMode, int>> points;
        if (interval.OpenLow)
            points.emplace_back(result.Mode, interval.LowTenths - 1);
        if (interval.OpenHigh)
            points.emplace_back(result.Mode, interval.HighTenths + 1);
        search.Add(points);
        JudgeLevels(search.Points(), undecoded, Options, result);
    }
    return result;
}
