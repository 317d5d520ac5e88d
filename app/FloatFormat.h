// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QString>

// Fixed-point text of Value as the window shows levels and actions: rounded
// (half away from zero, on the decimal expansion) to Precision significant
// digits and at most Digits decimals, then written with exactly Digits
// decimals and DecimalPoint as separator. Precision 2, Digits 1: -12.34 gives
// "-12.0", -5.67 gives "-5.7". Integer digits beyond Precision are kept rather
// than switching to an exponent (123.4 gives "120.0"). A result of zero carries
// no sign. NaN and infinities give "NAN", "INF" and "-INF".
QString FormatFixed(double Value, int Precision, int Digits, QChar DecimalPoint);
