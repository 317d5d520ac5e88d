// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QUrl;
class QWidget;

// Settings of a file dialog, kept by the window as plain data.
struct TFileDialogSettings
{
    QString Title;
    // Qt name filters, e.g. "WAV sound files (*.wav)"; only the text before
    // the pattern is shown.
    QStringList Filters;
    // Added to a typed name that has no extension ("wav", without the dot).
    QString DefaultExt;
    // Proposed file name; a relative name is taken in the current folder.
    QString FileName;
};

// What the window needs from the desktop: the file dialogs, the overwrite
// question and the shell's "open". The program uses the Qt implementation;
// tests put a scripted one in its place.
class TPlatformServices
{
public:
    virtual ~TPlatformServices();

    // Shows an open dialog. True and the chosen path in FileName, or false
    // when the user cancels.
    virtual bool ExecuteOpenDialog(QWidget *Owner, const TFileDialogSettings &Settings,
                                   QString &FileName)
            = 0;
    // Same for the save dialog, which never asks about overwriting itself.
    virtual bool ExecuteSaveDialog(QWidget *Owner, const TFileDialogSettings &Settings,
                                   QString &FileName)
            = 0;
    // A question box with OK and Cancel; true only for OK.
    virtual bool Confirm(QWidget *Owner, const QString &Caption, const QString &Text) = 0;
    // Hands Target to the system's handler; true when the system accepted it.
    virtual bool ShellOpen(QWidget *Owner, const QUrl &Target) = 0;
};
