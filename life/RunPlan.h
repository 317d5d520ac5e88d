// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/cxmode.h"
#include "life/DecodeRun.h"
#include "life/FileReport.h"

#include <optional>
#include <string>
#include <vector>

// What a decode run is asked to read and where its outputs go, as a front
// gives it.
struct TRunRequest
{
    std::vector<std::string> Paths; // files and folders as given ("-": standard input)
    bool Recursive = false; // the folders' folders too
    // Outputs under this folder at their inputs' paths below the folder given
    // (a file given alone: its name); empty: beside their inputs.
    std::string OutputDir;
    std::string Output; // the one input's output (-o); empty: named by the rules above
    std::string Suffix = "_dec"; // of the outputs' names
    std::string Trace; // beside the one input; empty: none
    std::vector<std::string> AlsoRead; // a pair's right side
    // Files given by name that the tools wrote are left out too, as a
    // folder's are (a run again over its own outputs: --skip-existing *.wav).
    bool SkipOwnNamedFiles = false;
    std::string SettingsPath; // mode and level per input (--settings); empty: none
};

// The mode and level a settings line gives one input.
struct TInputSettings
{
    TCXMode Mode = TCXMode::CX20;
    double LevelDb = 0.0;
    std::string Where; // the line, as texts name it ("s.txt:3")
};

// A run planned before any file of it is opened: its inputs (folders walked
// in a stable order, taking sound files by content and never the tools' own
// files or the output folder), each one's output under the one output rule,
// and the settings of each.
struct TRunPlan
{
    TRunFiles Files;
    std::vector<std::optional<TInputSettings>> Settings; // one per input; none: the command's
    // What the plan has to say, in order: each file a walk left out and why,
    // once; the tools' own files left out, in one note; folders that could
    // not be read; settings lines that name no input.
    std::vector<TFileMessage> Messages;
    bool Failed = false; // an error among Messages: the run fails, though its files run
    bool Batch = false; // more than one input, or inputs found in a folder
    // Nothing can run: the settings cannot be read, the output folder cannot
    // be made (it is made here, so that a log can go into it).
    bool Refused = false;
};

TRunPlan PlanRun(const TRunRequest &Request);
