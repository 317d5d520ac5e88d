// SPDX-License-Identifier: GPL-3.0-or-later
// The answer from the levels tried, on made match curves whose answers are
// known: where each excerpt puts the level, how sure the level is, and which
// refusal a table calls for.

#include "calib/LevelVerdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr size_t kExcerpts = 8;
constexpr size_t kWindows = 400; // per excerpt

// RMS error of excerpt K at a level, for the fixed-gain match; the
// level-dependent one is the same unless given.
using TCurve = std::function<double(size_t K, double LevelDb)>;

struct TTable
{
    TCurve Error;
    TCurve DynamicError; // empty: as Error
    double UndecodedDb = 3.0;
    double UndecodedDynamicDb = 3.0; // with a compressor's gain
};

TMatcher::TMatch Match(const TTable &Table, double LevelDb, double Scale)
{
    TMatcher::TMatch m;
    for (size_t k = 0; k < kExcerpts; ++k) {
        const double e = Scale * Table.Error(k, LevelDb);
        const double d = Scale * (Table.DynamicError ? Table.DynamicError(k, LevelDb) : e);
        m.Loss.push_back(e * e * kWindows);
        m.DynamicLoss.push_back(d * d * kWindows);
        m.Count.push_back(kWindows);
    }
    m.BandWindows.fill(kWindows * kExcerpts / 4);
    m.BandSlope.fill(1.0);
    return m;
}

// Every level of both modes tried; CX 15 matches twice as badly.
TCalibResult Judge(const TTable &Table)
{
    std::vector<TTriedLevel> tried;
    for (TCXMode mode : {TCXMode::CX20, TCXMode::CX15})
        for (int t = -200; t <= 0; ++t)
            tried.push_back({mode, t, Match(Table, t / 10.0, mode == TCXMode::CX20 ? 1.0 : 2.0)});
    TMatcher::TMatch undecoded = Match(Table, 0.0, 1.0);
    for (size_t k = 0; k < kExcerpts; ++k) {
        undecoded.Loss[k] = Table.UndecodedDb * Table.UndecodedDb * kWindows;
        undecoded.DynamicLoss[k] = Table.UndecodedDynamicDb * Table.UndecodedDynamicDb * kWindows;
    }
    TCalibResult result;
    result.Excerpts.resize(kExcerpts);
    result.UndecodedErrorDb = undecoded.ErrorDb();
    JudgeLevels(tried, undecoded, TCalibOptions {}, result);
    return result;
}

// Excerpt K's own level: Centre, moved by Spread the one way for even K and
// the other for odd.
double OwnLevel(size_t K, double Centre, double Spread)
{
    return Centre + (K % 2 ? -Spread : Spread);
}

// Excerpts that agree, each with a sharp minimum: the answer, each excerpt's
// own level the vertex of its curve, and a small uncertainty.
TEST(LevelVerdict, ExcerptsThatAgreeGiveTheLevel)
{
    const TCalibResult r = Judge({[](size_t K, double L) {
        const double own = OwnLevel(K, -9.3, 0.02 * double(K % 4));
        return 0.12 + 0.3 * (L - own) * (L - own);
    }});
    ASSERT_EQ(r.Status, TCalibStatus::Matched);
    EXPECT_EQ(r.Mode, TCXMode::CX20);
    EXPECT_NEAR(r.LevelDb, -9.3, 1e-9);
    EXPECT_LE(r.UncertaintyDb, 0.2);
    for (size_t k = 0; k < kExcerpts; ++k) {
        ASSERT_TRUE(r.Excerpts[k].HasLevel);
        EXPECT_NEAR(r.Excerpts[k].LevelDb, OwnLevel(k, -9.3, 0.02 * double(k % 4)), 1e-6) << k;
    }
}

// The jackknife of a mean is its classical standard error, s / sqrt(n).
TEST(LevelVerdict, JackknifeOfAMeanIsItsStandardError)
{
    const std::vector<double> samples {-9.1, -9.6, -8.8, -9.4, -9.0, -9.9, -9.3};
    const auto n = double(samples.size());
    double sum = 0.0;
    for (double s : samples)
        sum += s;
    std::vector<double> without;
    for (double s : samples)
        without.push_back((sum - s) / (n - 1.0));
    double squares = 0.0;
    for (double s : samples)
        squares += (s - sum / n) * (s - sum / n);
    EXPECT_NEAR(JackknifeDb(without), std::sqrt(squares / (n - 1.0) / n), 1e-12);
    EXPECT_EQ(JackknifeDb({-9.0}), 0.0);
}

// Excerpts that each want their own level, 0.8 dB apart: the level of all
// of them is no surer than the standard error of their mean, twice, and an
// answer that unsure is not given.
TEST(LevelVerdict, ExcerptsThatDisagreeWidenTheUncertainty)
{
    for (double spread : {0.2, 0.4}) {
        SCOPED_TRACE(spread);
        const TCalibResult r = Judge({[spread](size_t K, double L) {
            const double own = OwnLevel(K, -9.3, spread);
            return 0.12 + 0.3 * (L - own) * (L - own);
        }});
        const double standardError
                = spread * std::sqrt(kExcerpts / (kExcerpts - 1.0)) / std::sqrt(double(kExcerpts));
        EXPECT_GE(r.UncertaintyDb, 2.0 * standardError);
        EXPECT_LE(r.LowDb, r.LevelDb);
        EXPECT_GE(r.HighDb, r.LevelDb);
        if (r.UncertaintyDb > 0.2) {
            EXPECT_EQ(r.Status, TCalibStatus::Uncertain);
            EXPECT_TRUE(r.Doubts.Wide);
        }
    }
}

// A curve with a flat bottom 1 dB wide: every level of it may be the one.
TEST(LevelVerdict, AFlatBottomWidensTheUncertainty)
{
    const TCalibResult r = Judge({[](size_t K, double L) {
        const double off = std::max(0.0, std::fabs(L + 9.3) - 0.5);
        return 0.2 + 0.0005 * double(K % 2) * std::fabs(L + 9.3) + 0.4 * off * off;
    }});
    EXPECT_EQ(r.Status, TCalibStatus::Uncertain);
    EXPECT_TRUE(r.Doubts.Wide);
    EXPECT_LE(r.LowDb, -9.75);
    EXPECT_GE(r.HighDb, -8.85);
    EXPECT_GE(r.UncertaintyDb, 0.45);
}

// The excerpts, each at its own best level, still differ from the
// reference: pairs of two programmes that align by chance came out at
// 2.2 dB, matched pairs through the test chains under 1 dB.
TEST(LevelVerdict, AMatchStillFarOffIsAnotherProgramme)
{
    for (const auto &[floorDb, another] : {std::pair {1.1, false}, std::pair {2.0, true}}) {
        SCOPED_TRACE(floorDb);
        const TCalibResult r = Judge({[floor = floorDb](size_t, double L) {
                                          return floor + 0.3 * (L + 9.3) * (L + 9.3);
                                      },
                                      {},
                                      4.0});
        EXPECT_EQ(r.Status == TCalibStatus::NotSameProgramme, another);
    }
}

// The reference's dynamics: a compressor's gain that explains much of what
// the level leaves, or a best level that moves once that gain is fitted.
TEST(LevelVerdict, OtherDynamicsAreNoAnswer)
{
    const TCurve sharp = [](size_t, double L) { return 0.15 + 0.3 * (L + 9.3) * (L + 9.3); };
    struct TCase
    {
        const char *What;
        TTable Table;
        TCalibStatus Expected;
    };
    const TCase cases[] = {
            {"the same dynamics", {sharp}, TCalibStatus::Matched},
            {"a compressor's gain explaining a fifth of the difference",
             {sharp, [](size_t, double L) { return 0.134 + 0.3 * (L + 9.3) * (L + 9.3); }},
             TCalibStatus::OtherDynamics},
            {"a compressor's gain explaining next to nothing",
             {sharp, [](size_t, double L) { return 0.149 + 0.3 * (L + 9.3) * (L + 9.3); }},
             TCalibStatus::Matched},
            // 9 % of a clean pair's 0.07 dB is 0.021 dB, of a limited
            // master's 0.21 dB 0.063 dB.
            {"a compressor's gain explaining 9 % of a close match",
             {[](size_t, double L) { return 0.07 + 0.3 * (L + 9.3) * (L + 9.3); },
              [](size_t, double L) {
                  return std::sqrt(0.91) * 0.07 + 0.3 * (L + 9.3) * (L + 9.3);
              }},
             TCalibStatus::Matched},
            {"a compressor's gain explaining 9 % of a looser match",
             {[](size_t, double L) { return 0.21 + 0.3 * (L + 9.3) * (L + 9.3); },
              [](size_t, double L) {
                  return std::sqrt(0.91) * 0.21 + 0.3 * (L + 9.3) * (L + 9.3);
              }},
             TCalibStatus::OtherDynamics},
            {"a best level 1.5 dB away with a compressor's gain",
             {sharp,
              [sharp](size_t K, double L) {
                  // Never worse than without it: the fit with the gain holds the one without.
                  return std::min(sharp(K, L), 0.147 + 0.3 * (L + 7.8) * (L + 7.8));
              }},
             TCalibStatus::OtherDynamics},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(Judge(c.Table).Status, c.Expected);
    }
}

// "No CX encoding" only when every decode matches worse than none by the
// stated margin, and none with other dynamics.
TEST(LevelVerdict, NoEncodingOnlyWhenEveryDecodeIsWorseByTheMargin)
{
    // The undecoded input matching at 0.15 dB, or at 0.12 dB with a
    // compressor's gain fitted (the reference's dynamics then differ).
    const auto table = [](double BestDb, double UndecodedDynamicDb) {
        TTable t;
        t.Error = [BestDb](size_t, double L) { return BestDb + 0.3 * (L + 9.3) * (L + 9.3); };
        t.UndecodedDb = 0.15;
        t.UndecodedDynamicDb = UndecodedDynamicDb;
        return t;
    };
    const TCalibResult worse = Judge(table(0.15 + 0.12, 0.15));
    EXPECT_EQ(worse.Status, TCalibStatus::NotEncoded);
    EXPECT_GT(worse.NotEncodedMarginDb, 0.0);
    EXPECT_GE(worse.ErrorDb, worse.UndecodedErrorDb + worse.NotEncodedMarginDb);
    EXPECT_NE(Judge(table(0.15 + 0.05, 0.15)).Status, TCalibStatus::NotEncoded);
    EXPECT_EQ(Judge(table(0.15 + 0.12, 0.12)).Status, TCalibStatus::OtherDynamics);
}

} // namespace
