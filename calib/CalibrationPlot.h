// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calib/Calibration.h"

#include <string>

// The SVG image of match error against level for both modes, the best level
// marked with its uncertainty, and each excerpt's own level (Result must hold
// a table). Plain SVG 1.1, no scripts or fonts beyond a generic family.
std::string CalibrationPlotSvg(const TCalibResult &Result);
