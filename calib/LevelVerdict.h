// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calib/Calibration.h"
#include "calib/Matcher.h"

#include <vector>

// One mode and level tried, and how the input decoded so matched.
struct TTriedLevel
{
    TCXMode Mode = TCXMode::CX20;
    int Tenths = 0; // the level in 0.1 dB
    TMatcher::TMatch Match;
};

// The levels of one mode that the match cannot tell from its best: its flat
// bottom, the tried levels (inclusive) whose mean squared difference lies
// within a small share of the best's, walking outward from it. Open: the
// level beyond that end was not tried.
struct TLevelInterval
{
    int LowTenths = 0;
    int HighTenths = 0;
    bool OpenLow = false;
    bool OpenHigh = false;
};

// Tried must hold BestTenths for Mode; it is searched outward from there
// along tried levels 0.1 dB apart.
TLevelInterval SureInterval(const std::vector<TTriedLevel> &Tried, TCXMode Mode, int BestTenths);

// The jackknife's standard error of an estimate from the estimates made
// with one excerpt at a time left out: sqrt((n - 1) / n * sum (l - mean)^2).
// 0 for fewer than two.
double JackknifeDb(const std::vector<double> &LeaveOneOutLevels);

// The answer from the levels tried (any order): the best of each mode and
// of both, the table, each excerpt's own level, the uncertainty, the doubts
// and the status (see Calibrate). Result.Excerpts and UndecodedErrorDb must
// be set; Undecoded is the input's match without decoding.
void JudgeLevels(const std::vector<TTriedLevel> &Tried, const TMatcher::TMatch &Undecoded,
                 const TCalibOptions &Options, TCalibResult &Result);
