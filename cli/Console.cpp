// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Console.h"

#include "base/DisplayWidth.h"
#include "base/NumberText.h"
#include "batch/BatchStatus.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Builds the severity word of a message line. Note, Detail and Summary all give "note"; a Summary
// never gets here, because Message hands it to Summary first.
const char *SeverityWord(TSeverity Severity)
{
    switch (Severity) {
    case TSeverity::Error:
        return "error";
    case TSeverity::Warning:
        return "warning";
    case TSeverity::Note:
    case TSeverity::Detail:
    case TSeverity::Summary:
        break;
    }
    return "note";
}

} // namespace

// The status line is decided once, here. Quiet turns it off even when ShowProgress asks for it, so
// Progress, ProgressDone and RunProgress become no-ops.
TConsole::TConsole(TConsoleOptions Options)
    : Options(std::move(Options))
    , FShowProgress(this->Options.ShowProgress && !this->Options.Quiet)
{ }

// Erases a status line left on the terminal, so whatever prints after the tool starts on a clean
// line.
TConsole::~TConsole()
{
    std::lock_guard<std::mutex> guard(Lock);
    ClearStatus();
}

void TConsole::ClearStatus()
{
    if (!StatusShown)
        return;
    // A carriage return, then erase to the end of the line: this removes the status line without
    // printing a newline.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    StatusShown = false;
}

void TConsole::DrawStatus()
{
    if (!FShowProgress || Active.empty())
        return;
    std::string line = Run;
    for (const auto &entry : Active) {
        if (!line.empty())
            line += "  |  ";
        line += entry.second;
    }
    // A wrapped line could not be redrawn in place; a cut inside a character
    // would leave the terminal a broken one.
    winsize size {};
    // Keeps one column free, so the cursor never wraps. With 80 columns the line is cut to 79.
    // When standard error is no terminal the ioctl fails and the line stays whole.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        line = std::string(CutToWidth(line, size.ws_col - 1u));
    std::fputs("\r\033[K", stderr);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    StatusShown = true;
}

void TConsole::PrintError(const std::string &Line)
{
    ClearStatus();
    // Flushes standard output first, so summaries already printed come before this line when both
    // streams share a terminal. This is skipped once standard output has failed, or when summaries
    // already go to standard error.
    if (!StdoutFailed && !Options.SummariesToStderr)
        std::fflush(stdout);
    std::fprintf(stderr, "%s\n", Line.c_str());
    std::fflush(stderr);
    DrawStatus();
}

void TConsole::Error(const std::string &Subject, const std::string &Text)
{
    Message({TSeverity::Error, Subject, Text});
}

void TConsole::Summary(const std::string &Line)
{
    if (Options.Quiet)
        return;
    std::lock_guard<std::mutex> guard(Lock);
    if (StdoutFailed)
        return;
    ClearStatus();
    std::FILE *to = Options.SummariesToStderr ? stderr : stdout;
    // Only a failure on standard output sets StdoutFailed. After that, every later summary is
    // dropped, while errors still go to standard error.
    if ((std::fprintf(to, "%s\n", Line.c_str()) < 0 || std::fflush(to) != 0) && to == stdout)
        StdoutFailed = true;
    DrawStatus();
}

void TConsole::Message(const TFileMessage &Message)
{
    if (Message.Severity == TSeverity::Summary) {
        Summary(Message.Text);
        return;
    }
    // In quiet mode only errors pass, and details need Verbose. The line is built before Lock is
    // taken, so the text is formatted outside the lock.
    if ((Options.Quiet && Message.Severity != TSeverity::Error)
        || (Message.Severity == TSeverity::Detail && !Options.Verbose))
        return;
    std::string line = Options.Tool + ": ";
    if (!Message.Subject.empty())
        line += Message.Subject + ": ";
    line += SeverityWord(Message.Severity) + std::string(": ") + Message.Text;
    std::lock_guard<std::mutex> guard(Lock);
    PrintError(line);
}

void TConsole::Progress(const TFileProgress &Progress)
{
    if (!FShowProgress)
        return;
    // Uses the shown path if there is one, else the input, and a "-" input reads as "stdin". A
    // step text takes the place of the percentage: 441000 of 1764000 frames gives " 25%".
    const std::string &shown = Progress.Shown.empty() ? Progress.Input : Progress.Shown;
    std::string text = shown == "-" ? std::string("stdin") : QuoteName(shown);
    if (!Progress.Step.empty())
        text += ": " + Progress.Step;
    else if (Progress.TotalFrames)
        text += NumberText(" %3.0f%%", 100.0 * double(Progress.DoneFrames) / *Progress.TotalFrames);
    // The speed as a multiple of real time: 441000 frames at 44100 Hz, done in 2 s, gives " 5x".
    if (Progress.ElapsedSeconds > 0.0 && Progress.SampleRateHz > 0)
        text += NumberText(" %.0fx",
                           double(Progress.DoneFrames) / Progress.SampleRateHz
                                   / Progress.ElapsedSeconds);
    std::lock_guard<std::mutex> guard(Lock);
    // Each file has one entry, keyed by Id, which its next report replaces. The map draws the
    // entries in ascending Id order.
    Active[Progress.Id] = text;
    DrawStatus();
}

void TConsole::RunProgress(const TRunProgress &Progress)
{
    // A run of fewer than two files never sets Run, so its status line holds only the file itself.
    if (!FShowProgress || Progress.FilesTotal < 2)
        return;
    std::string text = std::to_string(Progress.FilesDone) + " of "
            + std::to_string(Progress.FilesTotal) + " done";
    if (Progress.SecondsLeft)
        text += ", " + ClockText(*Progress.SecondsLeft) + " left";
    std::lock_guard<std::mutex> guard(Lock);
    Run = text;
    // Clears first, because DrawStatus returns without erasing anything when no file is active.
    ClearStatus();
    DrawStatus();
}

void TConsole::Closing(const std::string &Text)
{
    if (Options.Quiet)
        return;
    std::lock_guard<std::mutex> guard(Lock);
    PrintError(Options.Tool + ": " + Text);
}

void TConsole::ProgressDone(int Id)
{
    if (!FShowProgress)
        return;
    std::lock_guard<std::mutex> guard(Lock);
    // Once the last file is removed, Active is empty and the line is erased and not redrawn.
    Active.erase(Id);
    ClearStatus();
    DrawStatus();
}
