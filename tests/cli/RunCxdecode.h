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

} // namespace testkit
