#pragma once

#include "app/PlatformServices.h"

#include <QPointer>

class QMessageBox;

// The desktop services of the real program: QFileDialog, QMessageBox and
// QDesktopServices. Every call but ShowOpenFailed is modal; all run on the UI
// thread.
class TQtPlatformServices : public TPlatformServices
{
public:
    bool ExecuteOpenDialog(QWidget *Owner, const TFileDialogSettings &Settings,
                           QString &FileName) override;
    bool ExecuteSaveDialog(QWidget *Owner, const TFileDialogSettings &Settings,
                           QString &FileName) override;
    bool Confirm(QWidget *Owner, const QString &Caption, const QString &Text) override;
    bool ShellOpen(QWidget *Owner, const QUrl &Target) override;
    // One note at a time: while it is open, a new call puts its text there
    // and brings it to the front.
    void ShowOpenFailed(QWidget *Owner, const QString &Text, const QString &Location) override;

private:
    QPointer<QMessageBox> OpenFailedNote; // deletes itself when closed
};
