// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The pieces of a batch's status line: how far the run is, the time left,
// and each running file's path shown from the folder all inputs share.

struct TBatchProgress
{
    size_t FilesDone = 0; // ended, whatever their end
    size_t FilesTotal = 0;
    uint64_t FramesDone = 0; // of all files, the running ones' frames so far included
    uint64_t FramesTotal = 0; // of all files; 0 when not known (an input from a pipe)
    double ElapsedSeconds = 0.0; // since the run started
};

// The run's time left at the speed so far: the frames to go at the frames
// done per second. None before MinEstimateSeconds have passed or a frame is
// done, or when FramesTotal is not known.
std::optional<double> SecondsLeft(const TBatchProgress &Progress);

inline constexpr double MinEstimateSeconds = 2.0;

// Seconds, rounded up to whole seconds, as m:ss below an hour ("0:07",
// "59:59") and h:mm:ss from there ("1:00:00").
std::string ClockText(double Seconds);

// "3 of 12 done", and ", 1:05 left" once the time left is known.
std::string BatchProgressText(const TBatchProgress &Progress);

// The deepest folder that holds all Paths, by their spelling ("." components
// and repeated slashes aside; ".." is a name like any other): "cap" for
// cap/disc1/side1.wav and cap/disc2/side1.wav. Empty when they share none
// (relative paths in different folders of the current one, or absolute and
// relative paths mixed); "/" for absolute paths that share only the root.
std::string CommonFolder(const std::vector<std::string> &Paths);

// Path as it is shown under Folder (a CommonFolder answer): the rest of it
// after Folder ("disc1/side1.wav"), or Path as it is when it does not lie
// there or Folder is empty.
std::string ShownPath(const std::string &Path, const std::string &Folder);
