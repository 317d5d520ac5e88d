// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/ParabolaVertex.h"

#include <gtest/gtest.h>

namespace {

// y = A (x - Vertex)^2 + C through three points, evenly spaced or not: the
// vertex comes back exactly, as a minimum or a maximum as A says.
TEST(ParabolaVertex, FindsTheVertexThroughUnevenPoints)
{
    struct TCase
    {
        double A, Vertex, C;
        double X0, X1, X2;
    };
    const TCase cases[] = {
            {0.8, -7.37, 0.14, -8.0, -7.0, -6.9}, // a level search's uneven points
            {0.3, 2.5, 1.0, 2.0, 2.1, 3.0},       {5.0, -0.42, 0.0, -1.0, 0.0, 1.0},
            {-2.0, 0.31, 5.0, -1.0, 0.0, 1.0}, // a correlation's peak between lags
            {-0.5, 10.2, 0.0, 9.0, 10.0, 12.0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Vertex);
        const auto y = [&](double X) { return c.A * (X - c.Vertex) * (X - c.Vertex) + c.C; };
        double x = 99.0;
        ASSERT_TRUE(ParabolaVertex(c.X0, y(c.X0), c.X1, y(c.X1), c.X2, y(c.X2), c.A > 0.0, x));
        EXPECT_NEAR(x, c.Vertex, 1e-9);
        // The other kind of vertex it has not.
        double other = 99.0;
        EXPECT_FALSE(ParabolaVertex(c.X0, y(c.X0), c.X1, y(c.X1), c.X2, y(c.X2), c.A < 0.0, other));
        EXPECT_EQ(other, 99.0);
    }
}

TEST(ParabolaVertex, ThreePointsOnALineHaveNoVertex)
{
    double x = 99.0;
    EXPECT_FALSE(ParabolaVertex(0.0, 1.0, 1.0, 2.0, 3.0, 4.0, true, x));
    EXPECT_FALSE(ParabolaVertex(0.0, 1.0, 1.0, 2.0, 3.0, 4.0, false, x));
    EXPECT_EQ(x, 99.0);
}

} // namespace
