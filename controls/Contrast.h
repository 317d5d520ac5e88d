// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QList>

#include <optional>

// Text and glyph colours that stay readable on what is painted behind them,
// measured as WCAG 2 defines contrast: relative luminance of the sRGB
// channels, and (lighter + 0.05) / (darker + 0.05), from 1 (same) to 21
// (black on white). Readable means at least 4.5:1, WCAG's level for text.

inline constexpr double kReadableContrast = 4.5;

// Steps of 1/255 that a colour may go on its way to white or to black and
// still be called by its name: half the way. Red stays a red, between #800000
// and #FF8080; a pale pink (#FFCFCF) no longer reads as an error.
inline constexpr int kStepsThatKeepTheHue = 127;
// Any grey will do (the arrows of the file buttons).
inline constexpr int kStepsToWhiteOrBlack = 255;

// Relative luminance of Color, 0 (black) to 1 (white); alpha is ignored.
double RelativeLuminance(const QColor &Color);

// Contrast ratio of A and B, 1 to 21, the same either way round.
double ContrastRatio(const QColor &A, const QColor &B);

// Wanted moved Step/255 of the way to Target, channel by channel.
QColor MovedToward(const QColor &Wanted, const QColor &Target, int Step);

// The colour to draw Wanted in where it stands on each of Faces (every
// colour a style paints behind it): Wanted itself where it reads on all of
// them, else the nearest colour on its way to white or to black (one step of
// 1/255 at a time, at most MaxSteps) that does. None when no such colour
// reads on every face.
std::optional<QColor> ReadableOn(const QColor &Wanted, const QList<QColor> &Faces, int MaxSteps);

// The way to move a face so that a colour can read on it: toward black for a
// face darker than the middle (where black and white contrast alike with it,
// luminance 0.18), else toward white.
QColor AwayFromTheMiddle(const QColor &Face);
