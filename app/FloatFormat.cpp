// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FloatFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

QString FormatFixed(double Value, int Precision, int Digits, QChar DecimalPoint)
{
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    if (std::isinf(Value))
        return Value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    Precision = std::clamp(Precision, 1, 18);
    Digits = std::clamp(Digits, 0, 18);

    // 18 significant decimal digits and the power of ten of the first one.
    char buf[40];
    // This gives one digit, a point and 17 more, e.g. 0.5 gives "5.00000000000000000e-01":
    // mantissa "500000000000000000", firstPow -1.
    std::snprintf(buf, sizeof buf, "%.17e", std::fabs(Value));
    std::string mantissa;
    for (const char *p = buf; *p && *p != 'e'; ++p) {
        if (*p != '.')
            mantissa += *p;
    }
    int firstPow = std::atoi(std::strchr(buf, 'e') + 1);

    // Keep the digits down to the coarser of the two limits, then round half up.
    const int lowPow = std::max(firstPow - Precision + 1, -Digits);
    const int keep = firstPow - lowPow + 1;
    std::string kept;
    // keep can be 0, as for 0.05 with Digits 1 (firstPow -2, lowPow -1): kept starts empty, and a
    // first mantissa digit of 5 makes it "1" at power -1, giving "0.1".
    if (keep >= 0) {
        kept = mantissa.substr(0, static_cast<size_t>(keep));
        const bool roundUp = static_cast<size_t>(keep) < mantissa.size()
                && mantissa[static_cast<size_t>(keep)] >= '5';
        if (roundUp) {
            int i = static_cast<int>(kept.size()) - 1;
            // Trailing nines carry. If all are nines, a leading 1 lengthens kept and raises its
            // top power: 9.96 with Precision 2 and Digits 1 keeps "99", becomes "100", and gives
            // "10.0".
            while (i >= 0 && kept[static_cast<size_t>(i)] == '9')
                kept[static_cast<size_t>(i--)] = '0';
            if (i >= 0)
                ++kept[static_cast<size_t>(i)];
            else
                kept.insert(kept.begin(), '1');
        }
    }
    // kept holds the digits of powers lowPow + kept.size() - 1 down to lowPow.
    auto digitAt = [&](int pow) -> char {
        const int index = static_cast<int>(kept.size()) - 1 - (pow - lowPow);
        if (pow < lowPow || index < 0)
            return '0';
        return kept[static_cast<size_t>(index)];
    };
    // The top power is at least 0, so values below one still get a units digit.
    const int topPow = std::max(0, lowPow + static_cast<int>(kept.size()) - 1);

    QString text;
    bool nonZero = false;
    for (int pow = topPow; pow >= 0; --pow) {
        const char d = digitAt(pow);
        // This skips leading zeros but never the units digit.
        if (d == '0' && text.isEmpty() && pow > 0)
            continue;
        text += QChar::fromLatin1(d);
        nonZero = nonZero || d != '0';
    }
    if (Digits > 0) {
        text += DecimalPoint;
        for (int pow = -1; pow >= -Digits; --pow) {
            const char d = digitAt(pow);
            text += QChar::fromLatin1(d);
            nonZero = nonZero || d != '0';
        }
    }
    // Only written digits count, so -0.01 with Digits 1 gives "0.0", not "-0.0".
    if (Value < 0 && nonZero)
        text.prepend(QLatin1Char('-'));
    return text;
}
