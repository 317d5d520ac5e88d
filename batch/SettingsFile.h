// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/cxmode.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Settings per input (--settings FILE): the mode and reference level of each
// capture, one line each, in the form `cxdecode --calibrate --settings-line`
// prints (FormatSettingsLine below is that form's one writer):
//
//     # disc 1, calibrated against the CD release
//     disc1/side1.wav, cx20, -8.5
//     "disc2/side A, take 2.flac", cx20, -11.2   # a name with a comma
//
// - INPUT is a path. A relative one is taken from the folder the settings
//   file is in (from the current folder when the settings come from a pipe).
//   It is in double quotes ("" for a quote, line breaks allowed) when it
//   holds a comma, a quote or a line break, starts with '#' or has spaces at
//   either end; otherwise as it is.
// - MODE is cx20 or cx15; LEVEL a number of dB on the reference level's range
//   and grid (cx/ReferenceLevel.h): "-8.5", "-10", never "-8.55".
// - Spaces around fields are ignored; blank lines, lines starting with '#',
//   and a '#' after the level to the line's end are comments. A byte order
//   mark and CR LF line ends are taken.
// A line names an input when both are the same file (device and inode), or,
// where either does not exist, when both paths are the same once made
// absolute and "." , ".." and repeated slashes are resolved by their
// spelling. Two lines naming one input are an error; an input no line names
// uses the command's --mode and --level.

struct TSettingsLine
{
    int LineNumber = 0; // where the line starts, from 1
    std::string Input; // as written
    std::string Path; // Input from the current folder
    TCXMode Mode = TCXMode::CX20;
    double LevelDb = 0.0;
};

// A mistake in the settings, or a line of them that names no input: where
// ("s.txt:3", quoted; the file's name alone when it cannot be read) and what.
struct TSettingsProblem
{
    std::string Where;
    std::string What;

    // "WHERE: WHAT".
    std::string Text() const { return Where + ": " + What; }
};

struct TSettingsMatch
{
    // For each input, the index of its line in Lines(); nullopt when none.
    std::vector<std::optional<size_t>> LineOf;
    // One for each line that names no input of the run.
    std::vector<TSettingsProblem> Unused;
};

class TSettingsFile
{
public:
    // Reads and checks the settings file at Path. False, with the problem
    // (naming the line), when it cannot be read or a line is wrong.
    bool Read(const std::string &Path, TSettingsProblem &Problem);

    // The same from Text: Name stands for the file in texts, Folder is the
    // one relative inputs are taken from (empty: the current folder).
    bool Parse(const std::string &Text, const std::string &Name, const std::string &Folder,
               TSettingsProblem &Problem);

    const std::vector<TSettingsLine> &Lines() const { return FLines; }

    // Which line names each of Inputs (paths as the run opens them).
    TSettingsMatch Match(const std::vector<std::string> &Inputs) const;

private:
    std::string Name;
    std::vector<TSettingsLine> FLines;
};

// The line for Input, with its newline: Input quoted where needed, the mode's
// name, and the level on the grid with one decimal.
std::string FormatSettingsLine(const std::string &Input, TCXMode Mode, double LevelDb);

// Path made absolute from the current folder and resolved by its spelling:
// ".", empty components and ".." (never above the root) taken out.
std::string NormalisedPath(const std::string &Path);
