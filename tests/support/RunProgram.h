#pragma once

// Runs one of our programs as a user runs it, in a folder of the test's.

#include "support/TempDir.h"

#include <sys/resource.h>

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

} // namespace testkit
