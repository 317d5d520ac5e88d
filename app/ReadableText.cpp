// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ReadableText.h"

#include "controls/Contrast.h"

#include <QAbstractButton>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QToolButton>

namespace {

// Bit flags whose combinations are looped over. AllStates is not a flag but the number of
// combinations (2^3 = 8), used as the loop bound.
enum TButtonState : unsigned { Hovered = 1, Focused = 2, Pressed = 4, AllStates = 8 };

// Paints Button's panel in State (no text, no icon) and returns where the
// text or the icon would stand on it.
QRect PaintPanel(const QAbstractButton &Button, const QPalette &Palette, unsigned State,
                 QPainter &Painter)
{
    QStyle *style = Button.style();
    // Every state is drawn as enabled and active. Pressed chooses sunken over raised, and Focused
    // adds the keyboard-focus flag as well as HasFocus.
    const QStyle::State common = QStyle::State_Enabled | QStyle::State_Active
            | (State & Pressed ? QStyle::State_Sunken : QStyle::State_Raised)
            | (State & Hovered ? QStyle::State_MouseOver : QStyle::State_None)
            | (State & Focused ? QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange
                               : QStyle::State_None);
    if (const auto *tool = qobject_cast<const QToolButton *>(&Button)) {
        QStyleOptionToolButton option;
        option.initFrom(&Button);
        option.palette = Palette;
        option.state = common | (tool->autoRaise() ? QStyle::State_AutoRaise : QStyle::State_None);
        option.subControls = QStyle::SC_ToolButton;
        option.activeSubControls = State & Pressed ? QStyle::SC_ToolButton : QStyle::SC_None;
        // Drawn as icon-only, so the returned area is always the icon's place, centred in the
        // button.
        option.toolButtonStyle = Qt::ToolButtonIconOnly;
        option.iconSize = tool->iconSize();
        style->drawComplexControl(QStyle::CC_ToolButton, &option, &Painter, &Button);
        return QStyle::alignedRect(option.direction, Qt::AlignCenter, tool->iconSize(),
                                   option.rect);
    }
    QStyleOptionButton option;
    option.initFrom(&Button);
    option.palette = Palette;
    option.state = common;
    option.text = Button.text();
    const auto *push = qobject_cast<const QPushButton *>(&Button);
    // An auto-default push button gets that feature; when it is focused it also gets the default
    // tint.
    if (push && push->autoDefault()) {
        option.features |= QStyleOptionButton::AutoDefaultButton;
        // A focused auto-default button is the default one.
        if (State & Focused)
            option.features |= QStyleOptionButton::DefaultButton;
    }
    if (push && push->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    // Only the bevel is drawn, not the label, so the sampled pixels are the panel itself.
    style->drawControl(QStyle::CE_PushButtonBevel, &option, &Painter, &Button);
    const QRect contents = style->subElementRect(QStyle::SE_PushButtonContents, &option, &Button);
    if (option.text.isEmpty())
        return contents.adjusted(2, 2, -2, -2);
    return style->itemTextRect(option.fontMetrics, contents, Qt::AlignCenter, true, option.text);
}

} // namespace

QList<QColor> PaintedButtonFaces(const QAbstractButton &Button, const QPalette &Palette)
{
    // Each colour group and each state combination is painted into an off-screen image, and every
    // distinct pixel colour in the text or icon area is collected, in the order first seen.
    const bool takesFocus = Button.focusPolicy() != Qt::NoFocus;
    QSet<QRgb> seen;
    QList<QColor> faces;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        // The inactive pass is skipped when it would paint exactly what the active one did.
        if (group == QPalette::Inactive && Palette.isEqual(QPalette::Active, QPalette::Inactive))
            break;
        QPalette palette = Palette;
        palette.setCurrentColorGroup(group);
        for (unsigned state = 0; state < AllStates; ++state) {
            // A button that cannot take the focus never shows a focused state, which halves the
            // combinations from 8 to 4.
            if ((state & Focused) && !takesFocus)
                continue;
            // What stands behind the panel's rounded corners is the window.
            QImage image(Button.size(), QImage::Format_RGB32);
            image.fill(palette.color(group, QPalette::Window));
            QPainter painter(&image);
            // The area is cut to the image, so the scan-line reads below stay inside it.
            const QRect area = PaintPanel(Button, palette, state, painter) & image.rect();
            // The painter is ended before the pixels are read.
            painter.end();
            for (int y = area.top(); y <= area.bottom(); ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                for (int x = area.left(); x <= area.right(); ++x) {
                    if (!seen.contains(line[x])) {
                        seen.insert(line[x]);
                        faces.append(QColor::fromRgb(line[x]));
                    }
                }
            }
        }
    }
    return faces;
}

namespace {

// Tries Face moved Step toward Away; Reads gives the colour that reads on it.
// Moving a face further from the middle only widens the room for a colour,
// so the first step that reads is found by halving.
template<typename TReads>
TReadableText ClosestFace(const QColor &Wanted, const QColor &Face, TReads Reads)
{
    // Step 0 keeps the palette's face, so the result has no Face. Otherwise step 255 is tried, and
    // the search halves between a failing step and a reading one. For example: 0 fails and 255
    // reads, so 127 is tried; if 127 reads, 63 is tried next, and so on. It takes about eight
    // attempts until the two steps are adjacent.
    const QColor away = AwayFromTheMiddle(Face);
    auto attempt = [&](int Step) -> std::optional<TReadableText> {
        const QColor moved = MovedToward(Face, away, Step);
        if (const std::optional<QColor> text = Reads(moved))
            return TReadableText {*text, Step > 0 ? std::optional<QColor>(moved) : std::nullopt};
        return std::nullopt;
    };
    if (std::optional<TReadableText> kept = attempt(0))
        return *kept;
    std::optional<TReadableText> found = attempt(255);
    // Not reached with a style that paints a black or white face as it is
    // given: a red reads on both.
    if (!found)
        return {Wanted, std::nullopt};
    int fails = 0;
    int reads = 255;
    // Throughout the search, attempt(fails) does not read, attempt(reads) does, and found holds
    // the result of attempt(reads).
    while (reads - fails > 1) {
        const int step = (fails + reads) / 2;
        if (std::optional<TReadableText> closer = attempt(step)) {
            found = closer;
            reads = step;
        } else {
            fails = step;
        }
    }
    return *found;
}

} // namespace

TReadableText ReadableOnButton(const QAbstractButton &Button, const QColor &Wanted,
                               const QPalette &Palette, int MaxSteps)
{
    // Each attempt sets Face as the button colour in both the active and the inactive group and
    // repaints every state, up to 16 renders per attempt. Only a colour that reads on all the
    // painted faces counts.
    return ClosestFace(Wanted, Palette.color(QPalette::Active, QPalette::Button),
                       [&](const QColor &Face) {
                           QPalette palette = Palette;
                           palette.setColor(QPalette::Active, QPalette::Button, Face);
                           palette.setColor(QPalette::Inactive, QPalette::Button, Face);
                           return ReadableOn(Wanted, PaintedButtonFaces(Button, palette), MaxSteps);
                       });
}

TReadableText ReadableOnFace(const QColor &Wanted, const QColor &Face, int MaxSteps)
{
    // On a flat face the only colour behind the text is the moved face itself.
    return ClosestFace(Wanted, Face,
                       [&](const QColor &Moved) { return ReadableOn(Wanted, {Moved}, MaxSteps); });
}
