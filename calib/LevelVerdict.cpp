// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/LevelVerdict.h"

#include "calib/ParabolaVertex.h"
#include "cx/ReferenceLevel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr int kLowestTenths = ReferenceLevel::MinTenths;
constexpr int kHighestTenths = ReferenceLevel::MaxTenths;
constexpr int kCoarseStepTenths = 20;
constexpr TCXMode kModes[] = {TCXMode::CX20, TCXMode::CX15};
constexpr double kModeMarginFraction = 0.05;
constexpr double kMinRangeDb = 0.2;
// Sureness. A level whose mean squared difference lies within this share of
// the best's is as good: the flat bottom.
constexpr double kFlatShare = 0.005;
// The jackknife's spread, as standard errors.
constexpr double kJackknifeT = 2.5;
// What every excerpt shares and neither the interval nor the jackknife can
// see, added to both in quadrature.
constexpr double kSharedDb = 0.1;
// Dynamics: the share of the mean squared difference at the best level that
// a compressor's gain in the reference explains, above which the reference's
// dynamics are not the decode's (1 % or less where they are, 6 % and more
// after a compressor of 1.2:1 in the evaluation matrix); and the distance
// between the best levels with and without that gain that says the same.
constexpr double kMaxDynamicShare = 0.05;
// Below this the compressor's gain changes the match too little (RMS) to
// tell from what a close match leaves: 0.02 dB on a clean pair at 0.07 dB,
// 0.06 dB and more after a limiter in the evaluation matrix.
constexpr double kMinDynamicExplainedDb = 0.04;
constexpr double kMinDynamicShiftDb = 0.3;
constexpr double kNotEncodedMarginDb = 0.1;

using TMatch = TMatcher::TMatch;

const TTriedLevel *Find(const std::vector<TTriedLevel> &Tried, TCXMode Mode, int Tenths)
{
    for (const TTriedLevel &t : Tried)
        if (t.Mode == Mode && t.Tenths == Tenths)
            return &t;
    return nullptr;
}

double TotalLoss(const std::vector<double> &Loss)
{
    double sum = 0.0;
    for (double l : Loss)
        sum += l;
    return sum;
}

// The tried level of Mode with the least Error(match); kLowestTenths when none.
template<typename TError>
int BestOf(const std::vector<TTriedLevel> &Tried, TCXMode Mode, TError &&Error)
{
    int best = kLowestTenths;
    double least = std::numeric_limits<double>::infinity();
    for (const TTriedLevel &t : Tried) {
        const double e = Error(t.Match);
        if (t.Mode == Mode && (e < least || (e == least && t.Tenths < best))) {
            least = e;
            best = t.Tenths;
        }
    }
    return best;
}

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
    LevelDb = x1;
    if (ParabolaVertex(x0, Curve[best - 1].second, x1, Curve[best].second, x2,
                       Curve[best + 1].second, true, LevelDb))
        LevelDb = std::clamp(LevelDb, x0, x2);
    return true;
}

// Whether Candidate lies in Best's flat bottom: its mean squared difference
// within kFlatShare of the best's.
bool AsGood(const TMatch &Candidate, const TMatch &Best)
{
    const double best = TotalLoss(Best.Loss);
    return TotalLoss(Candidate.Loss) - best <= kFlatShare * best;
}

std::vector<TTriedLevel> SortedByModeAndLevel(const std::vector<TTriedLevel> &Tried)
{
    std::vector<TTriedLevel> tried = Tried;
    std::sort(tried.begin(), tried.end(), [](const TTriedLevel &a, const TTriedLevel &b) {
        return a.Mode != b.Mode ? a.Mode < b.Mode : a.Tenths < b.Tenths;
    });
    return tried;
}

double ErrorAt(const std::vector<TTriedLevel> &Tried, TCXMode Mode, int Tenths)
{
    const TTriedLevel *t = Find(Tried, Mode, Tenths);
    return t ? t->Match.ErrorDb() : std::numeric_limits<double>::infinity();
}

double MatchErrorDb(const TMatch &Match)
{
    return Match.ErrorDb();
}

// The mode chosen (its index in kModes) and its best level.
struct TChoice
{
    size_t Chosen = 0;
    TCXMode Mode = TCXMode::CX20;
    int BestTenths = 0;
};

// The best of each mode and of both, and the table of every point tried.
TChoice ChooseBest(const std::vector<TTriedLevel> &Tried, TCalibResult &Result)
{
    for (size_t m = 0; m < 2; ++m) {
        const int tenths = BestOf(Tried, kModes[m], MatchErrorDb);
        Result.Best[m] = {kModes[m], tenths / 10.0, ErrorAt(Tried, kModes[m], tenths)};
    }
    TChoice choice;
    choice.Chosen = Result.Best[1].ErrorDb < Result.Best[0].ErrorDb ? 1 : 0;
    choice.Mode = kModes[choice.Chosen];
    choice.BestTenths = BestOf(Tried, choice.Mode, MatchErrorDb);
    const size_t excerpts = Result.Excerpts.size();
    Result.Table.clear();
    for (const TTriedLevel &t : Tried) {
        TCalibPoint point {t.Mode, t.Tenths / 10.0,          t.Match.ErrorDb(),
                           {},     t.Match.DynamicErrorDb(), t.Match.SlopeOfDynamics()};
        for (size_t k = 0; k < excerpts; ++k)
            point.ExcerptErrorDb.push_back(t.Match.ExcerptErrorDb(k));
        Result.Table.push_back(std::move(point));
        if (t.Mode == choice.Mode && t.Tenths == choice.BestTenths)
            Result.GainDb = t.Match.GainDb;
    }
    Result.Mode = choice.Mode;
    Result.LevelDb = choice.BestTenths / 10.0;
    Result.ErrorDb = ErrorAt(Tried, choice.Mode, choice.BestTenths);
    return choice;
}

template<typename TError>
std::vector<std::pair<int, double>> CurveOf(const std::vector<TTriedLevel> &Tried, TCXMode Mode,
                                            TError &&Error)
{
    std::vector<std::pair<int, double>> curve;
    for (const TTriedLevel &t : Tried)
        if (t.Mode == Mode)
            curve.emplace_back(t.Tenths, Error(t.Match));
    return curve;
}

// The level with each excerpt left out, whether leaving one out flips the
// mode, and the excerpts' own levels where they have one.
struct TExcerptLevels
{
    std::vector<double> Without;
    bool ModeFlips = false;
    std::vector<double> Own;
};

// Each excerpt's own level, and the level and the mode without each one.
TExcerptLevels JudgeExcerpts(const std::vector<TTriedLevel> &Tried, const TChoice &Choice,
                             TCalibResult &Result)
{
    TExcerptLevels levels;
    const size_t excerpts = Result.Excerpts.size();
    for (size_t k = 0; k < excerpts; ++k) {
        TCalibExcerpt &ex = Result.Excerpts[k];
        ex.HasLevel = Vertex(
                CurveOf(Tried, Choice.Mode, [k](const TMatch &m) { return m.ExcerptErrorDb(k); }),
                ex.LevelDb);
        if (excerpts < 2)
            continue;
        const auto leftOut = [k](const TMatch &m) { return m.ErrorWithoutDb(k); };
        double level = Result.LevelDb;
        Vertex(CurveOf(Tried, Choice.Mode, leftOut), level);
        levels.Without.push_back(level);
        double bestOf[2];
        for (size_t m = 0; m < 2; ++m) {
            bestOf[m] = std::numeric_limits<double>::infinity();
            for (const auto &[tenths, e] : CurveOf(Tried, kModes[m], leftOut))
                bestOf[m] = std::min(bestOf[m], e);
        }
        levels.ModeFlips |= bestOf[1 - Choice.Chosen] <= bestOf[Choice.Chosen];
    }
    for (const TCalibExcerpt &ex : Result.Excerpts)
        if (ex.HasLevel)
            levels.Own.push_back(ex.LevelDb);
    return levels;
}

// The standard error of the mean of Levels; 0 for fewer than two.
double StandardErrorDb(const std::vector<double> &Levels)
{
    double error = 0.0;
    if (Levels.size() >= 2) {
        double mean = 0.0;
        for (double l : Levels)
            mean += l;
        mean /= double(Levels.size());
        double sum = 0.0;
        for (double l : Levels)
            sum += (l - mean) * (l - mean);
        error = std::sqrt(sum / double(Levels.size() - 1) / double(Levels.size()));
    }
    return error;
}

void SetUncertainty(const std::vector<TTriedLevel> &Tried, const TChoice &Choice,
                    const TExcerptLevels &Levels, const TCalibOptions &Options,
                    TCalibResult &Result)
{
    const int bestTenths = Choice.BestTenths;
    const double jackknife = JackknifeDb(Levels.Without);
    const TLevelInterval interval = SureInterval(Tried, Choice.Mode, bestTenths);
    Result.LowDb = interval.LowTenths / 10.0;
    Result.HighDb = interval.HighTenths / 10.0;
    Result.Open = interval.OpenLow || interval.OpenHigh;
    const double halfWidth
            = std::max(bestTenths - interval.LowTenths, interval.HighTenths - bestTenths) / 10.0;
    const double ownError = StandardErrorDb(Levels.Own);
    const double spread = std::max(halfWidth, kJackknifeT * std::max(jackknife, ownError));
    Result.UncertaintyDb = std::sqrt(spread * spread + kSharedDb * kSharedDb);
    Result.UsefulDb = Options.UsefulDb;
}

void SetDoubts(const std::vector<TTriedLevel> &Tried, const TChoice &Choice,
               const TExcerptLevels &Levels, const TCalibOptions &Options, TCalibResult &Result)
{
    double lowest = std::numeric_limits<double>::infinity(), highest = 0.0;
    for (int t = kLowestTenths; t <= kHighestTenths; t += kCoarseStepTenths) {
        lowest = std::min(lowest, ErrorAt(Tried, Choice.Mode, t));
        highest = std::max(highest, ErrorAt(Tried, Choice.Mode, t));
    }
    const double other = Result.Best[1 - Choice.Chosen].ErrorDb;
    Result.Doubts.ModesClose
            = Levels.ModeFlips || other - Result.ErrorDb < kModeMarginFraction * Result.ErrorDb;
    Result.Doubts.Wide = Result.UncertaintyDb > Options.UsefulDb + 1e-9 || Result.Open
            || Result.ErrorDb > Options.NotSameProgrammeDb
            || 2 * Levels.Own.size() < Result.Excerpts.size();
    Result.Doubts.AtEdge
            = Choice.BestTenths == kLowestTenths || Choice.BestTenths == kHighestTenths;
    Result.Doubts.Flat = highest - lowest < kMinRangeDb;
}

// What the level cannot explain: whether the reference's dynamics are not
// the decode's.
bool DynamicsDiffer(const std::vector<TTriedLevel> &Tried, TCXMode Mode, const TTriedLevel *Best,
                    TCalibResult &Result)
{
    Result.DynamicShare = Best ? Best->Match.DynamicShare() : 0.0;
    Result.DynamicLevelDb
            = BestOf(Tried, Mode, [](const TMatch &m) { return m.DynamicErrorDb(); }) / 10.0;
    const double explainedDb = Result.ErrorDb * std::sqrt(std::max(0.0, Result.DynamicShare));
    return (Result.DynamicShare > kMaxDynamicShare && explainedDb > kMinDynamicExplainedDb)
            || std::fabs(Result.DynamicLevelDb - Result.LevelDb)
            > std::max(kMinDynamicShiftDb, Result.UncertaintyDb);
}

// How well the excerpts match on their own, each at its best level: a
// capture whose level changes matches badly as a whole, but not in parts.
double TypicalExcerptErrorDb(const std::vector<TTriedLevel> &Tried, TCXMode Mode,
                             const TCalibResult &Result)
{
    const size_t excerpts = Result.Excerpts.size();
    std::vector<double> own(excerpts, std::numeric_limits<double>::infinity());
    for (const TTriedLevel &t : Tried)
        if (t.Mode == Mode)
            for (size_t k = 0; k < excerpts; ++k)
                own[k] = std::min(own[k], t.Match.ExcerptErrorDb(k));
    std::sort(own.begin(), own.end());
    return own.empty() ? Result.ErrorDb : own[own.size() / 2];
}

bool UndecodedWins(const std::vector<TTriedLevel> &Tried, const TCalibResult &Result)
{
    double bestAnywhere = std::numeric_limits<double>::infinity();
    for (const TTriedLevel &t : Tried)
        bestAnywhere = std::min(bestAnywhere, t.Match.ErrorDb());
    return bestAnywhere >= Result.UndecodedErrorDb + kNotEncodedMarginDb;
}

} // namespace

double JackknifeDb(const std::vector<double> &LeaveOneOutLevels)
{
    const size_t n = LeaveOneOutLevels.size();
    if (n < 2)
        return 0.0;
    double mean = 0.0;
    for (double l : LeaveOneOutLevels)
        mean += l;
    mean /= double(n);
    double sum = 0.0;
    for (double l : LeaveOneOutLevels)
        sum += (l - mean) * (l - mean);
    return std::sqrt(sum * double(n - 1) / double(n));
}

TLevelInterval SureInterval(const std::vector<TTriedLevel> &Tried, TCXMode Mode, int BestTenths)
{
    TLevelInterval interval {BestTenths, BestTenths, false, false};
    const TTriedLevel *best = Find(Tried, Mode, BestTenths);
    if (!best)
        return interval;
    const auto walk = [&](int Step, int &End, bool &Open) {
        for (int t = BestTenths + Step; t >= kLowestTenths && t <= kHighestTenths; t += Step) {
            const TTriedLevel *at = Find(Tried, Mode, t);
            if (!at) {
                Open = true;
                return;
            }
            if (!AsGood(at->Match, best->Match))
                return;
            End = t;
        }
    };
    walk(-1, interval.LowTenths, interval.OpenLow);
    walk(1, interval.HighTenths, interval.OpenHigh);
    return interval;
}

void JudgeLevels(const std::vector<TTriedLevel> &Tried, const TMatch &Undecoded,
                 const TCalibOptions &Options, TCalibResult &Result)
{
    const std::vector<TTriedLevel> tried = SortedByModeAndLevel(Tried);
    const TChoice choice = ChooseBest(tried, Result);
    const TTriedLevel *best = Find(tried, choice.Mode, choice.BestTenths);
    const TExcerptLevels levels = JudgeExcerpts(tried, choice, Result);
    SetUncertainty(tried, choice, levels, Options, Result);
    SetDoubts(tried, choice, levels, Options, Result);
    const bool otherDynamics = DynamicsDiffer(tried, choice.Mode, best, Result);
    const double typical = TypicalExcerptErrorDb(tried, choice.Mode, Result);
    const bool undecodedWins = UndecodedWins(tried, Result);
    Result.NotEncodedMarginDb = kNotEncodedMarginDb;

    if (typical > Options.NotSameProgrammeDb)
        Result.Status = TCalibStatus::NotSameProgramme;
    else if (undecodedWins)
        Result.Status = Undecoded.DynamicShare() > kMaxDynamicShare ? TCalibStatus::OtherDynamics
                                                                    : TCalibStatus::NotEncoded;
    // A level at the end of the range leaves dynamics unmatched too: beyond
    // the range is the likelier reason.
    else if (otherDynamics && !Result.Doubts.AtEdge)
        Result.Status = TCalibStatus::OtherDynamics;
    else if (Result.Doubts.Any())
        Result.Status = TCalibStatus::Uncertain;
    else
        Result.Status = TCalibStatus::Matched;
}
