#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TAboutBox;
}
class QLabel;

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

private:
    void FormKeyDown(QKeyEvent *Event);

    std::unique_ptr<Ui::TAboutBox> ui;
};
