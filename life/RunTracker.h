// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "life/LifeEvents.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The events of a run's files, passed on to Inner with where the run stands:
// each file's progress shown by its path from the folder all inputs share,
// and after it the run's progress (files done of all, and the time left at
// the speed so far). A file not opened yet counts with the frames its size
// promises at the run's frames per byte so far; without a size (standard
// input) the time left is not known. Ids are the inputs' indices.
class TRunTracker final : public TLifeEvents
{
public:
    TRunTracker(TLifeEvents &Inner, const std::vector<std::string> &Inputs);

    void Message(const TFileMessage &Message) override { Inner.Message(Message); }
    bool WantsProgress() const override { return Inner.WantsProgress(); }
    void Progress(const TFileProgress &Progress) override;
    void ProgressDone(int Id) override { Inner.ProgressDone(Id); }
    void RunProgress(const TRunProgress &Progress) override { Inner.RunProgress(Progress); }
    void Ended(const TFileReport &Report) override;

private:
    struct TFile
    {
        std::string Input;
        std::optional<uint64_t> Bytes; // the input's size; none: standard input
        std::optional<uint64_t> OpenedFrames; // what its source held when opened
        std::optional<uint64_t> TotalFrames; // the frames it will do; once ended, what it did
        uint64_t DoneFrames = 0;
        bool Ended = false;
    };

    // With Lock held.
    TRunProgress Where() const;

    TLifeEvents &Inner;
    const std::string Common; // the folder all inputs share
    const std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
    mutable std::mutex Lock;
    std::vector<TFile> Files;
    size_t FilesDone = 0;
};
