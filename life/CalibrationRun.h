// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calib/Calibration.h"
#include "life/FileLife.h"
#include "life/FileReport.h"
#include "life/LifeEvents.h"
#include "open/CommandLineInput.h"

#include <atomic>
#include <string>

// cxdecode --calibrate as one file's life (TFileLife): finds the mode and
// level at which INPUT, decoded, best matches REFERENCE (the same programme
// without CX). Both are opened as cxdecode opens an input (the choice's
// --raw and --rate for both, --pair for INPUT; a one-channel REFERENCE is
// read as both channels) and must be files, since excerpts are read from
// anywhere; the options bound the search. The plot (an SVG of match error against
// level), when asked for, is an output of the life: checked under the output
// rule before the work, written under its partial name once the work has a
// table, named when complete. The report's lines (the table of match errors
// and the paste-able options line) are the life's summary; why no level is
// given, an error. A stop ends the reading at once.
class TCalibrationRun
{
public:
    TCalibrationRun(TLifeEvents &Events, const std::atomic<bool> &Stop, TInputChoice Choice,
                    bool Force, TCalibOptions Options = {});

    // PlotPath empty: no plot; "-": standard output (the report's lines then
    // belong on standard error: the events' business). Done when calibrated.
    TFileReport Live(const std::string &ReferencePath, const std::string &InputPath,
                     const std::string &PlotPath);

private:
    // Says Step as a detail and on the status line.
    void ShowStep(TFileLife &Life, TCalibStep Step);

    TLifeEvents &Events;
    const std::atomic<bool> &Stop;
    const TInputChoice Choice;
    const bool Force;
    const TCalibOptions Options;
};
