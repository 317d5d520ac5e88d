#pragma once

#include "base/QuoteName.h"

#include <map>
#include <mutex>
#include <string>

// The one writer of cxdecode's output, shared by all decode threads, so that
// lines never interleave. Errors go to standard error, summaries to standard
// output; on a terminal, a status line at the bottom of standard error shows
// the files in progress and is redrawn below every line printed. Once a
// write to standard output fails (a closed pipe), summaries are dropped
// quietly: the files being decoded matter more than their summaries.
class TConsole
{
public:
    // Quiet: summaries are dropped. ShowProgress: draw the status line
    // (meant for a standard error that is a terminal). SummariesToStderr:
    // standard output carries audio.
    TConsole(bool Quiet, bool ShowProgress, bool SummariesToStderr = false);
    ~TConsole();
    TConsole(const TConsole &) = delete;
    TConsole &operator=(const TConsole &) = delete;

    void Error(const std::string &Line);
    void Summary(const std::string &Line);

    bool ShowsProgress() const { return FShowProgress; }
    // Sets the progress text of file Id (any key unique per file).
    void Progress(int Id, const std::string &Text);
    // Removes file Id from the status line.
    void ProgressDone(int Id);

private:
    // All with Lock held.
    void ClearStatus();
    void DrawStatus();

    std::mutex Lock;
    const bool Quiet;
    const bool FShowProgress;
    const bool SummariesToStderr;
    bool StatusShown = false;
    bool StdoutFailed = false;
    std::map<int, std::string> Active;
};
