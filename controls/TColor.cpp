// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/TColor.h"

namespace {

// Reads the low byte of a system colour as a role of Palette's current colour group. Any index
// without a case, such as 0 or 19, gives opaque black.
QColor SystemColor(std::uint8_t Index, const QPalette &Palette)
{
    switch (Index) {
    case 5:
        return Palette.color(QPalette::Window);
    case 8:
        return Palette.color(QPalette::WindowText);
    case 13:
        return Palette.color(QPalette::Highlight);
    case 14:
        return Palette.color(QPalette::HighlightedText);
    case 15:
        return Palette.color(QPalette::Button);
    case 16:
        // Dark is the shade Qt's own sunken frames use next to Button; Shadow is
        // the near-black outer line and stands for cl3DDkShadow.
        return Palette.color(QPalette::Dark);
    case 17:
        // This is the only case that names a group; every other case reads the current one.
        return Palette.color(QPalette::Disabled, QPalette::WindowText);
    case 18:
        return Palette.color(QPalette::ButtonText);
    case 20:
        return Palette.color(QPalette::Light);
    case 21:
        return Palette.color(QPalette::Shadow);
    case 22:
        return Palette.color(QPalette::Midlight);
    case 23:
        return Palette.color(QPalette::ToolTipText);
    case 24:
        return Palette.color(QPalette::ToolTipBase);
    default:
        return QColor(0, 0, 0);
    }
}

} // namespace

TColor QColorToColor(const QColor &Color)
{
    // rgb() drops alpha, and each channel already fits in 8 bits.
    const QRgb rgb = Color.rgb();
    return RGBToColor(std::uint8_t(qRed(rgb)), std::uint8_t(qGreen(rgb)), std::uint8_t(qBlue(rgb)));
}

TColor ColorToRGB(TColor Color, const QPalette &Palette)
{
    // Only a high byte of 0xFF sends the colour to the palette, so clBtnFace (0xFF00000F) reads
    // Button.
    if (IsSystemColor(Color))
        return QColorToColor(SystemColor(std::uint8_t(Color & 0xFF), Palette));
    // Clearing the high byte turns any other high byte into an explicit colour: 0x12FF0000 becomes
    // 0x00FF0000, which is blue.
    return Color & 0x00FFFFFFu;
}

QColor ColorToQColor(TColor Color, const QPalette &Palette)
{
    const TColor rgb = ColorToRGB(Color, Palette);
    // Red comes from the low byte and blue from the third, so 0x00FF0000 unpacks to QColor(0, 0,
    // 255).
    return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}
