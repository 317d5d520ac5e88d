// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/ParabolaVertex.h"

bool ParabolaVertex(double X0, double Y0, double X1, double Y1, double X2, double Y2, bool Minimum,
                    double &X)
{
    // Divided differences: y = Y1 + Slope (x - X1) + Curvature (x - X1)^2
    // near X1, with Slope the parabola's at X1.
    const double d01 = (Y1 - Y0) / (X1 - X0), d12 = (Y2 - Y1) / (X2 - X1);
    const double curvature = (d12 - d01) / (X2 - X0);
    if (!(Minimum ? curvature > 0.0 : curvature < 0.0))
        return false;
    const double slopeAtX1 = d01 + curvature * (X1 - X0);
    X = X1 - slopeAtX1 / (2.0 * curvature);
    return true;
}
