#pragma once

#include "calib/Calibration.h"
#include "open/InputAcceptance.h"

#include <string>

// cxdecode --calibrate: finds the mode and level at which INPUT, decoded,
// best matches REFERENCE (the same programme without CX). Both are opened as
// cxdecode opens an input (Choice's --raw and --rate for both, --pair for
// INPUT; a one-channel REFERENCE is read as both channels) and must be files,
// since excerpts are read from anywhere; Options bound the search. Prints the
// table of match errors and the paste-able options line to standard output,
// problems to standard error; with PlotPath, also draws the SVG plot whenever
// a table was made, written under the tools' output rule (checked before the
// calibration starts; Force replaces an existing file; "-" puts the plot on
// standard output and the report on standard error). Returns the exit
// status: 0 calibrated, 1 not (unreadable file, no answer to trust, or a plot
// that could not be written).
int RunCalibration(const std::string &ReferencePath, const std::string &InputPath,
                   const TInputChoice &Choice, const std::string &PlotPath, bool Force,
                   const TCalibOptions &Options = {});
