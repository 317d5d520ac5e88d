// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs one of our programs as a user runs it, in a folder of the test's.

#include "support/TempDir.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace testkit {

struct TProgramResult
{
    int Status = -1; // exit status; -1 when it did not exit normally
    int Signal = 0; // the signal that ended it, if one did
    std::string Out, Err;
};

// How a program is started beyond its arguments: its standard streams (by
// default Dir/.stdout and Dir/.stderr, standard input the test's own) and
// the limits of its process.
struct TLaunch
{
    std::string StdinPath; // opened as standard input when given
    int StdinFd = -1; // or this descriptor
    int StdoutFd = -1; // instead of Dir/.stdout
    std::optional<rlim_t> AddressSpace; // RLIMIT_AS
    std::optional<rlim_t> FileSize; // RLIMIT_FSIZE
    bool IgnoreFileSizeSignal = false; // SIGXFSZ ignored (kept across exec)
    std::optional<rlim_t> Descriptors; // RLIMIT_NOFILE
    std::vector<std::string> Env; // NAME=value added to the environment
    bool CloseStandard = false; // starts with descriptors 0, 1 and 2 closed
    bool StdoutReaderGone = false; // standard output is a pipe nobody reads
};

// Runs Program with Args in Dir; FileLimit caps the size of files it writes;
// StdinPath, when given, becomes its standard input.
TProgramResult RunProgram(const std::string &Program, const TTempDir &Dir,
                          const std::vector<std::string> &Args,
                          std::optional<rlim_t> FileLimit = std::nullopt,
                          const std::string &StdinPath = {});

// RunProgram in two halves, for a test that acts on the running program:
// starts it (its process id), then waits for its end.
pid_t StartProgram(const std::string &Program, const TTempDir &Dir,
                   const std::vector<std::string> &Args,
                   std::optional<rlim_t> FileLimit = std::nullopt,
                   const std::string &StdinPath = {});
// The same with every launch choice; SIGINT, SIGTERM and (unless ignored)
// SIGXFSZ start at their defaults, whatever the test runner set.
pid_t StartProgram(const std::string &Program, const TTempDir &Dir,
                   const std::vector<std::string> &Args, const TLaunch &Launch);
TProgramResult WaitProgram(const TTempDir &Dir, pid_t Pid);

} // namespace testkit
