// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calib/Calibration.h"

#include <string>

// What cxdecode --calibrate says of a result.
struct TCalibrationReport
{
    // For standard output: the table of match errors, each mode's best, the
    // excerpts' own levels and the alignment (when a table was made), the
    // plot's name (when one was written), then, when calibrated, the options
    // line with its uncertainty and the residual.
    std::string Lines;
    // Why no level is given, for standard error after the program's name:
    // one line, then any indented lines of doubts; empty when calibrated.
    std::string Refusal;
    int ExitStatus = 1; // 0: calibrated
};

// The report of Result. ReferenceName and InputName are the files as the
// user named them (quoted here); PlotName, when not empty, is announced as
// written.
TCalibrationReport CalibrationReport(const TCalibResult &Result, const std::string &ReferenceName,
                                     const std::string &InputName,
                                     const std::string &PlotName = {});

// "cx20" or "cx15", as the options line spells the mode.
const char *CalibModeName(TCXMode Mode);

// An uncertainty as printed: rounded up to the level grid's 0.1 dB.
double ShownUncertaintyDb(double UncertaintyDb);
