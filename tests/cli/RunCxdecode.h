// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// cxdecode run as a child process, as a user runs it.

#include "support/RunProgram.h"

#include <sstream>
#include <string>
#include <vector>

namespace testkit {

using TResult = TProgramResult;

// Runs cxdecode in Dir with Args; FileLimit caps the size of files it writes.
// StdinPath, when given, becomes its standard input.
inline TResult RunCxdecode(const TTempDir &Dir, const std::vector<std::string> &Args,
                           std::optional<rlim_t> FileLimit = std::nullopt,
                           const std::string &StdinPath = {})
{
    return RunProgram(CXDECODE_PATH, Dir, Args, FileLimit, StdinPath);
}

inline pid_t StartCxdecode(const TTempDir &Dir, const std::vector<std::string> &Args,
                           std::optional<rlim_t> FileLimit = std::nullopt)
{
    return StartProgram(CXDECODE_PATH, Dir, Args, FileLimit);
}

inline TResult WaitCxdecode(const TTempDir &Dir, pid_t Pid)
{
    return WaitProgram(Dir, Pid);
}

inline std::vector<std::string> Lines(const std::string &Text)
{
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline bool HasLine(const std::string &Text, const std::string &Line)
{
    for (const std::string &l : Lines(Text))
        if (l == Line)
            return true;
    return false;
}

// A run of many files closes with "cxdecode: N decoded, ... in M:SS" on
// standard error: that line without its time, or "" when Err has none.
inline std::string ClosingLine(const std::string &Err)
{
    const std::vector<std::string> lines = Lines(Err);
    if (lines.empty() || lines.back().find(" decoded, ") == std::string::npos)
        return "";
    const std::string &last = lines.back();
    return last.substr(0, last.rfind(" in "));
}

// Err without the closing line.
inline std::string WithoutClosing(const std::string &Err)
{
    if (ClosingLine(Err).empty())
        return Err;
    const size_t end = Err.rfind('\n', Err.size() - 2);
    return end == std::string::npos ? "" : Err.substr(0, end + 1);
}

} // namespace testkit
