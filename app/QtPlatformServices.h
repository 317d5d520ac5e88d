// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PlatformServices.h"

// The desktop services of the real program: QFileDialog, QMessageBox and
// QDesktopServices. The dialogs are modal; all run on the UI thread.
class TQtPlatformServices : public TPlatformServices
{
public:
    bool ExecuteOpenDialog(QWidget *Owner, const TFileDialogSettings &Settings,
                           QString &FileName) override;
    bool ExecuteSaveDialog(QWidget *Owner, const TFileDialogSettings &Settings,
                           QString &FileName) override;
    bool Confirm(QWidget *Owner, const QString &Caption, const QString &Text) override;
    bool ShellOpen(QWidget *Owner, const QUrl &Target) override;
};
