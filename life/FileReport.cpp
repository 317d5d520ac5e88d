// SPDX-License-Identifier: GPL-3.0-or-later
#include "life/FileReport.h"

#include "base/QuoteName.h"

std::string ShownInput(const std::string &Path)
{
    // "-" is shown as standard input; any other path goes through QuoteName, so no input name
    // reaches a text unquoted.
    return Path == "-" ? std::string("standard input") : QuoteName(Path);
}

std::string ShownOutput(const std::string &Path)
{
    return Path == "-" ? std::string("standard output") : QuoteName(Path);
}

std::string TFileReport::AsReason(const TFileMessage &Message) const
{
    // A message with no subject, or about the input itself, reads as its bare text; one about an
    // output or another file keeps its shown name in front, then a colon and the text.
    if (Message.Subject.empty() || Message.Subject == ShownInput(Input))
        return Message.Text;
    return Message.Subject + ": " + Message.Text;
}

std::string TFileReport::Reason() const
{
    // A done file has no reason, even when errors were said along the way.
    if (Status == TFileStatus::Done)
        return {};
    for (const TFileMessage &message : Messages)
        if (message.Severity == TSeverity::Error)
            return AsReason(message);
    // With no error, the first note stands as the reason, as for a file that was skipped.
    for (const TFileMessage &message : Messages)
        if (message.Severity == TSeverity::Note)
            return AsReason(message);
    return {};
}

std::vector<std::string> TFileReport::Warnings() const
{
    std::vector<std::string> texts;
    for (const TFileMessage &message : Messages)
        if (message.Severity == TSeverity::Warning)
            texts.push_back(AsReason(message));
    return texts;
}

int RunExitStatus(const std::vector<TFileReport> &Reports)
{
    // One failed or stopped report gives status 1; a skipped file counts as success, and no
    // reports at all give 0.
    for (const TFileReport &report : Reports)
        if (report.Status == TFileStatus::Failed || report.Status == TFileStatus::Stopped)
            return 1;
    return 0;
}
