#include "app/About.h"

#include "app/FormFonts.h"
#include "ui_About.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>

#include <algorithm>

namespace {

// Labels size themselves to their text and grow to the right; a text wider
// than the box (DejaVu Sans, or whatever font the desktop gives, can run
// wider than the sizes in About.ui assume) is centred instead of cut.
void FitLabel(QLabel *Label)
{
    Label->adjustSize();
    const int room = Label->parentWidget()->width();
    if (Label->x() + Label->width() > room)
        Label->move(std::max(0, (room - Label->width()) / 2), Label->y());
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
    for (QLabel *label : {ui->ProductName, ui->Version, ui->Copyright, ui->EMail}) {
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        FitLabel(label);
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
    FitLabel(ui->Version);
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
