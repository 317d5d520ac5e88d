// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/Contrast.h"

#include <gtest/gtest.h>

namespace {

std::string Name(const QColor &Color)
{
    return Color.name().toStdString();
}

TEST(Contrast, RatiosOfTheWcagExtremesAndTheirOrder)
{
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_DOUBLE_EQ(ContrastRatio(QColor(94, 94, 94), QColor(94, 94, 94)), 1.0);
    // Pure red: luminance 0.2126, so 4:1 on white and 5.25:1 on black.
    EXPECT_NEAR(ContrastRatio(Qt::red, Qt::white), 4.0, 0.005);
    EXPECT_NEAR(ContrastRatio(Qt::red, Qt::black), 5.25, 0.005);
}

TEST(Contrast, MovingTowardAColourGoesStepByStep)
{
    EXPECT_EQ(MovedToward(Qt::red, Qt::white, 0), QColor(Qt::red));
    EXPECT_EQ(MovedToward(Qt::red, Qt::white, 255), QColor(Qt::white));
    EXPECT_EQ(MovedToward(Qt::red, Qt::white, kStepsThatKeepTheHue), QColor(255, 127, 127));
    EXPECT_EQ(MovedToward(Qt::red, Qt::black, kStepsThatKeepTheHue), QColor(128, 0, 0));
    // A face darker than the middle (where black and white contrast alike
    // with it) carries light texts and goes toward black; a lighter one
    // carries dark texts and goes toward white.
    EXPECT_EQ(AwayFromTheMiddle(QColor(0x60, 0x60, 0x60)), QColor(Qt::black));
    EXPECT_EQ(AwayFromTheMiddle(QColor(0x80, 0x80, 0x80)), QColor(Qt::white));
    EXPECT_EQ(AwayFromTheMiddle(QColor(0x35, 0x35, 0x35)), QColor(Qt::black));
    EXPECT_EQ(AwayFromTheMiddle(QColor(0xEF, 0xEF, 0xEF)), QColor(Qt::white));
    const QColor below(0x75, 0x75, 0x75), above(0x76, 0x76, 0x76);
    EXPECT_GT(ContrastRatio(below, Qt::white), ContrastRatio(below, Qt::black));
    EXPECT_GT(ContrastRatio(above, Qt::black), ContrastRatio(above, Qt::white));
    EXPECT_EQ(AwayFromTheMiddle(below), QColor(Qt::black));
    EXPECT_EQ(AwayFromTheMiddle(above), QColor(Qt::white));
}

// What a style paints behind a text: one flat face, or the several colours
// of a gradient and its states.
struct TFaces
{
    const char *Name;
    QList<QColor> Faces;
    bool RedReads; // some red reaches 4.5:1 on all of them
};

const TFaces kFaceSets[] = {
        {"white", {Qt::white}, true},
        {"light window", {QColor(0xEF, 0xEF, 0xEF)}, true},
        {"light button, pressed to hovered",
         {QColor(0xDB, 0xDB, 0xDB), QColor(0xFD, 0xFD, 0xFD)},
         true},
        {"silver", {QColor(0xC0, 0xC0, 0xC0)}, true},
        {"dark window", {QColor(0x35, 0x35, 0x35)}, true},
        // A dark palette's button, lighter than its window where the style
        // paints it: the palest red, #FF8080, measures 3.3:1 on #505050.
        {"dark button, pressed to hovered",
         {QColor(0x3A, 0x3A, 0x3A), QColor(0x50, 0x50, 0x50)},
         false},
        {"blue-grey button", {QColor(0x31, 0x36, 0x3B), QColor(0x52, 0x5C, 0x63)}, false},
        {"black", {Qt::black}, true},
};

TEST(Contrast, RedStaysARedAndReadsOnEveryFaceItIsGivenOrNone)
{
    for (const TFaces &set : kFaceSets) {
        SCOPED_TRACE(set.Name);
        const std::optional<QColor> shown = ReadableOn(Qt::red, set.Faces, kStepsThatKeepTheHue);
        ASSERT_EQ(shown.has_value(), set.RedReads);
        if (!shown)
            continue;
        for (const QColor &face : set.Faces)
            EXPECT_GE(ContrastRatio(*shown, face), 4.5) << Name(*shown) << " on " << Name(face);
        // A red: pure in hue, no paler than #FF8080, no darker than #800000.
        EXPECT_EQ(shown->green(), shown->blue()) << Name(*shown);
        EXPECT_GE(shown->red(), 128) << Name(*shown);
        EXPECT_LE(shown->green() * 2, shown->red()) << Name(*shown);
        // The nearest: a step closer to pure red no longer reads on all.
        if (*shown != QColor(Qt::red)) {
            const QColor closer = shown->green() > 0
                    ? QColor(255, shown->green() - 1, shown->blue() - 1)
                    : QColor(shown->red() + 1, 0, 0);
            bool readsOnAll = true;
            for (const QColor &face : set.Faces)
                readsOnAll = readsOnAll && ContrastRatio(closer, face) >= 4.5;
            EXPECT_FALSE(readsOnAll) << Name(closer);
        }
    }
    // Where pure red reads, it is kept.
    EXPECT_EQ(ReadableOn(Qt::red, {Qt::black}, kStepsThatKeepTheHue), QColor(Qt::red));
}

TEST(Contrast, OnAMidGreyNoRedReadsOnlyAPalePink)
{
    // Red measures 1.6:1 on #606060; the only colours of its hue that reach
    // 4.5:1 there are pinks paler than #FFCFCF, which no longer say "error".
    const QColor grey(0x60, 0x60, 0x60);
    EXPECT_NEAR(ContrastRatio(Qt::red, grey), 1.6, 0.05);
    EXPECT_FALSE(ReadableOn(Qt::red, {grey}, kStepsThatKeepTheHue));
    EXPECT_EQ(ReadableOn(Qt::red, {grey}, kStepsToWhiteOrBlack), QColor(0xFF, 0xCF, 0xCF));
}

TEST(Contrast, AGreyReadsUnlessTheFacesSpanTheMiddle)
{
    // Black on a dark face becomes the nearest grey that reads.
    const QColor dark(0x35, 0x35, 0x35);
    const std::optional<QColor> arrow = ReadableOn(Qt::black, {dark}, kStepsToWhiteOrBlack);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->red(), arrow->green());
    EXPECT_EQ(arrow->green(), arrow->blue());
    EXPECT_GE(ContrastRatio(*arrow, dark), 4.5);
    EXPECT_LT(ContrastRatio(QColor(arrow->red() - 1, arrow->red() - 1, arrow->red() - 1), dark),
              4.5);
    // Faces on both sides of the middle leave no grey that reads on both.
    EXPECT_FALSE(ReadableOn(Qt::black, {QColor(0x5A, 0x5A, 0x5A), QColor(0x92, 0x92, 0x92)},
                            kStepsToWhiteOrBlack));
}

} // namespace
