// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "batch/RunLog.h"
#include "life/LifeEvents.h"

#include <atomic>
#include <string>

// The run log's row of a file's report: its status, the first error as the
// reason, what the work did once it ran, the warnings.
TRunLogRow LogRowOf(const TFileReport &Report);

// --log: a row of the run log for each file as its life ends (also for files
// a stop left unstarted), so that a run stopped at any moment leaves rows
// that match the outputs that exist; every other event goes on to Inner (the
// console). A row that cannot be written is said once, as an error about the
// log, and the run fails.
class TRunLogEvents final : public TLifeEvents
{
public:
    // Log: open; LogPath: as the user named it, for the texts.
    TRunLogEvents(TLifeEvents &Inner, TRunLog &Log, std::string LogPath);

    void Message(const TFileMessage &Message) override { Inner.Message(Message); }
    bool WantsProgress() const override { return Inner.WantsProgress(); }
    void Progress(const TFileProgress &Progress) override { Inner.Progress(Progress); }
    void ProgressDone(int Id) override { Inner.ProgressDone(Id); }
    void RunProgress(const TRunProgress &Progress) override { Inner.RunProgress(Progress); }
    void Ended(const TFileReport &Report) override;

    // Whether a row could not be written.
    bool Failed() const { return FFailed.load(); }

private:
    TLifeEvents &Inner;
    TRunLog &Log;
    const std::string LogPath;
    std::atomic<bool> FFailed {false};
};
