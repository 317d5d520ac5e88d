// SPDX-License-Identifier: GPL-3.0-or-later
// What cxdecode --calibrate says: one reason per refusal, each saying what
// to do, and the options line only for an answer.

#include "calib/CalibrationReport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A result with a table, its best at CX 20 -7.4 dB.
TCalibResult WithTable(TCalibStatus Status)
{
    // Uncertainty 0.14 dB sits inside the useful 0.2 dB, so as Matched this result gives an
    // answer, and the options line shows "± 0.2" for it.
    TCalibResult r;
    r.Status = Status;
    r.Mode = TCXMode::CX20;
    r.LevelDb = -7.4;
    r.ErrorDb = 0.14;
    r.UncertaintyDb = 0.14;
    r.LowDb = -7.5;
    r.HighDb = -7.3;
    r.UsefulDb = 0.2;
    r.Best[0] = {TCXMode::CX20, -7.4, 0.14};
    r.Best[1] = {TCXMode::CX15, -12.8, 0.67};
    r.Table = {{TCXMode::CX20, -7.4, 0.14, {}, 0.14, 1.0},
               {TCXMode::CX15, -12.8, 0.67, {}, 0.6, 1.0}};
    r.Excerpts.resize(3);
    r.Alignment = {2.399, 1.0 / 1.0003};
    // Capture times map to the reference as offset plus time times scale: 41.2 / 1.0003 + 2.399 ≈
    // 43.6 s and 175.0 / 1.0003 + 2.399 ≈ 177.3 s, the 0:43.6–2:57.3 that the overlap line
    // expects.
    r.Overlap = {r.Alignment, 41.2, 175.0};
    return r;
}

// A Matched result exits with 0, has no refusal text, and ends with the plot, options and residual
// lines in that order.
TEST(CalibrationReport, AnAnswerEndsWithTheOptionsLine)
{
    const TCalibrationReport report
            = CalibrationReport(WithTable(TCalibStatus::Matched), "ref.wav", "cap.wav", "p.svg");
    EXPECT_EQ(report.ExitStatus, 0);
    EXPECT_EQ(report.Refusal, "");
    // The plot line appears only because a plot path is passed as the fourth argument; the
    // residual is ErrorDb.
    const std::string end = "plot: p.svg\ncalibrated: --mode cx20 --level -7.4 ± 0.2 dB\n"
                            "residual 0.14 dB\n";
    ASSERT_GE(report.Lines.size(), end.size());
    EXPECT_EQ(report.Lines.substr(report.Lines.size() - end.size()), end);
    EXPECT_NE(report.Lines.find("overlap 0:41.2\u20132:55.0 of the capture (0:43.6\u20132:57.3 of "
                                "the reference)\n"),
              std::string::npos)
            << report.Lines;
}

TEST(CalibrationReport, EachRefusalNamesItsReason)
{
    struct TCase
    {
        const char *What;
        TCalibResult Result;
        const char *Says;
    };
    // An uncertainty of 0.55 dB reads as ± 0.6, alongside the LowDb..HighDb span that matches
    // alike and the UsefulDb limit it exceeds.
    TCalibResult unsure = WithTable(TCalibStatus::Uncertain);
    unsure.Doubts.Wide = true;
    unsure.UncertaintyDb = 0.55;
    unsure.LowDb = -8.0;
    unsure.HighDb = -6.9;
    // A DynamicShare of 0.3 reads as 30 %, and DynamicLevelDb is the best level once the
    // compressor's gain is allowed for.
    TCalibResult dynamics = WithTable(TCalibStatus::OtherDynamics);
    dynamics.DynamicShare = 0.3;
    dynamics.DynamicLevelDb = -9.1;
    TCalibResult another = WithTable(TCalibStatus::NotSameProgramme);
    another.ErrorDb = 2.2;
    // Undecoded error 0.12 dB beats the best decode of 0.45 dB by at least the 0.1 dB margin,
    // which gives the "holds no CX encoding" reason.
    TCalibResult noCx = WithTable(TCalibStatus::NotEncoded);
    noCx.UndecodedErrorDb = 0.12;
    noCx.ErrorDb = 0.45;
    noCx.NotEncodedMarginDb = 0.1;
    // 52.3 - 40.0 leaves 12.3 s shared, under the 20 s minimum.
    TCalibResult shortOverlap;
    shortOverlap.Status = TCalibStatus::TooShort;
    shortOverlap.Overlap = {{}, 40.0, 52.3};
    shortOverlap.MinOverlapSeconds = 20.0;
    // With no table and no alignment, NotSameProgramme gets the "no passage found" wording instead
    // of "still off".
    TCalibResult noPassage;
    noPassage.Status = TCalibStatus::NotSameProgramme;
    const TCase cases[] = {
            {"unsure", unsure,
             "no level found for cap.wav: the best match (cx20 at -7.4 dB, error 0.14 dB) is not "
             "sure:\n  the level is sure only to ± 0.6 dB (-8.0 .. -6.9 dB match alike), more "
             "than the ± 0.2 dB an answer may have"},
            {"other dynamics", dynamics,
             "the reference's dynamics differ from the capture's: compressed or limited master? "
             "(best match cx20 at -7.4 dB, error 0.14 dB; a compressor's gain in the reference "
             "explains 30 % of it, and with that gain the best level is -9.1 dB); calibrate "
             "against a reference of the programme that was not compressed or limited"},
            {"another programme", another,
             "ref.wav and cap.wav do not hold the same programme: the best match (cx20 at -7.4 "
             "dB) is still 2.2 dB off"},
            {"no passage in common", noPassage,
             "ref.wav and cap.wav do not hold the same programme: no passage of the one was "
             "found in the other"},
            {"no CX", noCx,
             "cap.wav matches ref.wav without decoding (error 0.12 dB) better than decoded at any "
             "level, by 0.1 dB or more (best decode 0.45 dB): it holds no CX encoding of it"},
            {"too short an overlap", shortOverlap,
             "ref.wav and cap.wav share only 12.3 s of programme (overlap 0:40.0\u20130:52.3 of "
             "the capture"},
    };
    // Every refusal exits with 1 and never prints the options line.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        const TCalibrationReport report = CalibrationReport(c.Result, "ref.wav", "cap.wav");
        EXPECT_EQ(report.ExitStatus, 1);
        EXPECT_EQ(report.Lines.find("calibrated:"), std::string::npos);
        EXPECT_NE(report.Refusal.find(c.Says), std::string::npos) << report.Refusal;
        EXPECT_EQ(report.Refusal.back(), '\n');
    }
    // The minimum comes from MinOverlapSeconds; it is checked apart because the case's expected
    // text stops before it.
    EXPECT_NE(CalibrationReport(shortOverlap, "r", "c").Refusal.find("needs at least 20 s"),
              std::string::npos);
}

// File names cannot split the report's lines.
TEST(CalibrationReport, QuotesFileNames)
{
    // The newline and escape bytes show as \x0A and \x1B, in uppercase hex, so the refusal stays
    // on one line.
    const TCalibrationReport report = CalibrationReport(WithTable(TCalibStatus::NotSameProgramme),
                                                        "r\nef.wav", "c\x1b.wav");
    EXPECT_NE(report.Refusal.find("r\\x0Aef.wav and c\\x1B.wav"), std::string::npos)
            << report.Refusal;
}

} // namespace
