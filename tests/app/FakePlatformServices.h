// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PlatformServices.h"

#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

// Scripted desktop services: each dialog answer is taken from a queue (an
// empty optional is Cancel; an empty queue cancels too), and every request is
// recorded for the checks.
class TFakePlatformServices final : public TPlatformServices
{
public:
    // Each dialog kind has its own queue, and each call pops its front, so answers are used in the
    // order they were pushed.
    std::deque<std::optional<QString>> OpenAnswers;
    std::deque<std::optional<QString>> SaveAnswers;
    // Confirm with an empty queue answers false, the same as a refusal.
    std::deque<bool> ConfirmAnswers;
    // Every ShellOpen call returns this value, whatever its target.
    bool ShellResult = true;

    // Requests are logged before the answer is looked up, so a cancelled dialog is still counted.
    std::vector<TFileDialogSettings> OpenRequests;
    std::vector<TFileDialogSettings> SaveRequests;
    std::vector<std::pair<QString, QString>> ConfirmRequests; // caption, text
    std::vector<QUrl> ShellRequests;

    bool ExecuteOpenDialog(QWidget *, const TFileDialogSettings &Settings,
                           QString &FileName) override
    {
        OpenRequests.push_back(Settings);
        return Answer(OpenAnswers, FileName);
    }
    bool ExecuteSaveDialog(QWidget *, const TFileDialogSettings &Settings,
                           QString &FileName) override
    {
        SaveRequests.push_back(Settings);
        return Answer(SaveAnswers, FileName);
    }
    bool Confirm(QWidget *, const QString &Caption, const QString &Text) override
    {
        ConfirmRequests.emplace_back(Caption, Text);
        if (ConfirmAnswers.empty())
            return false;
        const bool answer = ConfirmAnswers.front();
        ConfirmAnswers.pop_front();
        return answer;
    }
    bool ShellOpen(QWidget *, const QUrl &Target) override
    {
        ShellRequests.push_back(Target);
        return ShellResult;
    }

private:
    // An empty queue or an empty optional returns false and leaves FileName untouched; only a
    // present string is written out.
    static bool Answer(std::deque<std::optional<QString>> &Answers, QString &FileName)
    {
        if (Answers.empty())
            return false;
        const std::optional<QString> answer = Answers.front();
        Answers.pop_front();
        if (!answer)
            return false;
        FileName = *answer;
        return true;
    }
};
