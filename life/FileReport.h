// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/cxmode.h"
#include "decode/DecodeJob.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How one file's life ended: the exit status, the summary and a run log read
// it, so every ability reports in this one form.
enum class TFileStatus {
    Done, // every output complete under its name
    Skipped, // nothing done: its output exists, or another run holds it
    Failed, // refused, or the work or an output failed
    Stopped, // a stop signal ended it, or it was never started
};

enum class TSeverity {
    Error,
    Warning, // the file is what was asked for, but not a faithful result
    Note, // a choice the user should hear about
    Detail, // what a user who asks for detail (--verbose) hears of a file
    Summary, // what was done (standard output, unless that carries audio)
};

// One message of a life. Every front gives it one shape from these parts
// ("cxdecode: SUBJECT: error: TEXT"); a summary is a whole line of its own.
struct TFileMessage
{
    TSeverity Severity = TSeverity::Error;
    // What it is about, as texts name it (ShownInput, ShownOutput): the input
    // mostly, an output, or another file; empty for the run as a whole and
    // for a summary.
    std::string Subject;
    std::string Text; // names in it quoted
};

// How texts name an input ("-": "standard input") and an output ("-":
// "standard output"): quoted, so that no name can reach a terminal raw.
std::string ShownInput(const std::string &Path);
std::string ShownOutput(const std::string &Path);

struct TFileReport
{
    std::string Input; // as the user named it ("-": standard input)
    std::string Output; // the main output as named; empty when none was planned
    TFileStatus Status = TFileStatus::Failed;
    std::vector<TFileMessage> Messages; // in the order they were given

    // What the work did, once it ran.
    bool Ran = false;
    TCXMode Mode = TCXMode::CX20;
    double LevelDb = 0.0;
    uint32_t SampleRateHz = 0;
    uint64_t WrittenFrames = 0;
    std::optional<uint64_t> StretchFirstFrame; // a stretch's first written frame
    TDecodeJob::TJobReport Job;
    std::vector<std::string> KeptPartials; // partial files left behind, as named
    // A capture's CX segments, one line each, to the frame, and all in one
    // line as the summary shows them; empty otherwise.
    std::vector<std::string> CxSegments;
    std::string CxText;
    std::optional<double> Seconds; // from the life's start to its end; none: never started

    // The first error's text: why a file failed or was skipped; empty for one
    // done. A text about another file than the input starts with its name.
    std::string Reason() const;
    // The texts of the warnings given, as Reason gives them.
    std::vector<std::string> Warnings() const;
    // Message's text as a reason: with its subject when that is not the input.
    std::string AsReason(const TFileMessage &Message) const;
};

// The exit status of a run of these files: 0 when none failed or was
// stopped, 1 otherwise (a stop signal's own status is the front's to give).
int RunExitStatus(const std::vector<TFileReport> &Reports);
