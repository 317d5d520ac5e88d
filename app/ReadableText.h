// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QList>
#include <QPalette>

#include <optional>

class QAbstractButton;

// Colours that read (controls/Contrast.h) on what the style really paints
// behind a text or a glyph, not on the palette entry it starts from: a
// button's face is a gradient that the style lightens when hovered, tints
// when focused and darkens when pressed.

struct TReadableText
{
    QColor Text;
    // The face to paint instead of the palette's where no colour that keeps
    // the text's hue reads on that one (a red on a mid-grey face); none keeps
    // the palette's.
    std::optional<QColor> Face;
};

// Every colour Button's style paints where its text (for a push button) or
// its icon (for a tool button) stands, under Palette, in each state it can
// show while enabled: normal, hovered, with the keyboard focus (for an
// auto-default push button also the default button's tint), pressed, and
// their combinations, in the active and the inactive window.
QList<QColor> PaintedButtonFaces(const QAbstractButton &Button, const QPalette &Palette);

// The colour for Wanted on Button in all those states (MaxSteps as in
// ReadableOn). Where none reads on the palette's button face, the face is
// moved away from the middle, a step of 1/255 at a time, until one does.
TReadableText ReadableOnButton(const QAbstractButton &Button, const QColor &Wanted,
                               const QPalette &Palette, int MaxSteps);

// The same on a face painted flat in one colour (a label on the window).
TReadableText ReadableOnFace(const QColor &Wanted, const QColor &Face, int MaxSteps);
