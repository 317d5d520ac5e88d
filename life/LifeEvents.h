// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "life/FileReport.h"

#include <cstdint>
#include <optional>
#include <string>

// Where a file in progress stands, for a status line.
struct TFileProgress
{
    int Id = 0; // unique among the files running at once
    std::string Input; // as the user named it
    // Input as a status line shows it: from the folder all the run's inputs
    // share (batch/BatchStatus.h); Input when none is shared.
    std::string Shown;
    uint64_t DoneFrames = 0;
    std::optional<uint64_t> TotalFrames; // unknown for a pipe
    uint32_t SampleRateHz = 0;
    double ElapsedSeconds = 0.0;
    std::string Step; // a work without frames to count says its step ("aligning")
};

// Where a run of many files stands, for a status line.
struct TRunProgress
{
    size_t FilesDone = 0; // ended, whatever their end
    size_t FilesTotal = 0;
    std::optional<double> SecondsLeft; // at the speed so far; none while not known
};

// What a front hears of the lives it runs, as they happen: it prints
// messages and progress, and may keep the reports (a run log). Called from
// the files' threads at once: an implementation locks what it shares.
class TLifeEvents
{
public:
    TLifeEvents() = default;
    virtual ~TLifeEvents() = default;
    TLifeEvents(const TLifeEvents &) = delete;
    TLifeEvents &operator=(const TLifeEvents &) = delete;

    virtual void Message(const TFileMessage &Message) = 0;
    // Whether Progress is wanted at all (so that nothing is measured for nobody).
    virtual bool WantsProgress() const { return false; }
    virtual void Progress(const TFileProgress &) { }
    virtual void ProgressDone(int /*Id*/) { }
    // After a file's progress or end, while WantsProgress.
    virtual void RunProgress(const TRunProgress &) { }
    // Once per file, when its life has ended.
    virtual void Ended(const TFileReport &) { }
};
