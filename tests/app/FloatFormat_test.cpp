// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FloatFormat.h"

#include <gtest/gtest.h>

#include <limits>

TEST(FormatFixed, RoundsToPrecisionThenShowsTheDecimals)
{
    struct Case
    {
        double Value;
        int Precision;
        int Digits;
        const char *Text;
    };
    // Non-finite values are not rounded; they come out as "NAN", "INF" and "-INF".
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
            // The meter label: two significant digits, one decimal.
            {-12.34, 2, 1, "-12.0"},
            {-5.67, 2, 1, "-5.7"},
            {3.7, 2, 1, "3.7"},
            {-25.0, 2, 1, "-25.0"},
            {9.96, 2, 1, "10.0"},
            {99.5, 2, 1, "100.0"},
            {123.4, 2, 1, "120.0"},
            {0.25, 2, 1, "0.3"}, // half away from zero, also on an exact tie
            {-0.25, 2, 1, "-0.3"},
            {0.05, 2, 1, "0.1"},
            {0.04, 2, 1, "0.0"},
            {-0.04, 2, 1, "0.0"}, // no "-0.0"
            {0.0, 2, 1, "0.0"},
            {-0.0, 2, 1, "0.0"},
            // The level label: three significant digits, one decimal.
            {-10.0, 3, 1, "-10.0"},
            {-0.5, 3, 1, "-0.5"},
            {-20.0, 3, 1, "-20.0"},
            {-12.3, 3, 1, "-12.3"},
            {-19.9, 3, 1, "-19.9"},
            {1234.56, 3, 0, "1230"},
            {std::numeric_limits<double>::quiet_NaN(), 2, 1, "NAN"},
            {inf, 2, 1, "INF"},
            {-inf, 2, 1, "-INF"},
    };
    for (const Case &c : cases) {
        // The trace prints the input value, so a failing row can be found.
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(FormatFixed(c.Value, c.Precision, c.Digits, QLatin1Char('.')),
                  QString::fromLatin1(c.Text));
    }
    // The last argument is the decimal separator, so a comma turns "-5.7" into "-5,7".
    EXPECT_EQ(FormatFixed(-5.67, 2, 1, QLatin1Char(',')), QStringLiteral("-5,7"));
}
