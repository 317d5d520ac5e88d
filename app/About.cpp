// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/About.h"

#include "app/FormFonts.h"
#include "ui_About.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>

#include <algorithm>

namespace {

// Labels size themselves to their text and grow to the right. A text that
// would run past the box's inner edge is centred in the box instead, so that
// none is cut: at 35 px "Ostrel CX Audio Decoder" in bold 19 px DejaVu Sans
// (Debian's default sans) would end 3 px beyond the box.
void FitLabel(QLabel *Label, QPoint FormPlace)
{
    Label->adjustSize();
    Label->move(FormPlace);
    const QWidget *panel = Label->parentWidget();
    const QRect inside = panel->contentsRect();
    if (Label->x() + Label->width() > inside.right() + 1)
        Label->move(std::max(inside.left(), (panel->width() - Label->width()) / 2), Label->y());
}

} // namespace

TAboutBox::TAboutBox(QWidget *Parent)
    : QDialog(Parent)
    , ui(std::make_unique<Ui::TAboutBox>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(298, 171);
    ApplyFormFonts(this);
    ApplyTextColor();
    VersionPlace = ui->Version->pos();
    for (QLabel *label : {ui->ProductName, ui->Version, ui->Copyright, ui->EMail}) {
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        FitLabel(label, label->pos());
    }
}

QColor AboutTextColor(const QPalette &Palette)
{
    // Black as the form has it, where it can be read: on a light background.
    const QColor background = Palette.color(QPalette::Active, QPalette::Window);
    return background.lightness() >= 128 ? QColor(Qt::black)
                                         : Palette.color(QPalette::Active, QPalette::WindowText);
}

void TAboutBox::ApplyTextColor()
{
    const QPalette base = QApplication::palette(this);
    const QColor color = AboutTextColor(base);
    for (QLabel *label : {ui->ProductName, ui->Version, ui->Copyright, ui->EMail}) {
        QPalette palette = base;
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
}

void TAboutBox::changeEvent(QEvent *Event)
{
    QDialog::changeEvent(Event);
    // A new desktop palette (light to dark or back) decides the colour anew.
    if (Event->type() == QEvent::PaletteChange)
        ApplyTextColor();
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::SetVersionText(const QString &Text)
{
    ui->Version->setText(Text);
    FitLabel(ui->Version, VersionPlace);
}

QLabel *TAboutBox::VersionLabel() const
{
    return ui->Version;
}

void TAboutBox::ShowOver(QWidget *Owner)
{
    if (Owner) {
        const QRect area = Owner->frameGeometry();
        QRect box = frameGeometry();
        box.moveCenter(area.center());
        move(box.topLeft());
    }
    show();
    raise();
    activateWindow();
}

void TAboutBox::keyPressEvent(QKeyEvent *Event)
{
    FormKeyDown(Event);
}

void TAboutBox::FormKeyDown(QKeyEvent *Event)
{
    // Escape hides; every other key, Enter included, does nothing.
    if (Event->key() == Qt::Key_Escape) {
        hide();
        Event->accept();
        return;
    }
    Event->ignore();
}
