#include "life/FileReport.h"

std::string TFileReport::Reason() const
{
    if (Status == TFileStatus::Done)
        return {};
    for (const TFileMessage &message : Messages)
        if (message.Severity == TSeverity::Error)
            return message.Text;
    for (const TFileMessage &message : Messages)
        if (message.Severity == TSeverity::Note)
            return message.Text;
    return {};
}

std::vector<std::string> TFileReport::Warnings() const
{
    std::vector<std::string> texts;
    for (const TFileMessage &message : Messages)
        if (message.Severity == TSeverity::Warning)
            texts.push_back(message.Text);
    return texts;
}

int RunExitStatus(const std::vector<TFileReport> &Reports)
{
    for (const TFileReport &report : Reports)
        if (report.Status == TFileStatus::Failed || report.Status == TFileStatus::Stopped)
            return 1;
    return 0;
}
