// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "controls/TColor.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>

enum TProgressDirection : int {
    pdLeftToRight = 0, // the bar grows from the left edge
    pdRightToLeft = 1, // from the right edge
    pdBottomToTop = 2, // from the bottom edge
    pdTopToBottom = 3, // from the top edge
};

enum TBarColorStyle : int {
    cs1Color = 0, // solid BarColor1
    cs2Colors = 1, // gradient BarColor1 .. BarColor2
    cs3Colors = 2, // gradient BarColor1 .. BarColor2 .. BarColor3
};

// The colour of line ColorIndex (1 .. ColorCount) of a gradient run from ColorFrom
// to ColorTo. Both ends are resolved against Palette first; each channel is
// a + (k - 1) * (b - a) / (n - 1), the quotient rounded half away from zero, the sum
// taken modulo 256. Line 1 is ColorFrom, line ColorCount is ColorTo, a run of one
// line is ColorFrom. Returns an explicit colour.
//
// Throws std::out_of_range with the text
// "ColorIndex can't be less than 1 or greater than <ColorCount>" when ColorIndex is
// outside 1 .. ColorCount: that is a caller's bug, never a run-time condition.
// TALProgressBar only passes valid indices, so no exception leaves the control.
TColor GradientColor(TColor ColorFrom, TColor ColorTo, int ColorIndex, int ColorCount,
                     const QPalette &Palette);

// A bar meter that shows Position between Min and Max as a bar growing from one
// edge, drawn as a window onto a fixed picture (a one-, two- or three-colour
// gradient, or a tiled bitmap), with an optional sunken border and an optional
// centred text.
//
// Every paint is composed in FrameBitmap() and reaches the screen as one copy.
// The rendered picture is kept in BarImage() (full control size, border area
// included) and re-rendered by every write except a Position write, and by every
// paint the toolkit asks for on its own (first show, uncovering, resizing).
//
// Every setter stores its value unchecked and repaints at once: FrameBitmap is
// recomposed inside the call and, when the widget is visible, shown with
// repaint() before the call returns (while the widget's updates are disabled,
// repaint() does nothing and the next paint shows the values then held).
// Only Position is clamped, and only on write:
// changing Min or Max later leaves Position as it is (it then draws as an empty
// bar at or below Min, a full one above Max). With Max equal to Min the bar is
// empty. A zero-sized widget composes nothing. A Direction outside the four
// values draws like pdLeftToRight, a BarColorStyle outside them like cs3Colors.
//
// Applying stored settings (the main window's form): Designer places the
// promoted widget with its geometry only. The window then, right after
// setupUi(), calls BeginLoading(), the setters of the settings that differ from
// the defaults in this order - BackgroundColor, BarBitmap, BarColor1, BarColor2,
// BarColor3, BarColorStyle, BorderColor1, BorderColor2, Direction, Max, Min,
// Percentage, Decimal, Position, PosTextPrefix, PosTextSuffix, ShowBorder,
// ShowPosText - and EndLoading(). Max and Min must precede Position so that
// Position is clamped to the stored range (the window's meter: SetMax(10),
// SetMin(-20), SetPosition(-20), SetShowPosText(false)). The settings are plain
// setters, not Q_PROPERTYs, so uic never sets them behind the window's back and
// the order stays visible in one place.
//
// Colours are TColor values (see TColor.h); system colours resolve against the
// widget's palette() whenever they are drawn. The text is drawn in a copy of
// font() taken at construction and at every font change, in the palette's
// WindowText colour.
//
// Mouse input arrives through QWidget's own handlers; Click() and DblClick()
// report a left click and a double click.
class TALProgressBar : public QWidget
{
    Q_OBJECT

public:
    explicit TALProgressBar(QWidget *parent = nullptr);
    ~TALProgressBar() override;

    TALProgressBar(const TALProgressBar &) = delete;
    TALProgressBar &operator=(const TALProgressBar &) = delete;

    TColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(TColor Value);

    // The control's own copy, kept as QImage::Format_RGB32 (any alpha is dropped).
    // When it holds an image the bar shows it tiled from the top-left corner and
    // the colour settings play no part; a null image returns to the colour styles.
    const QImage &BarBitmap() const { return FBarBitmap; }
    void SetBarBitmap(const QImage &Value);

    TColor BarColor1() const { return FBarColor1; }
    void SetBarColor1(TColor Value);
    TColor BarColor2() const { return FBarColor2; }
    void SetBarColor2(TColor Value);
    TColor BarColor3() const { return FBarColor3; }
    void SetBarColor3(TColor Value);
    TBarColorStyle BarColorStyle() const { return FBarColorStyle; }
    void SetBarColorStyle(TBarColorStyle Value);
    TColor BorderColor1() const { return FBorderColor1; }
    void SetBorderColor1(TColor Value);
    TColor BorderColor2() const { return FBorderColor2; }
    void SetBorderColor2(TColor Value);
    TProgressDirection Direction() const { return FDirection; }
    void SetDirection(TProgressDirection Value);
    std::int32_t Max() const { return FMax; }
    void SetMax(std::int32_t Value);
    std::int32_t Min() const { return FMin; }
    void SetMin(std::int32_t Value);
    bool Percentage() const { return FPercentage; }
    void SetPercentage(bool Value);
    bool Decimal() const { return FDecimal; }
    void SetDecimal(bool Value);

    // Writing the value Position already holds does nothing (compared before
    // clamping). Otherwise Position becomes Max if Value > Max, else Min if
    // Value < Min, else Value, and the control repaints reusing BarImage.
    std::int32_t Position() const { return FPosition; }
    void SetPosition(std::int32_t Value);

    const QString &PosTextPrefix() const { return FPosTextPrefix; }
    void SetPosTextPrefix(const QString &Value);
    const QString &PosTextSuffix() const { return FPosTextSuffix; }
    void SetPosTextSuffix(const QString &Value);
    bool ShowBorder() const { return FShowBorder; }
    void SetShowBorder(bool Value);
    bool ShowPosText() const { return FShowPosText; }
    void SetShowPosText(bool Value);

    // While loading, writes still repaint but leave the bar out (no gradient or
    // tile render); EndLoading() asks the toolkit for a paint, which draws all.
    void BeginLoading();
    void EndLoading();
    bool Loading() const { return FLoading; }

    // The text DrawPosText draws: PosTextPrefix, the number, PosTextSuffix.
    // Percentage: round-half-even(Position / Max * 100); with Max 0 there is no
    // number. Decimal: Position / 10 rounded half away from zero to three
    // significant digits, one digit after the locale's decimal separator; from
    // 1000 on (after rounding) it is written as mantissa "E" exponent with at
    // most three significant digits, e.g. "1E3", "1.23E3". Otherwise Position.
    QString PosText() const;

    // Read access for checks and benchmarks.
    const QImage &FrameBitmap() const { return FFrameBitmap; }
    const QImage &BarImage() const { return FBarImage; }
    const QFont &DrawingFont() const { return FDrawingFont; }
    // Compositions of FrameBitmap, renders of BarImage, and paint events that
    // copied FrameBitmap to the screen, since construction.
    std::uint64_t ComposeCount() const { return FComposeCount; }
    std::uint64_t BarRenderCount() const { return FBarRenderCount; }
    std::uint64_t ScreenPaintCount() const { return FScreenPaintCount; }

signals:
    void Click();
    void DblClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void Repaint();
    void Paint();
    bool Horizontal() const;
    void DrawBar();
    void PaintGradient();
    void TileBarBitmap();
    void DrawBorder();
    void DrawPosText();
    void HandleFontChanged();
    QColor Resolve(TColor Color) const;

    TColor FBackgroundColor = clBtnFace;
    QImage FBarBitmap;
    TColor FBarColor1 = clGreen;
    TColor FBarColor2 = clYellow;
    TColor FBarColor3 = clRed;
    TBarColorStyle FBarColorStyle = cs3Colors;
    TColor FBorderColor1 = clBtnShadow;
    TColor FBorderColor2 = clBtnHighlight;
    TProgressDirection FDirection = pdLeftToRight;
    std::int32_t FMax = 100;
    std::int32_t FMin = 0;
    bool FPercentage = false;
    bool FDecimal = false;
    std::int32_t FPosition = 0;
    QString FPosTextPrefix;
    QString FPosTextSuffix;
    bool FShowBorder = true;
    bool FShowPosText = true;

    QImage FFrameBitmap;
    QImage FBarImage;
    QFont FDrawingFont;
    // False only while a Position write repaints.
    bool RebuildBar = true;
    bool FLoading = false;
    // A write made while loading changed settings without rendering BarImage.
    bool FBarImageStale = false;
    // Set while a write shows its freshly composed FrameBitmap, so that
    // paintEvent copies it instead of composing again.
    bool FShowingComposed = false;
    bool FPressed = false;
    std::uint64_t FComposeCount = 0;
    std::uint64_t FBarRenderCount = 0;
    std::uint64_t FScreenPaintCount = 0;
};
