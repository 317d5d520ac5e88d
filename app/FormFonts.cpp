// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FormFonts.h"

#include <QFont>
#include <QVariant>
#include <QWidget>

namespace {

void ApplyPixelSize(QWidget *Widget)
{
    bool ok = false;
    const int pixels = Widget->property("fontPixelSize").toInt(&ok);
    if (!ok || pixels <= 0)
        return;
    QFont font = Widget->font();
    font.setPixelSize(pixels);
    Widget->setFont(font);
}

} // namespace

void ApplyFormFonts(QWidget *Form)
{
    // Parents first, so that children which only inherit pick up the new size.
    ApplyPixelSize(Form);
    const QList<QWidget *> children = Form->findChildren<QWidget *>();
    for (QWidget *child : children)
        ApplyPixelSize(child);
}
