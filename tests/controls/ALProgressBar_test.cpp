// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/ALProgressBar.h"

#include <QLocale>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

// Converts one image pixel into the control's TColor, so frame and bar pixels can be compared with
// the colour constants and with each other.
TColor PixelAt(const QImage &Image, int x, int y)
{
    return QColorToColor(QColor(Image.pixel(x, y)));
}

// Readable in failure messages: "(red, green, blue)".
std::string Hex(TColor c)
{
    // 24 chars hold the longest text, "(255, 255, 255)" plus its end mark. Red is taken from bits
    // 0 to 7, green from 8 to 15 and blue from 16 to 23, so a TColor of 0x0000FF prints as "(255,
    // 0, 0)".
    char text[24];
    std::snprintf(text, sizeof text, "(%u, %u, %u)", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return text;
}

// The meter of the main window, its settings applied as the window does.
void SetUpMainMeter(TALProgressBar &Meter)
{
    // Max is written before Min, and both before Position. From the default 0..100 range this
    // gives 0..10 and then -20..10, so the Position of -20 is inside the range and kept; written
    // first, it would have been clamped to 0.
    Meter.resize(330, 17);
    Meter.BeginLoading();
    Meter.SetMax(10);
    Meter.SetMin(-20);
    Meter.SetPosition(-20);
    Meter.SetShowPosText(false);
    Meter.EndLoading();
}

// Lets Position take any value first, then sets the range it is judged by.
void SetUnclamped(TALProgressBar &Meter, int Min, int Max, int Position)
{
    // Widening to the full int range first lets SetPosition store any value. Narrowing Max and Min
    // afterwards leaves the stored Position as it is: the text cases keep INT_MAX with a Max of
    // 100.
    Meter.SetMin(INT_MIN);
    Meter.SetMax(INT_MAX);
    Meter.SetPosition(Position);
    Meter.SetMax(Max);
    Meter.SetMin(Min);
}

TEST(ALProgressBarTest, ConstructionGivesTheDefaults)
{
    // A fresh control has composed nothing yet (ComposeCount 0) and holds no bar picture or frame.
    TALProgressBar w;
    EXPECT_EQ(w.size(), QSize(200, 20));
    EXPECT_EQ(w.BackgroundColor(), clBtnFace);
    EXPECT_TRUE(w.BarBitmap().isNull());
    EXPECT_EQ(w.BarColor1(), clGreen);
    EXPECT_EQ(w.BarColor2(), clYellow);
    EXPECT_EQ(w.BarColor3(), clRed);
    EXPECT_EQ(w.BarColorStyle(), cs3Colors);
    EXPECT_EQ(w.BorderColor1(), clBtnShadow);
    EXPECT_EQ(w.BorderColor2(), clBtnHighlight);
    EXPECT_EQ(w.Direction(), pdLeftToRight);
    EXPECT_EQ(w.Max(), 100);
    EXPECT_EQ(w.Min(), 0);
    EXPECT_FALSE(w.Percentage());
    EXPECT_FALSE(w.Decimal());
    EXPECT_EQ(w.Position(), 0);
    EXPECT_TRUE(w.PosTextPrefix().isEmpty());
    EXPECT_TRUE(w.PosTextSuffix().isEmpty());
    EXPECT_TRUE(w.ShowBorder());
    EXPECT_TRUE(w.ShowPosText());
    EXPECT_TRUE(w.FrameBitmap().isNull());
    EXPECT_TRUE(w.BarImage().isNull());
    EXPECT_EQ(w.ComposeCount(), 0u);
}

TEST(ALProgressBarTest, MainMeterShowsTheBarUpToThePosition)
{
    // In the frame, the inner columns run from x 1 to 328, which is 328 columns for a range of 30.
    // Position 0 fills 20/30 of 328, which is 218.67, rounded to 219, so the background starts at
    // 220. Position -19 gives 10.93, rounded to 11, so it starts at 12. Position 10 fills all 328
    // columns, which leaves 329, the border.
    struct Case
    {
        int position;
        int backgroundFrom; // first inner column showing the background
    };
    const Case cases[] = {{-20, 1}, {-19, 12}, {0, 220}, {10, 329}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "Position " << c.position);
        TALProgressBar w;
        SetUpMainMeter(w);
        (void)w.grab(); // the first paint after loading
        const auto renders = w.BarRenderCount();
        w.SetPosition(c.position);
        // A Position write composes from the existing bar picture and does not render it again.
        EXPECT_EQ(w.BarRenderCount(), renders);
        ASSERT_EQ(w.Position(), c.position);

        const QImage &frame = w.FrameBitmap();
        const QImage &bar = w.BarImage();
        ASSERT_EQ(frame.size(), QSize(330, 17));
        const QPalette pal = w.palette();
        const TColor shadow = ColorToRGB(clBtnShadow, pal);
        const TColor highlight = ColorToRGB(clBtnHighlight, pal);
        const TColor face = ColorToRGB(clBtnFace, pal);
        int mismatches = 0;
        for (int y = 0; y < 17; ++y) {
            for (int x = 0; x < 330; ++x) {
                TColor expected;
                // The top row and left column are tested first, so the corners (329, 0) and (0,
                // 16) expect the shadow colour. Inner pixels below backgroundFrom must equal the
                // bar picture at the same coordinates.
                if (y == 0 || x == 0)
                    expected = shadow;
                else if (y == 16 || x == 329)
                    expected = highlight;
                else if (x < c.backgroundFrom)
                    expected = PixelAt(bar, x, y);
                else
                    expected = face;
                // Every mismatch is counted, but only the first three are reported, to keep a
                // broken frame from flooding the output.
                if (PixelAt(frame, x, y) != expected && ++mismatches <= 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is "
                                  << Hex(PixelAt(frame, x, y)) << ", expected " << Hex(expected);
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(ALProgressBarTest, MainMeterGradientColumns)
{
    TALProgressBar w;
    SetUpMainMeter(w);
    w.SetPosition(10);
    const QImage &bar = w.BarImage();
    // The bar picture covers the whole control, border included, so frame column x shows bar
    // column x.
    ASSERT_EQ(bar.size(), QSize(330, 17));
    struct Case
    {
        int column;
        TColor color;
    };
    // In three-colour style, 330 columns split into two runs of 165: columns 0 to 164 go from
    // green to yellow, and 165 to 329 from yellow to red. Column 82 is index 83 of 165, at
    // fraction 82/164, which is 0.5: red 127.5 rounds to 128 and green 128 + 63.5 rounds to 192.
    const Case cases[] = {
            {0, RGBToColor(0, 128, 0)},     {82, RGBToColor(128, 192, 0)},
            {164, RGBToColor(255, 255, 0)}, {165, RGBToColor(255, 255, 0)},
            {247, RGBToColor(255, 127, 0)}, {329, RGBToColor(255, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column);
        // Each column is one line of full height.
        EXPECT_EQ(Hex(PixelAt(bar, c.column, 0)), Hex(c.color));
        EXPECT_EQ(Hex(PixelAt(bar, c.column, 16)), Hex(c.color));
    }
    // First and last columns inside the border.
    EXPECT_EQ(Hex(PixelAt(w.FrameBitmap(), 1, 8)), Hex(RGBToColor(2, 129, 0)));
    EXPECT_EQ(Hex(PixelAt(w.FrameBitmap(), 328, 8)), Hex(RGBToColor(255, 2, 0)));
}

TEST(ALProgressBarTest, GradientColorRoundsHalvesAwayFromZero)
{
    // Index k of n sits at fraction (k - 1)/(n - 1) from the first colour to the second; the tests
    // use the default palette for system colours.
    const QPalette pal;
    struct Case
    {
        TColor from, to;
        int k, n;
        TColor expected;
    };
    // The change from the first colour is what rounds away from zero, not the sum. Going from 5 to
    // 0 at half gives -2.5, which rounds to -3, for a result of 2. In the last case, at a quarter,
    // green moves -10/4 = -2.5, which rounds to -3, for 17. A run of one line (1 of 1) returns the
    // first colour.
    const Case cases[] = {
            {clBlack, RGBToColor(5, 0, 0), 2, 3, RGBToColor(3, 0, 0)}, // 2.5 -> 3
            {RGBToColor(5, 0, 0), clBlack, 2, 3, RGBToColor(2, 0, 0)}, // 5 - 2.5 -> 2
            {clGreen, clYellow, 83, 165, RGBToColor(128, 192, 0)},
            {clYellow, clRed, 83, 165, RGBToColor(255, 127, 0)}, // 255 - 127.5 -> 127
            {clGreen, clYellow, 1, 165, clGreen},
            {clGreen, clYellow, 165, 165, clYellow},
            {clBlue, clRed, 1, 1, clBlue}, // a run of one line
            {RGBToColor(10, 20, 30), RGBToColor(30, 10, 20), 2, 5,
             RGBToColor(15, 17, 27)}, // 5, -2.5 -> -3, -2.5 -> -3
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << Hex(c.from) << " -> " << Hex(c.to) << ", " << c.k << " of " << c.n);
        EXPECT_EQ(Hex(GradientColor(c.from, c.to, c.k, c.n, pal)), Hex(c.expected));
    }
    // System colours are resolved before blending.
    QPalette custom;
    // clBtnFace resolves to the palette's Button colour, so index 2 of 3 is halfway to black: 100,
    // 40, 0 becomes 50, 20, 0.
    custom.setColor(QPalette::Button, QColor(100, 40, 0));
    EXPECT_EQ(Hex(GradientColor(clBtnFace, clBlack, 1, 3, custom)), Hex(RGBToColor(100, 40, 0)));
    EXPECT_EQ(Hex(GradientColor(clBtnFace, clBlack, 2, 3, custom)), Hex(RGBToColor(50, 20, 0)));
}

TEST(ALProgressBarTest, GradientColorRejectsIndicesOutsideTheRun)
{
    const QPalette pal;
    struct Case
    {
        int k, n;
    };
    // Indices below 1 or above n are refused. n = 0 fails even for k = 1, because k is greater
    // than n.
    const Case cases[] = {{0, 165}, {166, 165}, {-1, 3}, {1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.k << " of " << c.n);
        try {
            (void)GradientColor(clGreen, clRed, c.k, c.n, pal);
            ADD_FAILURE() << "no range error";
        } catch (const std::out_of_range &e) {
            // The message names n as the upper bound, whichever side was broken.
            EXPECT_EQ(std::string(e.what()),
                      "ColorIndex can't be less than 1 or greater than " + std::to_string(c.n));
        }
    }
}

TEST(ALProgressBarTest, NarrowGradientsUseTheExactEndColours)
{
    struct Case
    {
        const char *name;
        int width;
        TBarColorStyle style;
        TColor color1, color2;
        std::vector<TColor> columns;
    };
    const TColor red5 = RGBToColor(5, 0, 0);
    // With three columns, the middle is index 2 of 3 and rounds the same way as the GradientColor
    // cases: 3 going up and 2 going down. Two columns in three-colour style show BarColor1 and
    // BarColor2.
    const Case cases[] = {
            {"2 colours up", 3, cs2Colors, clBlack, red5, {clBlack, RGBToColor(3, 0, 0), red5}},
            {"2 colours down", 3, cs2Colors, red5, clBlack, {red5, RGBToColor(2, 0, 0), clBlack}},
            {"one column", 1, cs2Colors, clGreen, clYellow, {clGreen}},
            {"3 colours in two columns", 2, cs3Colors, clGreen, clYellow, {clGreen, clYellow}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TALProgressBar w;
        w.resize(c.width, 4);
        w.SetBarColorStyle(c.style);
        w.SetBarColor1(c.color1);
        w.SetBarColor2(c.color2);
        ASSERT_EQ(w.BarImage().width(), c.width);
        for (int x = 0; x < c.width; ++x)
            EXPECT_EQ(Hex(PixelAt(w.BarImage(), x, 2)), Hex(c.columns[size_t(x)])) << "x " << x;
    }
}

// Inner pixels of the middle row that show the bar; they must form one run from the left.
int BarLength(const TALProgressBar &Meter, TColor Background)
{
    // Only the middle row is scanned, from x 1 to width - 2, skipping the border columns. A bar
    // pixel is counted only when no background pixel came before it; otherwise a failure is added,
    // because length no longer equals x - 1.
    const QImage &frame = Meter.FrameBitmap();
    const int y = frame.height() / 2;
    int length = 0;
    for (int x = 1; x < frame.width() - 1; ++x) {
        const bool background = PixelAt(frame, x, y) == Background;
        if (!background && length != x - 1)
            ADD_FAILURE() << "bar pixel after background at x " << x;
        if (!background)
            ++length;
    }
    return length;
}

TEST(ALProgressBarTest, FilledLengthOfTheDefaultControl)
{
    // The default control is 200 wide, so 198 inner columns. The share is rounded half to even:
    // 25/100 × 198 = 49.5 gives 50, and 75/100 × 198 = 148.5 gives 148.
    struct Case
    {
        const char *name;
        std::function<void(TALProgressBar &)> set;
        int length;
    };
    // Max equal to Min fills nothing. A Position above Max fills the whole bar. In the reversed
    // range 100..0, the write of 50 is clamped to Max 0, so it fills nothing. Position -250 in
    // -300..-100 is 50/200 × 198 = 49.5, which gives 50.
    const Case cases[] = {
            {"Position 0", [](TALProgressBar &) {}, 0},
            {"Position 1", [](TALProgressBar &w) { w.SetPosition(1); }, 2}, // 1.98
            {"Position 25", [](TALProgressBar &w) { w.SetPosition(25); }, 50}, // 49.5
            {"Position 75", [](TALProgressBar &w) { w.SetPosition(75); }, 148}, // 148.5
            {"Position 100", [](TALProgressBar &w) { w.SetPosition(100); }, 198},
            {"Max equal to Min",
             [](TALProgressBar &w) {
                 w.SetPosition(50);
                 w.SetMax(0);
             },
             0},
            {"Max lowered below Position",
             [](TALProgressBar &w) {
                 w.SetPosition(50);
                 w.SetMax(40);
             },
             198},
            {"Position written into a reversed range",
             [](TALProgressBar &w) {
                 w.SetMin(100);
                 w.SetMax(0);
                 w.SetPosition(50);
             },
             0},
            {"negative range", [](TALProgressBar &w) { SetUnclamped(w, -300, -100, -250); }, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TALProgressBar w;
        w.SetShowPosText(false);
        w.SetBackgroundColor(clBlue);
        c.set(w);
        EXPECT_EQ(BarLength(w, clBlue), c.length);
    }
}

TEST(ALProgressBarTest, EachDirectionUncoversTheBarFromItsEdge)
{
    // Each direction uncovers the picture from its origin edge. With a 10 by 10 control and no
    // border, Position 50 shows five lines.
    struct Case
    {
        TProgressDirection direction;
        QRect bar; // where the bar shows at Position 50
        QPoint origin, middle; // BarColor1 and BarColor2 of the picture
        QPoint farEnd; // BarColor3, under the background
    };
    // In the picture, the first run ends with BarColor2 on its fifth line, which is index 4 from
    // the origin. BarColor3 lies on the far edge, which stays under the background, so it is read
    // from the bar picture.
    const Case cases[] = {
            {pdLeftToRight, QRect(0, 0, 5, 10), {0, 3}, {4, 3}, {9, 3}},
            {pdRightToLeft, QRect(5, 0, 5, 10), {9, 3}, {5, 3}, {0, 3}},
            {pdBottomToTop, QRect(0, 5, 10, 5), {3, 9}, {3, 5}, {3, 0}},
            {pdTopToBottom, QRect(0, 0, 10, 5), {3, 0}, {3, 4}, {3, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "Direction " << int(c.direction));
        TALProgressBar w;
        w.resize(10, 10);
        w.SetShowBorder(false);
        w.SetShowPosText(false);
        w.SetBackgroundColor(clBlue);
        w.SetDirection(c.direction);
        w.SetPosition(50);
        const QImage &frame = w.FrameBitmap();
        const QImage &bar = w.BarImage();
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const TColor expected = c.bar.contains(x, y) ? PixelAt(bar, x, y) : clBlue;
                ASSERT_EQ(Hex(PixelAt(frame, x, y)), Hex(expected)) << x << ", " << y;
            }
        EXPECT_EQ(Hex(PixelAt(frame, c.origin.x(), c.origin.y())), Hex(clGreen));
        EXPECT_EQ(Hex(PixelAt(frame, c.middle.x(), c.middle.y())), Hex(clYellow));
        EXPECT_EQ(Hex(PixelAt(bar, c.farEnd.x(), c.farEnd.y())), Hex(clRed));
    }
}

TEST(ALProgressBarTest, PositionWritesClampAndRepaintOnlyOnChange)
{
    struct Case
    {
        int start, written, stored;
        bool repaints;
    };
    // The new value is compared with the stored one before clamping. So -25 differs from -20 and
    // composes once, yet -20 is stored; 11 over a Max of 10 stores 10 and composes, even when 10
    // was already stored. Equal writes compose nothing.
    const Case cases[] = {
            {-20, -25, -20, true}, // compared before clamping
            {-20, 11, 10, true},   {10, 11, 10, true},    {-20, -20, -20, false},
            {0, 0, 0, false},      {-20, -19, -19, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " <- " << c.written);
        TALProgressBar w;
        SetUpMainMeter(w);
        (void)w.grab();
        w.SetPosition(c.start);
        const auto composes = w.ComposeCount();
        const auto renders = w.BarRenderCount();
        w.SetPosition(c.written);
        EXPECT_EQ(w.Position(), c.stored);
        EXPECT_EQ(w.ComposeCount() - composes, c.repaints ? 1u : 0u);
        // In every case a Position write leaves the bar picture as it was.
        EXPECT_EQ(w.BarRenderCount(), renders);
    }
    // With Min above Max, Max is tested first.
    TALProgressBar w;
    // The range 50..10 is reversed. Max is tested first, so 30 > 10 stores 10; 5 is not above 10
    // but is below Min 50, so 50 is stored.
    w.SetMin(50);
    w.SetMax(10);
    w.SetPosition(30);
    EXPECT_EQ(w.Position(), 10);
    w.SetPosition(5);
    EXPECT_EQ(w.Position(), 50);
}

TEST(ALProgressBarTest, VisibleMeterReachesTheScreenInsideTheWrite)
{
    QWidget window;
    window.resize(400, 60);
    TALProgressBar *meter = new TALProgressBar(&window);
    meter->move(42, 20);
    SetUpMainMeter(*meter);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Pending events are handled first, so the paint that follows loading is done before the
    // counts are taken.
    QCoreApplication::processEvents();
    // The paint after loading rendered the picture.
    EXPECT_GE(meter->BarRenderCount(), 1u);

    const auto screen = meter->ScreenPaintCount();
    const auto renders = meter->BarRenderCount();
    const auto composes = meter->ComposeCount();
    meter->SetPosition(0);
    // The screen paint is counted right after the call, with no event processing between, so the
    // write itself paints a shown meter. The second, equal write paints nothing.
    EXPECT_EQ(meter->ScreenPaintCount(), screen + 1);
    EXPECT_EQ(meter->ComposeCount(), composes + 1); // the screen got the write's frame
    meter->SetPosition(0);
    EXPECT_EQ(meter->ScreenPaintCount(), screen + 1);
    EXPECT_EQ(meter->BarRenderCount(), renders);

    // What reached the screen is the composed frame.
    const QImage shown = window.screen()->grabWindow(window.winId(), 42, 20, 330, 17).toImage();
    EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), meter->FrameBitmap());
}

TEST(ALProgressBarTest, EveryOtherWriteAndToolkitPaintRendersThePicture)
{
    struct Case
    {
        const char *name;
        std::function<void(TALProgressBar &)> act;
        unsigned renders;
    };
    // Each case starts from a fresh control at Position 50. Colour, style, direction and range
    // writes, and a toolkit paint, render the picture once. A Position write renders none, and so
    // does switching to the solid style.
    const Case cases[] = {
            {"Position", [](TALProgressBar &w) { w.SetPosition(60); }, 0},
            {"BarColor1", [](TALProgressBar &w) { w.SetBarColor1(clBlue); }, 1},
            {"BarColorStyle", [](TALProgressBar &w) { w.SetBarColorStyle(cs2Colors); }, 1},
            {"Direction", [](TALProgressBar &w) { w.SetDirection(pdTopToBottom); }, 1},
            {"Max", [](TALProgressBar &w) { w.SetMax(200); }, 1},
            {"toolkit paint", [](TALProgressBar &w) { (void)w.grab(); }, 1},
            {"cs1Color", [](TALProgressBar &w) { w.SetBarColorStyle(cs1Color); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TALProgressBar w;
        w.SetPosition(50);
        const auto renders = w.BarRenderCount();
        c.act(w);
        EXPECT_EQ(w.BarRenderCount() - renders, c.renders);
    }

    // The re-rendered picture follows the new colour.
    TALProgressBar w;
    w.SetPosition(50);
    w.SetBarColor1(clBlue);
    // Column 0 of the new picture is BarColor1 itself, and the frame's column 1 is taken from the
    // picture's column 1.
    EXPECT_EQ(Hex(PixelAt(w.BarImage(), 0, 10)), Hex(clBlue));
    EXPECT_EQ(Hex(PixelAt(w.FrameBitmap(), 1, 10)), Hex(PixelAt(w.BarImage(), 1, 10)));
}

TEST(ALProgressBarTest, SolidStyleFillsWithBarColor1)
{
    TALProgressBar w;
    // The solid style fills with BarColor1 and renders no picture (BarRenderCount stays 0).
    w.SetBarColorStyle(cs1Color);
    w.resize(20, 6);
    w.SetShowBorder(false);
    w.SetShowPosText(false);
    w.SetBackgroundColor(clBlue);
    w.SetBarColor1(clRed);
    w.SetPosition(50);
    EXPECT_EQ(w.BarRenderCount(), 0u);
    // Position 50 of 20 columns covers x 0 to 9. BarLength counts only x 1 to 9, which is 9, so
    // one is added for column 0.
    EXPECT_EQ(BarLength(w, clBlue) + 1, 10); // BarLength skips column 0
    EXPECT_EQ(Hex(PixelAt(w.FrameBitmap(), 0, 0)), Hex(clRed));
    EXPECT_EQ(Hex(PixelAt(w.FrameBitmap(), 10, 0)), Hex(clBlue));
}

TEST(ALProgressBarTest, LoadingLeavesTheBarOutUntilTheFirstPaint)
{
    TALProgressBar w;
    SetUpMainMeter(w);
    // Max and Min came first, so Position kept -20 instead of clamping to 0.
    EXPECT_EQ(w.Position(), -20);
    // Loading composes frames (four here) but renders no bar picture before the first paint.
    EXPECT_EQ(w.ComposeCount(), 4u);
    EXPECT_EQ(w.BarRenderCount(), 0u);
    EXPECT_FALSE(w.Loading());

    (void)w.grab();
    EXPECT_EQ(w.BarRenderCount(), 1u);
    // Position -20 equals Min, so the first inner column shows the background face colour.
    EXPECT_EQ(Hex(PixelAt(w.FrameBitmap(), 1, 8)), Hex(ColorToRGB(clBtnFace, w.palette())));

    // A colour written while loading must not leave the old picture for the next
    // Position write.
    w.BeginLoading();
    w.SetBarColor1(clBlue);
    // The colour write during loading renders nothing (the count stays 1). The next Position write
    // renders, so the frame shows the blue picture and not the old one.
    w.EndLoading();
    EXPECT_EQ(w.BarRenderCount(), 1u);
    w.SetPosition(10);
    EXPECT_EQ(w.BarRenderCount(), 2u);
    EXPECT_EQ(Hex(PixelAt(w.FrameBitmap(), 1, 8)), Hex(PixelAt(w.BarImage(), 1, 8)));
    EXPECT_EQ(Hex(PixelAt(w.BarImage(), 0, 8)), Hex(clBlue));
}

TEST(ALProgressBarTest, BorderCornersAndSystemColoursFollowThePalette)
{
    TALProgressBar w;
    w.resize(12, 5);
    w.SetShowPosText(false);
    QPalette pal = w.palette();
    pal.setColor(QPalette::Dark, QColor(10, 20, 30));
    pal.setColor(QPalette::Light, QColor(200, 210, 220));
    pal.setColor(QPalette::Button, QColor(1, 2, 3));
    // The palette drives the border (Dark for its top and left sides, Light for its bottom and
    // right) and the Button face inside, where Position 0 shows no bar.
    w.setPalette(pal);
    (void)w.grab();
    const QImage &f = w.FrameBitmap();
    const TColor shadow = RGBToColor(10, 20, 30);
    const TColor light = RGBToColor(200, 210, 220);
    struct Case
    {
        int x, y;
        TColor color;
    };
    // Pixel (11, 0) takes the shadow colour, and so does (0, 4); only (11, 4) of the corners is
    // light, the same corner rule as in the main meter frame.
    const Case cases[] = {
            {0, 0, shadow},
            {11, 0, shadow},
            {0, 4, shadow},
            {11, 4, light},
            {5, 0, shadow},
            {0, 2, shadow},
            {5, 4, light},
            {11, 2, light},
            {1, 1, RGBToColor(1, 2, 3)},
            {10, 3, RGBToColor(1, 2, 3)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Hex(PixelAt(f, c.x, c.y)), Hex(c.color)) << c.x << ", " << c.y;
}

TEST(ALProgressBarTest, PositionTextFormats)
{
    struct Case
    {
        bool percentage, decimal;
        int min, max, position;
        const char *prefix, *suffix, *text;
    };
    // The percentage is Position × 100 / Max, rounded half to even: 3/8 is 37.5, which gives 38,
    // and 1/8 is 12.5, which gives 12. For Decimal, Position is divided by ten with three
    // significant digits: 1234 gives 123.4, shown as 123.0; 1225 gives 122.5, shown as 123.0; 9995
    // gives 999.5, which becomes 1000 and is written 1E3; 12345 gives 1234.5, written 1.23E3. With
    // neither flag set, the Position is printed whole, INT_MIN included.
    const Case cases[] = {
            {true, false, 0, 8, 3, "", "", "38"}, // 37.5 to even
            {true, false, 0, 8, 1, "", "", "12"}, // 12.5 to even
            {true, false, -20, 10, -20, "", "", "-200"}, // Position / Max, not the range share
            {true, true, 0, 8, 3, "", "", "38"}, // percentage wins
            {true, false, 0, 0, 5, "[", "%]", "[%]"}, // no number for Max 0
            {false, true, 0, 100, 57, "", "", "5.7"},
            {false, true, -100, 100, -5, "", "", "-0.5"},
            {false, true, 0, 100, 0, "", "", "0.0"},
            {false, true, 0, 100, 1234, "", "", "123.0"},
            {false, true, 0, 100, 1225, "", "", "123.0"},
            {false, true, 0, 100, -1225, "", "", "-123.0"},
            {false, true, 0, 100, 9994, "", "", "999.0"},
            {false, true, 0, 100, 9995, "", "", "1E3"},
            {false, true, 0, 100, 12345, "", "", "1.23E3"},
            {false, true, 0, 100, -99950, "", "", "-1E4"},
            {false, true, 0, 100, INT_MAX, "", "", "2.15E8"},
            {false, false, -100, 100, -7, "", "", "-7"},
            {false, false, 0, 100, INT_MIN, "", "", "-2147483648"},
            {false, false, 0, 100, 5, "Gain:", "dB", "Gain:5dB"},
            {false, true, 0, 100, 57, " ", " %", " 5.7 %"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TALProgressBar w;
        SetUnclamped(w, c.min, c.max, c.position);
        w.SetPercentage(c.percentage);
        w.SetDecimal(c.decimal);
        w.SetPosTextPrefix(QString::fromUtf8(c.prefix));
        w.SetPosTextSuffix(QString::fromUtf8(c.suffix));
        EXPECT_EQ(w.PosText().toStdString(), c.text);
    }
}

TEST(ALProgressBarTest, DecimalTextUsesTheLocaleSeparator)
{
    // The default locale is process-wide, so it is saved here and restored before the checks.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TALProgressBar w;
    w.SetDecimal(true);
    w.SetPosition(57);
    const QString small = w.PosText();
    SetUnclamped(w, 0, 100, 12345);
    const QString large = w.PosText();
    QLocale::setDefault(saved);
    // The German separator is used both in the plain decimal and in the mantissa of the exponent
    // form.
    EXPECT_EQ(small.toStdString(), "5,7");
    EXPECT_EQ(large.toStdString(), "1,23E3");
}

// Bounding box of the pixels that differ from Ground.
QRect Ink(const QImage &Image, TColor Ground)
{
    // An empty QRect joined with a pixel gives that pixel, so the box grows from the first ink
    // found. The box is empty if no pixel differs.
    QRect box;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            if (PixelAt(Image, x, y) != Ground)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(ALProgressBarTest, TextIsCentredInTheCopiedFont)
{
    // The solid white bar, on a white background, leaves only the black text as ink.
    TALProgressBar w;
    w.resize(160, 50);
    w.SetBarColorStyle(cs1Color);
    w.SetBarColor1(clWhite);
    w.SetBackgroundColor(clWhite);
    w.SetShowBorder(false);
    QPalette pal = w.palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    w.setPalette(pal);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    const auto composes = w.ComposeCount();
    w.setFont(font);
    // Setting the font composes again, and the drawing font keeps the pixel size of 24.
    EXPECT_GT(w.ComposeCount(), composes);
    EXPECT_EQ(w.DrawingFont().pixelSize(), 24);

    for (const char *suffix : {"", " dB"}) {
        SCOPED_TRACE(suffix);
        w.SetPosTextSuffix(QString::fromUtf8(suffix));
        // The Position changes between 42 and 43 so that each pass composes a fresh frame with its
        // suffix; an equal write composes nothing.
        w.SetPosition(w.Position() == 42 ? 43 : 42);
        QImage probe(1, 1, QImage::Format_RGB32);
        QPainter p(&probe);
        p.setFont(w.DrawingFont());
        const QFontMetrics m = p.fontMetrics();
        const int tw = m.horizontalAdvance(w.PosText());
        const int th = m.height();
        // The expected box has the advance width and line height of the drawing font, measured
        // through a painter on a one-pixel image and centred with integer halves of 160 and 50.
        const QRect box(160 / 2 - tw / 2, 50 / 2 - th / 2, tw, th);
        const QRect ink = Ink(w.FrameBitmap(), clWhite);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_TRUE(box.contains(ink))
                << "ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
        // Glyphs fill most of the advance box, so a wrong anchor would show.
        EXPECT_GT(ink.width(), tw * 2 / 3);
        EXPECT_GT(ink.height(), th / 3);
    }
}

TEST(ALProgressBarTest, BarBitmapIsTiledFromTheTopLeftCorner)
{
    // Pixel (x, y) of the tile is (40x + 1, 100y + 2, 7), so any bar pixel shows which tile column
    // and row it came from.
    QImage tile(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            tile.setPixel(x, y, qRgb(40 * x + 1, 100 * y + 2, 7));

    TALProgressBar w;
    w.resize(8, 5);
    w.SetShowBorder(false);
    w.SetShowPosText(false);
    w.SetDirection(pdRightToLeft); // the pattern ignores the direction
    w.SetBarColorStyle(cs1Color); // and the colour style
    w.SetPosition(100);
    w.SetBarBitmap(tile);
    // The pixels checked below keep the tile's colours after it is blacked out here.
    tile.fill(Qt::black); // the control keeps its own copy

    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) {
            // The expected colour repeats the tile from (0, 0): column x % 3 and row y % 2,
            // whatever the direction or style.
            const TColor expected = RGBToColor(std::uint8_t(40 * (x % 3) + 1),
                                               std::uint8_t(100 * (y % 2) + 2), 7);
            ASSERT_EQ(Hex(PixelAt(w.BarImage(), x, y)), Hex(expected)) << x << ", " << y;
            ASSERT_EQ(Hex(PixelAt(w.FrameBitmap(), x, y)), Hex(expected)) << x << ", " << y;
        }

    // Half the range uncovers the right half of the same fixed pattern.
    w.SetBackgroundColor(clBlue);
    // Right to left, half of 8 columns uncovers x 4 to 7, so x 3 is blue. x 4 is tile column 1 and
    // row 1 gives (41, 102, 7), the pattern unmoved.
    w.SetPosition(50);
    EXPECT_EQ(Hex(PixelAt(w.FrameBitmap(), 3, 1)), Hex(clBlue));
    EXPECT_EQ(Hex(PixelAt(w.FrameBitmap(), 4, 1)), Hex(RGBToColor(41, 102, 7)));

    // No image: back to the colour style.
    w.SetBarBitmap(QImage());
    // With a null image the control draws from the colour style again. Right to left, column 7 is
    // the origin and shows BarColor1, green.
    EXPECT_TRUE(w.BarBitmap().isNull());
    EXPECT_EQ(Hex(PixelAt(w.FrameBitmap(), 7, 1)), Hex(clGreen));
}

TEST(ALProgressBarTest, ZeroSizedMeterComposesNothing)
{
    TALProgressBar w;
    w.resize(0, 17);
    w.SetPosition(50);
    // A width of 0 composes no frame; once the size is 1 by 1, the frame is 1 by 1.
    EXPECT_TRUE(w.FrameBitmap().isNull());
    w.resize(1, 1);
    w.SetPosition(100);
    EXPECT_EQ(w.FrameBitmap().size(), QSize(1, 1));
}

} // namespace
