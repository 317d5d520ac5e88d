#pragma once

#include <QColor>

// Text and glyph colours that stay readable on the palette in use, measured
// as WCAG 2 defines contrast: relative luminance of the sRGB channels, and
// (lighter + 0.05) / (darker + 0.05), from 1 (same) to 21 (black on white).

// Relative luminance of Color, 0 (black) to 1 (white); alpha is ignored.
double RelativeLuminance(const QColor &Color);

// Contrast ratio of A and B, 1 to 21, the same either way round.
double ContrastRatio(const QColor &A, const QColor &B);

// The colour to draw Designed in on Background. Designed itself where it
// reaches 4.5:1, and on light backgrounds (luminance above 0.5) where it
// reaches 3:1, which keeps the window's red as it was drawn for the light
// palettes (3.5:1 on their usual #EFEFEF face). Anywhere else the colour
// nearest to Designed on its way to white or to black (same hue, one step
// of 1/255 at a time) that reaches 4.5:1; one of the two always does.
QColor ReadableOn(const QColor &Designed, const QColor &Background);
