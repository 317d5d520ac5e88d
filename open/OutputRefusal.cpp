// SPDX-License-Identifier: GPL-3.0-or-later
#include "open/OutputRefusal.h"

#include <optional>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::string &Path, int StandardFd)
{
    struct stat st
    {
    };
    const int result = Path == "-" ? fstat(StandardFd, &st) : stat(Path.c_str(), &st);
    // A terminal or pipe on standard input and output is no file to protect.
    if (result != 0 || (Path == "-" && !S_ISREG(st.st_mode)))
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

// The file at Path (or on StandardFd for "-") when it is a regular one.
std::optional<std::pair<dev_t, ino_t>> RegularFileIdentity(const std::string &Path, int StandardFd)
{
    struct stat st
    {
    };
    const int result = Path == "-" ? fstat(StandardFd, &st) : stat(Path.c_str(), &st);
    if (result != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

// The path resolved as far as it exists, so that a file that does not exist
// yet is still recognised under another spelling; empty when it cannot be
// (also for "-", which names no path).
std::filesystem::path Resolved(const std::string &Path)
{
    if (Path == "-")
        return {};
    std::error_code error;
    // Absolute first: a relative path none of whose parts exist comes back unresolved.
    const std::filesystem::path absolute = std::filesystem::absolute(Path, error);
    if (error)
        return {};
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    return error ? std::filesystem::path() : resolved.lexically_normal();
}

} // namespace

TOutputRefusal::TOutputRefusal(const std::vector<std::string> &Inputs,
                               const std::vector<std::string> &Outputs)
    : Outputs(Outputs)
{
    for (const std::string &input : Inputs) {
        if (const auto id = FileIdentity(input, STDIN_FILENO))
            InputFiles.insert(*id);
        if (auto path = Resolved(input); !path.empty())
            InputPaths.insert(std::move(path));
    }
    for (std::size_t i = 0; i < Outputs.size(); ++i) {
        // Standard output is one place, whatever else it is.
        auto path = Outputs[i] == "-" ? std::filesystem::path("-") : Resolved(Outputs[i]);
        if (!path.empty())
            FirstOutput.emplace(std::move(path), i);
        // Standard output may be a file that another output, or its partial
        // file, names: the shell's `> x.partial.wav`.
        if (const auto id = RegularFileIdentity(Outputs[i], STDOUT_FILENO))
            FirstOutputFile.emplace(*id, i);
    }
}

bool TOutputRefusal::IsInput(std::size_t Index) const
{
    const std::string &output = Outputs.at(Index);
    // Standard output can be an input's file (appended to it by the shell).
    const auto id = FileIdentity(output, STDOUT_FILENO);
    const std::filesystem::path path = Resolved(output);
    return (id && InputFiles.count(*id)) || (!path.empty() && InputPaths.count(path));
}

bool TOutputRefusal::IsTaken(std::size_t Index) const
{
    const std::string &output = Outputs.at(Index);
    const std::filesystem::path path
            = output == "-" ? std::filesystem::path("-") : Resolved(output);
    const auto first = FirstOutput.find(path);
    if (first != FirstOutput.end() && first->second != Index)
        return true;
    // By the file itself only where standard output is one of the two: named
    // outputs are told apart by their paths, and another run that renames
    // its partial file meanwhile must not make two of ours look alike.
    const auto id = RegularFileIdentity(output, STDOUT_FILENO);
    const auto firstFile = id ? FirstOutputFile.find(*id) : FirstOutputFile.end();
    return firstFile != FirstOutputFile.end() && firstFile->second != Index
            && (output == "-" || Outputs.at(firstFile->second) == "-");
}
