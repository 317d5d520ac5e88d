#include "app/ElidedText.h"

#include <QFontMetrics>
#include <QLabel>

QString ElideMiddle(const QString &Text, const QFontMetrics &Metrics, int Width)
{
    if (Metrics.horizontalAdvance(Text) <= Width)
        return Text;
    const qsizetype slash = Text.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        const QString name = Text.mid(slash);
        const int room = Width - Metrics.horizontalAdvance(name);
        // Leave the folders at least the ellipsis and a few characters.
        if (room >= Metrics.horizontalAdvance(QStringLiteral("\u2026")) * 4)
            return Metrics.elidedText(Text.left(slash), Qt::ElideMiddle, room) + name;
    }
    return Metrics.elidedText(Text, Qt::ElideMiddle, Width);
}

void ShowElided(QLabel *Label, const QString &Text)
{
    Label->setTextFormat(Qt::PlainText);
    const QString shown = ElideMiddle(Text, Label->fontMetrics(), Label->contentsRect().width());
    Label->setText(shown);
    Label->setToolTip(shown == Text ? QString() : Text);
}
