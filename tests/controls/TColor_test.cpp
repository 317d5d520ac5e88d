// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/TColor.h"

#include <gtest/gtest.h>

namespace {

// ColorToRGB keeps only the low 24 bits of an explicit colour, so 0x01123456 comes back as
// 0x123456. RGBToColor and QColorToColor are expected to agree on the same components.
TEST(TColorTest, ExplicitColoursKeepTheirBytesAndDropTheHighByte)
{
    // A default palette is enough here, because none of these expectations depends on what its
    // roles hold.
    const QPalette palette;
    EXPECT_EQ(ColorToRGB(clGreen, palette), 0x008000u);
    EXPECT_EQ(ColorToRGB(0x01123456u, palette), 0x123456u);
    const QColor c = ColorToQColor(RGBToColor(1, 2, 3), palette);
    EXPECT_EQ(c, QColor(1, 2, 3));
    EXPECT_EQ(QColorToColor(QColor(1, 2, 3)), RGBToColor(1, 2, 3));
}

TEST(TColorTest, SystemColoursReadTheirPaletteRole)
{
    // Each case pairs a system TColor with the palette group and role it should read. clGrayText
    // is the one case that reads the Disabled group.
    struct Case
    {
        TColor color;
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
    };
    const Case cases[] = {
            {clWindow, QPalette::Active, QPalette::Window},
            {clWindowText, QPalette::Active, QPalette::WindowText},
            {clHighlight, QPalette::Active, QPalette::Highlight},
            {clHighlightText, QPalette::Active, QPalette::HighlightedText},
            {clBtnFace, QPalette::Active, QPalette::Button},
            {clBtnShadow, QPalette::Active, QPalette::Dark},
            {clGrayText, QPalette::Disabled, QPalette::WindowText},
            {clBtnText, QPalette::Active, QPalette::ButtonText},
            {clBtnHighlight, QPalette::Active, QPalette::Light},
            {cl3DDkShadow, QPalette::Active, QPalette::Shadow},
            {cl3DLight, QPalette::Active, QPalette::Midlight},
            {clInfoText, QPalette::Active, QPalette::ToolTipText},
            {clInfoBk, QPalette::Active, QPalette::ToolTipBase},
    };
    // Every role gets its own colour, so a wrong mapping cannot match by chance.
    QPalette palette;
    // For the 13 cases, shade runs 10, 25, … 190. That gives each role a distinct (shade, 255 −
    // shade, shade / 2) colour.
    int shade = 10;
    for (const Case &c : cases) {
        palette.setColor(c.group, c.role, QColor(shade, 255 - shade, shade / 2));
        shade += 15;
    }
    for (const Case &c : cases) {
        // The low byte of a system colour is its index, and it is shown on failure.
        SCOPED_TRACE(testing::Message() << "system index " << (c.color & 0xFF));
        EXPECT_TRUE(IsSystemColor(c.color));
        EXPECT_EQ(ColorToQColor(c.color, palette), palette.color(c.group, c.role));
    }
    // A system index with no role listed here, 99, is expected to read as clBlack.
    EXPECT_EQ(ColorToRGB(clSystemColor | 99, palette), clBlack);
}

} // namespace
