#pragma once

#include "calib/Calibration.h"

#include <string>

// cxdecode --calibrate: finds the mode and level at which INPUT, decoded,
// best matches REFERENCE (the same programme without CX). Opens the two
// files, runs Calibrate, writes the plot (PlotPath, when not empty) whenever
// a table was made, and reports with ReportCalibration. Returns the exit
// status: 0 calibrated, 1 not (unreadable file, no answer to trust, or a plot
// that could not be written).
int RunCalibration(const std::string &ReferencePath, const std::string &InputPath,
                   const std::string &PlotPath);

// Prints what Calibrate found: the table of match errors (standard output),
// each mode's best level, the excerpts' own levels, then either the options
// line with its uncertainty and the residual, or on standard error why no
// level is given. ReferenceName and InputName are the files as the user
// named them; PlotName, when not empty, is announced as written. Returns the
// exit status: 0 for Matched, 1 otherwise.
int ReportCalibration(const TCalibResult &Result, const std::string &ReferenceName,
                      const std::string &InputName, const std::string &PlotName = {});

// The SVG image of match error against level for both modes, the best level
// marked with its uncertainty, and each excerpt's own level (Result must hold
// a table). Plain SVG 1.1, no scripts or fonts beyond a generic family.
std::string CalibrationPlotSvg(const TCalibResult &Result);
