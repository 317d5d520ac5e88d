// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QPoint>

#include <memory>

namespace Ui {
class TAboutBox;
}
class QColor;
class QLabel;
class QPalette;

// Text colour of the About box under Palette: black on a light window
// colour, the palette's own text colour on a dark one.
QColor AboutTextColor(const QPalette &Palette);

// The About box: product name, version, copyright and contact. Modeless and
// created hidden; Escape or the close button hide it, it is destroyed with
// its parent.
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutBox(QWidget *Parent = nullptr);
    ~TAboutBox() override;

    // Caption of the Version label; the label grows to the right to fit.
    void SetVersionText(const QString &Text);
    QLabel *VersionLabel() const;

    // Shows the box centred over Owner (when given) and brings it to the
    // front; a box already shown is only raised and re-centred.
    void ShowOver(QWidget *Owner);

protected:
    void keyPressEvent(QKeyEvent *Event) override;
    void changeEvent(QEvent *Event) override;

private:
    void ApplyTextColor();
    void FormKeyDown(QKeyEvent *Event);

    std::unique_ptr<Ui::TAboutBox> ui;
    QPoint VersionPlace; // the Version label's place on the form
};
