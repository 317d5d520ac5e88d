// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPalette>

#include <cstdint>

// A colour value in 32 bits, as the window and the meter take it:
// - high byte 0x00: an explicit colour, red in the low byte, then green, then blue;
// - high byte 0xFF: a system colour whose index is the low byte, looked up in the
//   palette each time it is drawn, so a palette change shows at the next paint.
// Any other high byte is ignored and the low three bytes are read as RGB.
using TColor = std::uint32_t;

constexpr TColor clSystemColor = 0xFF000000u;

constexpr TColor RGBToColor(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue)
{
    return TColor(Red) | (TColor(Green) << 8) | (TColor(Blue) << 16);
}

constexpr bool IsSystemColor(TColor Color)
{
    return (Color & 0xFF000000u) == clSystemColor;
}

// Explicit colours.
constexpr TColor clBlack = RGBToColor(0, 0, 0);
constexpr TColor clMaroon = RGBToColor(128, 0, 0);
constexpr TColor clGreen = RGBToColor(0, 128, 0);
constexpr TColor clOlive = RGBToColor(128, 128, 0);
constexpr TColor clNavy = RGBToColor(0, 0, 128);
constexpr TColor clPurple = RGBToColor(128, 0, 128);
constexpr TColor clTeal = RGBToColor(0, 128, 128);
constexpr TColor clGray = RGBToColor(128, 128, 128);
constexpr TColor clSilver = RGBToColor(192, 192, 192);
constexpr TColor clRed = RGBToColor(255, 0, 0);
constexpr TColor clLime = RGBToColor(0, 255, 0);
constexpr TColor clYellow = RGBToColor(255, 255, 0);
constexpr TColor clBlue = RGBToColor(0, 0, 255);
constexpr TColor clFuchsia = RGBToColor(255, 0, 255);
constexpr TColor clAqua = RGBToColor(0, 255, 255);
constexpr TColor clWhite = RGBToColor(255, 255, 255);

// System colours (index in the low byte). ColorToRGB says which palette role each one reads.
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;

// Resolves Color to an explicit colour (high byte 0). System colours read the
// current colour group of Palette:
//   clWindow -> Window, clWindowText -> WindowText, clHighlight -> Highlight,
//   clHighlightText -> HighlightedText, clBtnFace -> Button, clBtnShadow -> Dark,
//   clGrayText -> WindowText of the Disabled group, clBtnText -> ButtonText,
//   clBtnHighlight -> Light, cl3DDkShadow -> Shadow, cl3DLight -> Midlight,
//   clInfoText -> ToolTipText, clInfoBk -> ToolTipBase.
// Any other system index resolves to black.
TColor ColorToRGB(TColor Color, const QPalette &Palette);

// ColorToRGB as an opaque QColor, ready for a QPainter.
QColor ColorToQColor(TColor Color, const QPalette &Palette);

// The explicit colour of an opaque QColor (its alpha is dropped).
TColor QColorToColor(const QColor &Color);
