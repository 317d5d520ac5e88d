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
    std::vector<TTriedLevel> tried = Tried;
    std::sort(tried.begin(), tried.end(), [](const TTriedLevel &a, const TTriedLevel &b) {
        return a.Mode != b.Mode ? a.Mode < b.Mode : a.Tenths < b.Tenths;
    });
    const auto errorAt = [&](TCXMode Mode, int Tenths) {
        const TTriedLevel *t = Find(tried, Mode, Tenths);
        return t ? t->Match.ErrorDb() : std::numeric_limits<double>::infinity();
    };
    const auto error = [](const TMatch &m) { return m.ErrorDb(); };
    for (size_t m = 0; m < 2; ++m) {
        const int tenths = BestOf(tried, kModes[m], error);
        Result.Best[m] = {kModes[m], tenths / 10.0, errorAt(kModes[m], tenths)};
    }
    const size_t chosen = Result.Best[1].ErrorDb < Result.Best[0].ErrorDb ? 1 : 0;
    const TCXMode mode = kModes[chosen];
    const int bestTenths = BestOf(tried, mode, error);
    const size_t excerpts = Result.Excerpts.size();
    Result.Table.clear();
    for (const TTriedLevel &t : tried) {
        TCalibPoint point {t.Mode, t.Tenths / 10.0,          t.Match.ErrorDb(),
                           {},     t.Match.DynamicErrorDb(), t.Match.SlopeOfDynamics()};
        for (size_t k = 0; k < excerpts; ++k)
            point.ExcerptErrorDb.push_back(t.Match.ExcerptErrorDb(k));
        Result.Table.push_back(std::move(point));
        if (t.Mode == mode && t.Tenths == bestTenths)
            Result.GainDb = t.Match.GainDb;
    }
    Result.Mode = mode;
    Result.LevelDb = bestTenths / 10.0;
    Result.ErrorDb = errorAt(mode, bestTenths);
    const TTriedLevel *best = Find(tried, mode, bestTenths);

    // Each excerpt's own level, and the level and the mode without each one.
    const auto curveOf = [&](TCXMode Mode, auto &&Error) {
        std::vector<std::pair<int, double>> curve;
        for (const TTriedLevel &t : tried)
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
    const double jackknife = JackknifeDb(without);
    const TLevelInterval interval = SureInterval(tried, mode, bestTenths);
    Result.LowDb = interval.LowTenths / 10.0;
    Result.HighDb = interval.HighTenths / 10.0;
    Result.Open = interval.OpenLow || interval.OpenHigh;
    const double halfWidth
            = std::max(bestTenths - interval.LowTenths, interval.HighTenths - bestTenths) / 10.0;
    // The standard error of the excerpts' own levels, where they have one.
    std::vector<double> ownLevels;
    for (const TCalibExcerpt &ex : Result.Excerpts)
        if (ex.HasLevel)
            ownLevels.push_back(ex.LevelDb);
    double ownError = 0.0;
    if (ownLevels.size() >= 2) {
        double mean = 0.0;
        for (double l : ownLevels)
            mean += l;
        mean /= double(ownLevels.size());
        double sum = 0.0;
        for (double l : ownLevels)
            sum += (l - mean) * (l - mean);
        ownError = std::sqrt(sum / double(ownLevels.size() - 1) / double(ownLevels.size()));
    }
    const double spread = std::max(halfWidth, kJackknifeT * std::max(jackknife, ownError));
    Result.UncertaintyDb = std::sqrt(spread * spread + kSharedDb * kSharedDb);
    Result.UsefulDb = Options.UsefulDb;

    double lowest = std::numeric_limits<double>::infinity(), highest = 0.0;
    for (int t = kLowestTenths; t <= kHighestTenths; t += kCoarseStepTenths) {
        lowest = std::min(lowest, errorAt(mode, t));
        highest = std::max(highest, errorAt(mode, t));
    }
    const double other = Result.Best[1 - chosen].ErrorDb;
    Result.Doubts.ModesClose
            = modeFlips || other - Result.ErrorDb < kModeMarginFraction * Result.ErrorDb;
    Result.Doubts.Wide = Result.UncertaintyDb > Options.UsefulDb + 1e-9 || Result.Open
            || Result.ErrorDb > Options.NotSameProgrammeDb
            || 2 * ownLevels.size() < Result.Excerpts.size();
    Result.Doubts.AtEdge = bestTenths == kLowestTenths || bestTenths == kHighestTenths;
    Result.Doubts.Flat = highest - lowest < kMinRangeDb;

    // What the level cannot explain.
    Result.DynamicShare = best ? best->Match.DynamicShare() : 0.0;
    Result.DynamicLevelDb
            = BestOf(tried, mode, [](const TMatch &m) { return m.DynamicErrorDb(); }) / 10.0;
    const double explainedDb = Result.ErrorDb * std::sqrt(std::max(0.0, Result.DynamicShare));
    const bool otherDynamics
            = (Result.DynamicShare > kMaxDynamicShare && explainedDb > kMinDynamicExplainedDb)
            || std::fabs(Result.DynamicLevelDb - Result.LevelDb)
                    > std::max(kMinDynamicShiftDb, Result.UncertaintyDb);

    // How well the excerpts match on their own, each at its best level: a
    // capture whose level changes matches badly as a whole, but not in parts.
    std::vector<double> own(excerpts, std::numeric_limits<double>::infinity());
    for (const TTriedLevel &t : tried)
        if (t.Mode == mode)
            for (size_t k = 0; k < excerpts; ++k)
                own[k] = std::min(own[k], t.Match.ExcerptErrorDb(k));
    std::sort(own.begin(), own.end());
    const double typical = own.empty() ? Result.ErrorDb : own[own.size() / 2];

    double bestAnywhere = std::numeric_limits<double>::infinity();
    for (const TTriedLevel &t : tried)
        bestAnywhere = std::min(bestAnywhere, t.Match.ErrorDb());
    const bool undecodedWins = bestAnywhere >= Result.UndecodedErrorDb + kNotEncodedMarginDb;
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
