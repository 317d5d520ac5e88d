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
    std::string Out, Err;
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
TProgramResult WaitProgram(const TTempDir &Dir, pid_t Pid);

} // namespace testkit
