// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/QuoteName.h"
#include "life/LifeEvents.h"

#include <map>
#include <mutex>
#include <string>

// How a tool's console prints.
struct TConsoleOptions
{
    std::string Tool; // "cxdecode": every message starts with it
    bool Quiet = false; // errors only: no warnings, notes, details or summaries
    bool Verbose = false; // details too
    bool ShowProgress = false; // the status line (for a standard error that is a terminal)
    bool SummariesToStderr = false; // standard output carries audio
};

// The one writer of a tool's messages, shared by all decode threads, so that
// lines never interleave. Messages go to standard error in one shape,
// "TOOL: SUBJECT: error: TEXT" (warning, note), summaries to standard output;
// on a terminal, a status line at the bottom of standard error shows the
// run's files done and time left and the files in progress (each by its path
// from the folder the inputs share), cut to the terminal's width, and is
// redrawn below every line printed. Once a write to
// standard output fails (a closed pipe), summaries are dropped quietly: the
// files being decoded matter more than their summaries.
class TConsole final : public TLifeEvents
{
public:
    explicit TConsole(TConsoleOptions Options);
    ~TConsole() override;

    // An error of the tool's own, about Subject (may be empty).
    void Error(const std::string &Subject, const std::string &Text);
    void Summary(const std::string &Line);

    // The lives' events: errors, warnings and notes to standard error,
    // summaries as Summary; progress on the status line.
    void Message(const TFileMessage &Message) override;
    bool WantsProgress() const override { return FShowProgress; }
    // Whether a summary could not be written (a closed standard output).
    bool SummariesLost() const { return StdoutFailed; }
    void Progress(const TFileProgress &Progress) override;
    void ProgressDone(int Id) override;
    void RunProgress(const TRunProgress &Progress) override;
    // The run's closing line ("cxdecode: 12 decoded, ..."), unless quiet.
    void Closing(const std::string &Text);

private:
    // All with Lock held.
    void ClearStatus();
    void DrawStatus();

    // A line on standard error, with Lock held by the caller.
    void PrintError(const std::string &Line);

    std::mutex Lock;
    const TConsoleOptions Options;
    const bool FShowProgress;
    bool StatusShown = false;
    bool StdoutFailed = false;
    std::map<int, std::string> Active;
    std::string Run; // where the run stands; empty for a run of one file
};
