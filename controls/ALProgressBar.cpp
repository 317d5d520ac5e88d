// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/ALProgressBar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// Ties go to the even neighbour, independent of the floating-point environment.
double RoundHalfEven(double x)
{
    // Floors first so the remainder is always in [0, 1), for negatives too. Example: 2.5 stays 2,
    // 3.5 becomes 4, and -2.5 floors to -3, which is odd, so it becomes -2.
    double r = std::floor(x);
    const double rest = x - r;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(r, 2.0) != 0.0))
        r += 1.0;
    return r;
}

// Numerator / Denominator (> 0) rounded to the nearest integer, ties away from zero.
std::int64_t DivRoundHalfAway(std::int64_t Numerator, std::int64_t Denominator)
{
    // C++ division truncates toward zero and the remainder takes the numerator's sign, so a
    // remainder of at least half the denominator moves q one step further from zero. Example: -7 /
    // 2 gives q = -3 and r = -1, and 2 >= 2 makes it -4.
    std::int64_t q = Numerator / Denominator;
    const std::int64_t r = Numerator % Denominator;
    if (2 * (r < 0 ? -r : r) >= Denominator)
        q += Numerator < 0 ? -1 : 1;
    return q;
}

int Channel(TColor Color, int Shift)
{
    // Pulls out the 8-bit channel that starts at bit Shift. GradientColor uses shifts 0, 8 and 16.
    return int((Color >> Shift) & 0xFF);
}

// Position / 10 with three significant digits: "d.d" below 1000, else "mE" form.
QString DecimalText(std::int32_t Position)
{
    const QString separator = QLocale().decimalPoint();
    // Widened to 64 bits so that negating the most negative int32 Position cannot overflow.
    const std::int64_t tenths = Position;
    const QString sign = tenths < 0 ? QStringLiteral("-") : QString();
    const std::uint64_t a = std::uint64_t(tenths < 0 ? -tenths : tenths);

    // Below 1000 tenths the value is below 100, so it is written exactly. Example: -57 gives
    // "-5.7".
    if (a < 1000)
        return sign + QString::number(a / 10) + separator + QString::number(a % 10);
    if (a < 10000) {
        // Rounds to whole units, half away from zero. Example: 1234 gives 123.5, which becomes
        // "124.0". A result of 1000 falls through to the exponent form.
        const std::uint64_t whole = (a + 5) / 10;
        if (whole < 1000)
            return sign + QString::number(whole) + separator + QLatin1Char('0');
    }

    int digits = 0;
    for (std::uint64_t v = a; v != 0; v /= 10)
        ++digits;
    std::uint64_t scale = 1;
    // scale keeps the top three digits of a. Example: a = 12345 has 5 digits, so scale = 100 and
    // the mantissa is (12345 + 50) / 100 = 123. That gives "1.23E3".
    for (int i = 3; i < digits; ++i)
        scale *= 10;
    std::uint64_t mantissa = (a + scale / 2) / scale;
    int exponent = digits - 2; // the value is a / 10
    // Rounding can carry into a fourth digit. Example: 9996 gives (9996 + 5) / 10 = 1000, which
    // becomes 100 with exponent 3, and the trimmed fraction leaves "1E3".
    if (mantissa >= 1000) {
        mantissa /= 10;
        ++exponent;
    }
    const QString m = QString::number(mantissa);
    QString fraction = m.mid(1);
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    QString text = sign + m.left(1);
    if (!fraction.isEmpty())
        text += separator + fraction;
    return text + QLatin1Char('E') + QString::number(exponent);
}

void FillRect(QPainter &Painter, int Left, int Top, int Right, int Bottom, const QColor &Color)
{
    // Right and Bottom are exclusive. An empty or inverted rectangle, as on a one-pixel widget, is
    // skipped.
    if (Right > Left && Bottom > Top)
        Painter.fillRect(QRect(Left, Top, Right - Left, Bottom - Top), Color);
}

} // namespace

TColor GradientColor(TColor ColorFrom, TColor ColorTo, int ColorIndex, int ColorCount,
                     const QPalette &Palette)
{
    // This check keeps every later division by ColorCount - 1 away from zero.
    if (ColorIndex < 1 || ColorIndex > ColorCount)
        throw std::out_of_range("ColorIndex can't be less than 1 or greater than "
                                + std::to_string(ColorCount));
    const TColor from = ColorToRGB(ColorFrom, Palette);
    // A one-line run ends here, before any division by ColorCount - 1 = 0.
    if (ColorCount == 1)
        return from;
    const TColor to = ColorToRGB(ColorTo, Palette);
    TColor result = 0;
    for (int shift : {0, 8, 16}) {
        const int a = Channel(from, shift);
        const int b = Channel(to, shift);
        const std::int64_t step = DivRoundHalfAway(std::int64_t(ColorIndex - 1) * (b - a),
                                                   std::int64_t(ColorCount) - 1);
        // The value is folded into 0 .. 255, so a channel can never spill into its neighbour or
        // leave bits above 23.
        const std::int64_t sum = ((a + step) % 256 + 256) % 256;
        result |= TColor(sum) << shift;
    }
    return result;
}

TALProgressBar::TALProgressBar(QWidget *parent)
    : QWidget(parent)
    , FDrawingFont(font())
{
    resize(200, 20);
}

TALProgressBar::~TALProgressBar() = default;

void TALProgressBar::SetBackgroundColor(TColor Value)
{
    FBackgroundColor = Value;
    Repaint();
}

void TALProgressBar::SetBarBitmap(const QImage &Value)
{
    // Storing the converted copy means later drawing always works from RGB32 pixels. A null input
    // clears the tiling.
    FBarBitmap = Value.isNull() ? QImage() : Value.convertToFormat(QImage::Format_RGB32);
    Repaint();
}

void TALProgressBar::SetBarColor1(TColor Value)
{
    FBarColor1 = Value;
    Repaint();
}

void TALProgressBar::SetBarColor2(TColor Value)
{
    FBarColor2 = Value;
    Repaint();
}

void TALProgressBar::SetBarColor3(TColor Value)
{
    FBarColor3 = Value;
    Repaint();
}

void TALProgressBar::SetBarColorStyle(TBarColorStyle Value)
{
    FBarColorStyle = Value;
    Repaint();
}

void TALProgressBar::SetBorderColor1(TColor Value)
{
    FBorderColor1 = Value;
    Repaint();
}

void TALProgressBar::SetBorderColor2(TColor Value)
{
    FBorderColor2 = Value;
    Repaint();
}

void TALProgressBar::SetDirection(TProgressDirection Value)
{
    FDirection = Value;
    Repaint();
}

void TALProgressBar::SetMax(std::int32_t Value)
{
    FMax = Value;
    Repaint();
}

void TALProgressBar::SetMin(std::int32_t Value)
{
    FMin = Value;
    Repaint();
}

void TALProgressBar::SetPercentage(bool Value)
{
    FPercentage = Value;
    Repaint();
}

void TALProgressBar::SetDecimal(bool Value)
{
    FDecimal = Value;
    Repaint();
}

void TALProgressBar::SetPosition(std::int32_t Value)
{
    // The early return happens before clamping, so a repeated out-of-range value also returns
    // before any repaint.
    if (Value == FPosition)
        return;
    if (Value > FMax)
        FPosition = FMax;
    else if (Value < FMin)
        FPosition = FMin;
    else
        FPosition = Value;
    // The picture does not depend on Position: only uncover more or less of it.
    RebuildBar = false;
    Repaint();
    RebuildBar = true;
}

void TALProgressBar::SetPosTextPrefix(const QString &Value)
{
    FPosTextPrefix = Value;
    Repaint();
}

void TALProgressBar::SetPosTextSuffix(const QString &Value)
{
    FPosTextSuffix = Value;
    Repaint();
}

void TALProgressBar::SetShowBorder(bool Value)
{
    FShowBorder = Value;
    Repaint();
}

void TALProgressBar::SetShowPosText(bool Value)
{
    FShowPosText = Value;
    Repaint();
}

void TALProgressBar::BeginLoading()
{
    // This only sets the flag. The first write after it still repaints at once.
    FLoading = true;
}

void TALProgressBar::EndLoading()
{
    FLoading = false;
    // update() only queues a paint. That paintEvent composes with RebuildBar true, so the bar
    // picture is rendered then.
    update();
}

QString TALProgressBar::PosText() const
{
    QString number;
    // Percentage wins over Decimal. It divides by Max alone, not by the span from Min. Example:
    // Position 50 with Max 200 gives "25", and 12.5 rounds to "12".
    if (FPercentage) {
        // Position / 0 has no value; the text then shows prefix and suffix only.
        if (FMax != 0)
            number = QString::number(
                    std::int64_t(RoundHalfEven(double(FPosition) / double(FMax) * 100.0)));
    } else if (FDecimal) {
        number = DecimalText(FPosition);
    } else {
        number = QString::number(FPosition);
    }
    return FPosTextPrefix + number + FPosTextSuffix;
}

QColor TALProgressBar::Resolve(TColor Color) const
{
    return ColorToQColor(Color, palette());
}

void TALProgressBar::Repaint()
{
    Paint();
    // repaint() calls paintEvent synchronously. The flag lets that event copy the frame just
    // composed rather than compose a second time. A hidden widget is composed but not shown.
    if (isVisible()) {
        FShowingComposed = true;
        repaint();
        FShowingComposed = false;
    }
}

void TALProgressBar::Paint()
{
    ++FComposeCount;
    const int W = width();
    const int H = height();
    // Clearing the frame makes paintEvent skip drawing.
    if (W <= 0 || H <= 0) {
        FFrameBitmap = QImage();
        return;
    }
    // The buffer is only reallocated on a size change. Otherwise each compose draws over the
    // previous frame.
    if (FFrameBitmap.size() != QSize(W, H)) {
        FFrameBitmap = QImage(W, H, QImage::Format_RGB32);
        FFrameBitmap.fill(Qt::black);
    }
    // While loading the bar is left out. Border and text are still drawn over whatever the frame
    // last held.
    if (FLoading) {
        // The settings written so far may change the picture: render it at the next bar.
        if (RebuildBar)
            FBarImageStale = true;
    } else {
        DrawBar();
    }
    if (FShowBorder)
        DrawBorder();
    if (FShowPosText)
        DrawPosText();
}

bool TALProgressBar::Horizontal() const
{
    // Any value other than the two vertical ones counts as horizontal.
    return FDirection != pdBottomToTop && FDirection != pdTopToBottom;
}

void TALProgressBar::DrawBar()
{
    const int W = width();
    const int H = height();
    QPainter painter(&FFrameBitmap);
    // Source mode replaces pixels rather than blending them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);

    const bool tiles = !FBarBitmap.isNull();
    // The solid one-colour style fills directly and never touches BarImage.
    if (tiles || FBarColorStyle != cs1Color) {
        // A Position write reuses the picture, unless it was never rendered at this
        // size or a write made while loading left it behind.
        if (RebuildBar || FBarImageStale || FBarImage.size() != QSize(W, H)) {
            FBarImage = QImage(W, H, QImage::Format_RGB32);
            if (tiles)
                TileBarBitmap();
            else
                PaintGradient();
            FBarImageStale = false;
            ++FBarRenderCount;
        }
        painter.drawImage(0, 0, FBarImage);
    } else {
        painter.fillRect(QRect(0, 0, W, H), Resolve(FBarColor1));
    }

    // With a border the bar covers the inner rectangle, and the outer one-pixel ring is later
    // drawn by DrawBorder.
    const int L = FShowBorder ? 1 : 0;
    const int T = L;
    const int R = FShowBorder ? W - 1 : W;
    const int B = FShowBorder ? H - 1 : H;
    const std::int64_t S = Horizontal() ? R - L : B - T;
    if (S <= 0)
        return;

    std::int64_t F = 0;
    // A Position at or below Min, or Max equal to Min, leaves F at 0: an empty bar.
    if (FPosition > FMin && FMax != FMin) {
        const double share = double(std::int64_t(FPosition) - FMin)
                / std::abs(double(std::int64_t(FMax) - FMin));
        // A Position above a lowered Max gives more than the span: the bar is full.
        const double length = RoundHalfEven(share * double(S));
        F = length >= double(S) ? S : std::int64_t(length);
    }
    const int E = int(S - F);
    if (E <= 0)
        return;

    const QColor background = Resolve(FBackgroundColor);
    // The background covers the E pixels at the far end from the growth edge. Only the F pixels at
    // the origin show the picture.
    switch (FDirection) {
    case pdRightToLeft:
        FillRect(painter, L, T, L + E, B, background);
        break;
    case pdBottomToTop:
        FillRect(painter, L, T, R, T + E, background);
        break;
    case pdTopToBottom:
        FillRect(painter, L, B - E, R, B, background);
        break;
    case pdLeftToRight:
    // Out-of-range directions land here.
    default:
        FillRect(painter, R - E, T, R, B, background);
        break;
    }
}

void TALProgressBar::PaintGradient()
{
    const int W = FBarImage.width();
    const int H = FBarImage.height();
    const bool horizontal = Horizontal();
    const int N = horizontal ? W : H;
    // Runs are listed from the left or the top; growing from the right or the
    // bottom mirrors the colours so that the origin still shows BarColor1.
    const bool reversed = FDirection == pdRightToLeft || FDirection == pdBottomToTop;

    struct Run
    {
        TColor From, To;
        int First, Count;
    };
    Run runs[2];
    int runCount = 0;
    // Any style other than cs2Colors here takes the three-colour path.
    if (FBarColorStyle == cs2Colors) {
        runs[runCount++] = reversed ? Run {FBarColor2, FBarColor1, 0, N}
                                    : Run {FBarColor1, FBarColor2, 0, N};
    } else {
        // Example: N = 7 gives half = 3. The first run has 3 lines and the second has 4, and both
        // runs contain BarColor2 at the seam.
        const int half = N / 2;
        runs[runCount++] = reversed ? Run {FBarColor3, FBarColor2, 0, half}
                                    : Run {FBarColor1, FBarColor2, 0, half};
        runs[runCount++] = reversed ? Run {FBarColor2, FBarColor1, half, N - half}
                                    : Run {FBarColor2, FBarColor3, half, N - half};
    }

    const QPalette pal = palette();
    QPainter painter(&FBarImage);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (int r = 0; r < runCount; ++r) {
        const Run &run = runs[r];
        // k runs from 1 to Count, so GradientColor never throws. A run of 0 lines, for example
        // half when N = 1, draws nothing.
        for (int k = 1; k <= run.Count; ++k) {
            const QColor color
                    = ColorToQColor(GradientColor(run.From, run.To, k, run.Count, pal), pal);
            const int line = run.First + k - 1;
            if (horizontal)
                painter.fillRect(QRect(line, 0, 1, H), color);
            else
                painter.fillRect(QRect(0, line, W, 1), color);
        }
    }
}

void TALProgressBar::TileBarBitmap()
{
    const int W = FBarImage.width();
    const int H = FBarImage.height();
    const int tw = FBarBitmap.width();
    const int th = FBarBitmap.height();
    QPainter painter(&FBarImage);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The inclusive bounds add one extra tile per axis to cover partial tiles. Example: W = 200
    // and tile width 64 put tiles at 0, 64, 128 and 192, and the last one is clipped.
    for (int r = 0; r <= H / th; ++r)
        for (int c = 0; c <= W / tw; ++c)
            painter.drawImage(c * tw, r * th, FBarBitmap);
}

void TALProgressBar::DrawBorder()
{
    const int W = FFrameBitmap.width();
    const int H = FFrameBitmap.height();
    QPainter painter(&FFrameBitmap);
    const QColor first = Resolve(FBorderColor1);
    const QColor second = Resolve(FBorderColor2);
    // Top-right and bottom-left corners belong to the first colour, bottom-right
    // to the second: the second colour's lines start one pixel in.
    FillRect(painter, 0, 0, W, 1, first);
    FillRect(painter, 0, 0, 1, H, first);
    FillRect(painter, 1, H - 1, W, H, second);
    FillRect(painter, W - 1, 1, W, H, second);
}

void TALProgressBar::DrawPosText()
{
    const QString text = PosText();
    const int W = FFrameBitmap.width();
    const int H = FFrameBitmap.height();
    QPainter painter(&FFrameBitmap);
    painter.setFont(FDrawingFont);
    painter.setPen(palette().color(foregroundRole()));
    painter.setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics metrics = painter.fontMetrics();
    const int TW = metrics.horizontalAdvance(text);
    const int TH = metrics.height();
    // Integer halves centre the text box. drawText takes a baseline, so ascent is added to the box
    // top. Example: H = 20 and TH = 15 give y = 3.
    const int x = W / 2 - TW / 2;
    const int y = H / 2 - TH / 2;
    painter.drawText(x, y + metrics.ascent(), text);
}

void TALProgressBar::HandleFontChanged()
{
    // The copy is refreshed before recomposing, so the text picks up the new font.
    FDrawingFont = font();
    Repaint();
}

void TALProgressBar::paintEvent(QPaintEvent *)
{
    // A paint the toolkit asks for on its own composes everything afresh.
    if (!FShowingComposed)
        Paint();
    ++FScreenPaintCount;
    if (FFrameBitmap.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, FFrameBitmap);
}

void TALProgressBar::changeEvent(QEvent *event)
{
    // The base class runs first, so font() already holds the new value when HandleFontChanged
    // copies it.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        HandleFontChanged();
}

void TALProgressBar::mousePressEvent(QMouseEvent *event)
{
    // Only a left press arms the click, and accepting the event keeps it from reaching the parent.
    if (event->button() == Qt::LeftButton)
        FPressed = true;
    event->accept();
}

void TALProgressBar::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs an armed press and a release inside the widget. Dragging off before release
    // cancels it.
    const bool click = FPressed && event->button() == Qt::LeftButton
            && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        FPressed = false;
    event->accept();
    if (click)
        emit Click();
}

void TALProgressBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    // This handler does not arm FPressed, so the release that follows a double click emits no
    // second Click.
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}
