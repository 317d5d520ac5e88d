// SPDX-License-Identifier: GPL-3.0-or-later
#include "life/RunLogEvents.h"

TRunLogRow LogRowOf(const TFileReport &Report)
{
    TRunLogRow row;
    row.Input = Report.Input;
    row.Output = Report.Output;
    // Each file status maps one to one onto a log status; Done is logged as Decoded.
    switch (Report.Status) {
    case TFileStatus::Done:
        row.Status = TRunStatus::Decoded;
        break;
    case TFileStatus::Skipped:
        row.Status = TRunStatus::Skipped;
        break;
    case TFileStatus::Failed:
        row.Status = TRunStatus::Failed;
        break;
    case TFileStatus::Stopped:
        row.Status = TRunStatus::Stopped;
        break;
    }
    row.Reason = Report.Reason();
    row.Seconds = Report.Seconds;
    // Mode, level, CX text, frames and sample counts are filled in only when the work ran, so a
    // refused or skipped file leaves them at the row's defaults.
    if (Report.Ran) {
        row.Mode = Report.Mode;
        row.LevelDb = Report.LevelDb;
        row.Cx = Report.CxText;
        row.Frames = Report.WrittenFrames;
        row.ClippedSamples = Report.Job.ClippedSamples;
        row.NonFiniteSamples = Report.Job.NonFiniteSamples;
    }
    row.Warnings = Report.Warnings();
    return row;
}

TRunLogEvents::TRunLogEvents(TLifeEvents &Inner, TRunLog &Log, std::string LogPath)
    : Inner(Inner)
    , Log(Log)
    , LogPath(std::move(LogPath))
{ }

void TRunLogEvents::Ended(const TFileReport &Report)
{
    std::string error;
    // After the first failure the log says no more: a full disk stays full.
    if (!FFailed.load() && !Log.Append(LogRowOf(Report), error) && !FFailed.exchange(true))
        Inner.Message({TSeverity::Error, ShownOutput(LogPath), error});
    // Inner hears of the end whether or not the row was written.
    Inner.Ended(Report);
}
