#include "controls/Contrast.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(Contrast, RatiosOfTheWcagExtremesAndTheirOrder)
{
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_DOUBLE_EQ(ContrastRatio(QColor(94, 94, 94), QColor(94, 94, 94)), 1.0);
    // Pure red: luminance 0.2126, so 4:1 on white and 5.25:1 on black.
    EXPECT_NEAR(ContrastRatio(Qt::red, Qt::white), 4.0, 0.005);
    EXPECT_NEAR(ContrastRatio(Qt::red, Qt::black), 5.25, 0.005);
}

// The faces of the palettes a user may run: the light ones the window was
// drawn for, dark ones, faces in between and high-contrast themes.
struct TFace
{
    const char *Name;
    QColor Face;
    bool Light; // a light palette: the colours as designed
};

const TFace kFaces[] = {
        {"Fusion light", QColor(0xEF, 0xEF, 0xEF), true},
        {"Windows light", QColor(0xF0, 0xF0, 0xF0), true},
        {"Adwaita light", QColor(0xF6, 0xF5, 0xF4), true},
        {"high contrast white", QColor(Qt::white), true},
        {"classic silver", QColor(0xC0, 0xC0, 0xC0), false},
        {"mid grey", QColor(0x80, 0x80, 0x80), false},
        {"dim grey", QColor(0x60, 0x60, 0x60), false},
        {"Fusion dark", QColor(0x35, 0x35, 0x35), false},
        {"Breeze dark", QColor(0x31, 0x36, 0x3B), false},
        {"Solarized dark", QColor(0x07, 0x36, 0x42), false},
        {"high contrast black", QColor(Qt::black), false},
};

TEST(Contrast, TheCaptionRedAndTheArrowBlackReadOnEveryFace)
{
    for (const QColor designed : {QColor(Qt::red), QColor(Qt::black)}) {
        for (const TFace &f : kFaces) {
            SCOPED_TRACE(testing::Message()
                         << f.Name << ", designed " << designed.name().toStdString());
            const QColor shown = ReadableOn(designed, f.Face);
            const double ratio = ContrastRatio(shown, f.Face);
            if (f.Light) {
                EXPECT_EQ(shown, designed) << "a light palette keeps the design";
                EXPECT_GE(ratio, 3.0);
            } else {
                EXPECT_GE(ratio, 4.5) << shown.name().toStdString();
            }
            // Still the designed hue: red stays a red (green and blue alike
            // and below red), black a grey.
            EXPECT_EQ(shown.green(), shown.blue());
            if (designed == QColor(Qt::red)) {
                EXPECT_GT(shown.red(), shown.green());
            } else {
                EXPECT_EQ(shown.red(), shown.green());
            }
        }
    }
}

TEST(Contrast, TheMoveIsNoLargerThanItNeedsToBe)
{
    // The dark face the walk-through measured: red 1.6:1, black 3.3:1.
    const QColor face(0x60, 0x60, 0x60);
    EXPECT_NEAR(ContrastRatio(Qt::red, face), 1.6, 0.05);
    EXPECT_NEAR(ContrastRatio(Qt::black, face), 3.3, 0.05);
    for (const QColor designed : {QColor(Qt::red), QColor(Qt::black)}) {
        const QColor shown = ReadableOn(designed, face);
        ASSERT_GE(ContrastRatio(shown, face), 4.5);
        // On this face both lighten; a step less does not read.
        EXPECT_GT(RelativeLuminance(shown), RelativeLuminance(designed));
        const QColor less(designed == QColor(Qt::red) ? 255 : shown.red() - 1, shown.green() - 1,
                          shown.blue() - 1);
        EXPECT_LT(ContrastRatio(less, face), 4.5) << shown.name().toStdString();
    }
    // A face where the design already reads is left alone.
    EXPECT_EQ(ReadableOn(Qt::red, Qt::black), QColor(Qt::red));
}

} // namespace
