// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// Which outputs of a run must not be created: creating one empties it, so an
// output that is one of the inputs (the same file, also through a link or
// another spelling, or a path that resolves to an input's path before that
// file exists) is refused, and so is an output that an earlier output of the
// run already claims (two inputs would share it; standard output that the
// shell pointed at another output or its partial file). "-" among the inputs is
// standard input, among the outputs standard output. Paths are looked up
// once, so long lists are checked in n log n.
class TOutputRefusal
{
public:
    TOutputRefusal(const std::vector<std::string> &Inputs, const std::vector<std::string> &Outputs);

    // True when output Index (of the Outputs given) must not be created.
    bool Refuses(std::size_t Index) const { return IsInput(Index) || IsTaken(Index); }
    // Output Index is one of the inputs.
    bool IsInput(std::size_t Index) const;
    // An earlier output of the list is the same file as output Index.
    bool IsTaken(std::size_t Index) const;

private:
    std::vector<std::string> Outputs;
    std::set<std::pair<dev_t, ino_t>> InputFiles; // inputs that exist
    std::set<std::filesystem::path> InputPaths; // resolved as far as they exist
    std::map<std::filesystem::path, std::size_t> FirstOutput; // resolved output -> first index
    // Regular files that exist at an output's name (or are standard output) -> first index.
    std::map<std::pair<dev_t, ino_t>, std::size_t> FirstOutputFile;
};
