// SPDX-License-Identifier: GPL-3.0-or-later
#include "life/RunTracker.h"

#include "batch/BatchStatus.h"

#include <sys/stat.h>

#include <algorithm>

TRunTracker::TRunTracker(TLifeEvents &Inner, const std::vector<std::string> &Inputs)
    : Inner(Inner)
    , Common(CommonFolder(Inputs))
{
    for (const std::string &input : Inputs) {
        TFile file;
        file.Input = input;
        struct stat st
        {
        };
        // Only regular files get a size; standard input, pipes and paths stat cannot read have
        // none, so their frames are known only from their progress.
        if (input != "-" && ::stat(input.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            file.Bytes = uint64_t(st.st_size);
        Files.push_back(std::move(file));
    }
}

void TRunTracker::Progress(const TFileProgress &Progress)
{
    TFileProgress shown = Progress;
    // Inner gets the file's progress with its shortened name before the lock is taken.
    shown.Shown = ShownPath(Progress.Input, Common);
    Inner.Progress(shown);
    TRunProgress run;
    {
        std::lock_guard<std::mutex> guard(Lock);
        // The file's Id is used as its index in Files; an Id out of range has already reached
        // Inner, but no run progress follows it.
        if (Progress.Id < 0 || size_t(Progress.Id) >= Files.size())
            return;
        TFile &file = Files[size_t(Progress.Id)];
        // OpenedFrames keeps the file's own frame count for the frames-per-byte rate, while
        // TotalFrames is overwritten when the file ends.
        file.OpenedFrames = file.TotalFrames = Progress.TotalFrames;
        file.DoneFrames = Progress.DoneFrames;
        run = Where();
    }
    Inner.RunProgress(run);
}

void TRunTracker::Ended(const TFileReport &Report)
{
    TRunProgress run;
    {
        std::lock_guard<std::mutex> guard(Lock);
        for (TFile &file : Files) {
            // Reports are matched by input name to the first entry not yet ended, so an input
            // given twice ends its entries in turn.
            if (file.Ended || file.Input != Report.Input)
                continue;
            file.Ended = true;
            // What it did is all it will do.
            if (Report.Ran)
                file.DoneFrames = std::max(file.DoneFrames, Report.WrittenFrames);
            // An ended file's total is what it did, so a file that failed or stopped early adds no
            // frames still to come.
            file.TotalFrames = file.DoneFrames;
            break;
        }
        // FilesDone counts every report, even one that matches no entry.
        ++FilesDone;
        run = Where();
    }
    Inner.Ended(Report);
    // Run progress follows an end only while Inner wants progress.
    if (Inner.WantsProgress())
        Inner.RunProgress(run);
}

TRunProgress TRunTracker::Where() const
{
    TRunProgress run;
    run.FilesDone = FilesDone;
    run.FilesTotal = Files.size();
    // Frames per byte of the files whose frames are known.
    double knownFrames = 0.0, knownBytes = 0.0;
    // The rate comes only from files that are both measured and sized: 1,000,000 frames from
    // 4,000,000 bytes gives 0.25 frames per byte.
    for (const TFile &file : Files)
        if (file.OpenedFrames && file.Bytes) {
            knownFrames += double(*file.OpenedFrames);
            knownBytes += double(*file.Bytes);
        }
    TBatchProgress batch;
    batch.FilesDone = FilesDone;
    batch.FilesTotal = Files.size();
    batch.ElapsedSeconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
    bool known = true;
    for (const TFile &file : Files) {
        batch.FramesDone += file.DoneFrames;
        if (file.TotalFrames)
            batch.FramesTotal += *file.TotalFrames;
        else if (file.Bytes && knownBytes > 0.0)
            batch.FramesTotal += uint64_t(double(*file.Bytes) * knownFrames / knownBytes);
        else
            known = known && file.Ended;
    }
    // One file of unknown length sets the whole run's frame total to 0 before SecondsLeft is
    // asked.
    if (!known)
        batch.FramesTotal = 0;
    run.SecondsLeft = SecondsLeft(batch);
    return run;
}
