// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QtPlatformServices.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace {

// Open mode accepts only an existing file, while save mode accepts any name. On cancel, or when
// nothing was chosen, the result is false and FileName is left as it was; otherwise FileName
// receives the first selected path.
bool ExecuteFileDialog(QWidget *Owner, const TFileDialogSettings &Settings,
                       QFileDialog::AcceptMode Mode, QString &FileName)
{
    QFileDialog dialog(Owner, Settings.Title);
    dialog.setAcceptMode(Mode);
    dialog.setFileMode(Mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    // Show the filters by their own texts; the overwrite question is the window's.
    dialog.setOptions(QFileDialog::HideNameFilterDetails | QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(Settings.Filters);
    // In save mode Qt appends DefaultExt to a typed name that has no suffix.
    dialog.setDefaultSuffix(Settings.DefaultExt);
    // An empty name leaves the dialog at its own starting place.
    if (!Settings.FileName.isEmpty())
        dialog.selectFile(Settings.FileName);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    FileName = chosen.first();
    return true;
}

} // namespace

bool TQtPlatformServices::ExecuteOpenDialog(QWidget *Owner, const TFileDialogSettings &Settings,
                                            QString &FileName)
{
    return ExecuteFileDialog(Owner, Settings, QFileDialog::AcceptOpen, FileName);
}

bool TQtPlatformServices::ExecuteSaveDialog(QWidget *Owner, const TFileDialogSettings &Settings,
                                            QString &FileName)
{
    return ExecuteFileDialog(Owner, Settings, QFileDialog::AcceptSave, FileName);
}

bool TQtPlatformServices::Confirm(QWidget *Owner, const QString &Caption, const QString &Text)
{
    // Ok is the default button, so Enter confirms. The result is true only when Ok ends the box;
    // Cancel or any other ending gives false.
    QMessageBox box(QMessageBox::Question, Caption, Text, QMessageBox::Ok | QMessageBox::Cancel,
                    Owner);
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

bool TQtPlatformServices::ShellOpen(QWidget *, const QUrl &Target)
{
    // Target goes to the desktop's handler for its scheme; the result says whether that handler
    // could be started.
    return QDesktopServices::openUrl(Target);
}
