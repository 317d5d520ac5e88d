// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QFontMetrics;
class QLabel;

// Text cut to at most Width pixels of Metrics with "…" in the middle; Text
// itself when it fits. When the text ends in a path whose file name fits,
// the cut falls in the folders, so the file name always shows whole. The
// first MessageChars characters (a message before the path) are never cut:
// only the rest is, to the room the message leaves (at least "…").
QString ElideMiddle(const QString &Text, const QFontMetrics &Metrics, int Width,
                    qsizetype MessageChars = 0);

// Shows Text in Label as plain text, cut in the middle to the label's width;
// the label's tooltip holds the full text when it was cut (and is empty
// otherwise). The label's geometry is left alone.
void ShowElided(QLabel *Label, const QString &Text);
// The same for Message followed by Path, where only the path may be cut.
void ShowElided(QLabel *Label, const QString &Message, const QString &Path);
