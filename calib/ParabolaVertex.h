// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the parabola through three points has its vertex: the abscissa of
// the minimum (Minimum) or of the maximum. X0 < X1 < X2, not necessarily
// evenly spaced. False, X untouched, when the points lie on a line or the
// parabola opens the other way: it has no such vertex.
bool ParabolaVertex(double X0, double Y0, double X1, double Y1, double X2, double Y2, bool Minimum,
                    double &X);
