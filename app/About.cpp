#include "app/About.h"

#include "app/FormFonts.h"
#include "ui_About.h"

#include <QKeyEvent>
#include <QPalette>

TAboutBox::TAboutBox(QWidget *Parent)
    : QDialog(Parent)
    , ui(std::make_unique<Ui::TAboutBox>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(298, 171);
    ApplyFormFonts(this);
    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);
    for (QLabel *label : {ui->ProductName, ui->Version, ui->Copyright, ui->EMail}) {
        label->setPalette(black);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->adjustSize();
    }
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::SetVersionText(const QString &Text)
{
    ui->Version->setText(Text);
    ui->Version->adjustSize();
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
