// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ElidedText.h"

#include <QFontMetrics>
#include <QLabel>

namespace {

QString ElidePath(const QString &Path, const QFontMetrics &Metrics, int Width)
{
    const QString ellipsis = QStringLiteral("\u2026");
    // When Width cannot hold even the ellipsis, the ellipsis alone is returned, so the result may
    // still be wider than Width.
    if (Width < Metrics.horizontalAdvance(ellipsis))
        return ellipsis;
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        // The name keeps its leading slash, so the cut folder part plus name rejoin with exactly
        // one slash between them.
        const QString name = Path.mid(slash);
        const int room = Width - Metrics.horizontalAdvance(name);
        // Leave the folders at least the ellipsis and a few characters.
        if (room >= Metrics.horizontalAdvance(ellipsis) * 4)
            return Metrics.elidedText(Path.left(slash), Qt::ElideMiddle, room) + name;
    }
    // There is no slash, or too little room beside the file name: the whole path is cut in the
    // middle, and the file name may be cut too.
    return Metrics.elidedText(Path, Qt::ElideMiddle, Width);
}

} // namespace

QString ElideMiddle(const QString &Text, const QFontMetrics &Metrics, int Width,
                    qsizetype MessageChars)
{
    if (Metrics.horizontalAdvance(Text) <= Width)
        return Text;
    const QString message = Text.left(MessageChars);
    // Width minus the message may be negative; ElidePath then returns the ellipsis alone after the
    // message.
    return message
            + ElidePath(Text.mid(message.size()), Metrics,
                        Width - Metrics.horizontalAdvance(message));
}

static void ShowCut(QLabel *Label, const QString &Text, qsizetype MessageChars)
{
    Label->setTextFormat(Qt::PlainText);
    const QString shown
            = ElideMiddle(Text, Label->fontMetrics(), Label->contentsRect().width(), MessageChars);
    Label->setText(shown);
    // The text is compared after cutting, so the tooltip stays empty whenever the whole text fits.
    Label->setToolTip(shown == Text ? QString() : Text);
}

void ShowElided(QLabel *Label, const QString &Text)
{
    ShowCut(Label, Text, 0);
}

void ShowElided(QLabel *Label, const QString &Message, const QString &Path)
{
    ShowCut(Label, Message + Path, Message.size());
}
