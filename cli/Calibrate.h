#pragma once

#include "calib/Calibration.h"

#include <string>

// cxdecode --calibrate: finds the mode and level at which INPUT, decoded,
// best matches REFERENCE (the same programme without CX). Prints the table
// of match errors and the paste-able options line to standard output,
// problems to standard error; with PlotPath, also draws the SVG plot.
// Returns the exit status: 0 calibrated, 1 not calibrated (unreadable file,
// different rates, too short, or not the same programme).
int RunCalibration(const std::string &ReferencePath, const std::string &InputPath,
                   const std::string &PlotPath);

// The SVG image of match error against level for both modes, the chosen
// level marked (Result must be Matched). Plain SVG 1.1, no scripts or fonts
// beyond a generic family.
std::string CalibrationPlotSvg(const TCalibResult &Result);
