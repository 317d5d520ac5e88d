// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "open/OutputRefusal.h"

#include <cstddef>
#include <string>
#include <vector>

// The one rule for every file the tools write (decoded output, trace, plot,
// cxencode's output and its clean file):
// - a regular file is written under its partial name and renamed when
//   complete; never over an existing file without --force, never through a
//   symbolic link (a link at the name is neither written through nor
//   replaced);
// - a character device or a FIFO at the name (/dev/null, a named pipe), also
//   behind a link, is written into as it is: never created, emptied,
//   replaced or renamed;
// - "-" is standard output;
// - never one of the inputs (also standard output appended to an input),
//   never another output of the same run or its partial name;
// all checked before any work starts. The window keeps its own rule (its
// overwrite question creates the file at once).

enum class TTargetKind {
    File, // a regular file, or none yet
    Device, // a character device or a FIFO
    StandardOutput,
};

// Where an output's bytes go.
struct TOutputTarget
{
    std::string Name; // as the user gave it
    TTargetKind Kind = TTargetKind::File;
    // File: the partial name beside Name; Device: Name; standard output: empty.
    std::string WritePath;
    // File: a regular file was at Name when it was checked (refused unless
    // the rule forces, or a caller takes it as a file done before).
    bool Exists = false;

    // Only a regular file can be seeked back to patch a head.
    bool Seekable() const { return Kind == TTargetKind::File; }
};

// Why an output may not be written, without the name it is about (a message
// names it in a place of its own): About is the output's name, or its partial
// name, as given ("-": standard output). Empty Text: it may be written.
struct TOutputRefusalText
{
    std::string About;
    std::string Text;

    bool Refused() const { return !Text.empty(); }
};

class TOutputRule
{
public:
    // Inputs: every file the run reads ("-": standard input); Outputs: every
    // file it writes ("-": standard output). Force: an existing regular file
    // at an output's name may be replaced.
    TOutputRule(const std::vector<std::string> &Inputs, std::vector<std::string> Outputs,
                bool Force);

    // Nothing refused when output Index may be written, with its target in
    // Target; otherwise the refusal in the user's words. Safe to call from
    // several threads at once.
    TOutputRefusalText Check(std::size_t Index, TOutputTarget &Target) const;

    bool Force() const { return FForce; }

private:
    std::vector<std::string> Names;
    bool FForce;
    TOutputRefusal Refusal; // over Names and then their partial names
};
