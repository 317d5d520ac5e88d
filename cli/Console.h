#pragma once

#include "base/QuoteName.h"
#include "life/LifeEvents.h"

#include <map>
#include <mutex>
#include <string>

// The one writer of a tool's messages, shared by all decode threads, so that
// lines never interleave. Errors go to standard error, summaries to standard
// output; on a terminal, a status line at the bottom of standard error shows
// the files in progress and is redrawn below every line printed. Once a
// write to standard output fails (a closed pipe), summaries are dropped
// quietly: the files being decoded matter more than their summaries.
class TConsole final : public TLifeEvents
{
public:
    // Quiet: summaries are dropped. ShowProgress: draw the status line
    // (meant for a standard error that is a terminal). SummariesToStderr:
    // standard output carries audio. Prefix: put before every line on
    // standard error ("cxencode: ").
    TConsole(bool Quiet, bool ShowProgress, bool SummariesToStderr = false,
             std::string Prefix = {});
    ~TConsole() override;

    void Error(const std::string &Line);
    void Summary(const std::string &Line);

    // The lives' events: errors, warnings and notes to standard error,
    // summaries as Summary; progress on the status line.
    void Message(const TFileMessage &Message) override;
    bool WantsProgress() const override { return FShowProgress; }
    // Whether a summary could not be written (a closed standard output).
    bool SummariesLost() const { return StdoutFailed; }
    void Progress(const TFileProgress &Progress) override;
    void ProgressDone(int Id) override;

private:
    // All with Lock held.
    void ClearStatus();
    void DrawStatus();

    std::mutex Lock;
    const bool Quiet;
    const bool FShowProgress;
    const bool SummariesToStderr;
    const std::string Prefix;
    bool StatusShown = false;
    bool StdoutFailed = false;
    std::map<int, std::string> Active;
};
