// SPDX-License-Identifier: GPL-3.0-or-later
#include "open/OutputRule.h"

#include "base/MessageBody.h"
#include "open/OutputNames.h"
#include "open/OutputRuleTexts.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TOutputRefusalText Because(const std::string &Name, const std::string &Why)
{
    return {Name, MessageBody(SCannotAccess) + ": " + Why};
}

bool IsStream(mode_t Mode)
{
    return S_ISCHR(Mode) || S_ISFIFO(Mode);
}

// A name that does not exist yet: its folder must take a new file.
TOutputRefusalText FolderRefusal(const std::string &Name)
{
    std::filesystem::path folder = std::filesystem::path(Name).parent_path();
    if (folder.empty())
        folder = ".";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return Because(Name, std::strerror(errno));
    return {};
}

} // namespace

namespace {

// The outputs, then the partial name of each.
std::vector<std::string> WithPartials(const std::vector<std::string> &Names)
{
    std::vector<std::string> all = Names;
    for (const std::string &name : Names)
        all.push_back(name == "-" ? name : PartialName(name));
    return all;
}

} // namespace

TOutputRule::TOutputRule(const std::vector<std::string> &Inputs, std::vector<std::string> Outputs,
                         bool Force)
    : Names(std::move(Outputs))
    , FForce(Force)
    , Refusal(Inputs, WithPartials(Names))
{ }

TOutputRefusalText TOutputRule::Check(std::size_t Index, TOutputTarget &Target) const
{
    const std::string &name = Names.at(Index);
    const TOutputRefusal &refusal = Refusal;
    Target = {name, TTargetKind::File, {}};
    if (refusal.IsInput(Index))
        return Because(name, SIsAnInput);
    if (refusal.IsTaken(Index))
        return Because(name, SIsAnotherOutput);
    if (name == "-") {
        Target.Kind = TTargetKind::StandardOutput;
        return {};
    }

    struct stat entry
    {
    };
    if (::lstat(name.c_str(), &entry) != 0) {
        if (errno != ENOENT)
            return Because(name, std::strerror(errno));
        if (TOutputRefusalText refusal = FolderRefusal(name); refusal.Refused())
            return refusal;
    } else if (S_ISLNK(entry.st_mode)) {
        // Behind a link only a device or FIFO is written into; a file there
        // would be written through the link, and the link itself is not ours
        // to replace.
        struct stat target
        {
        };
        if (::stat(name.c_str(), &target) != 0 || !IsStream(target.st_mode))
            return {name, MessageBody(SOutputIsLink)};
        Target.Kind = TTargetKind::Device;
    } else if (IsStream(entry.st_mode)) {
        Target.Kind = TTargetKind::Device;
    } else if (S_ISDIR(entry.st_mode)) {
        return Because(name, "it is a folder");
    } else if (!S_ISREG(entry.st_mode)) {
        return Because(name, "not a regular file, character device or FIFO");
    } else {
        Target.Exists = true;
        if (!FForce)
            return {name, MessageBody(SOutputExists)};
    }
    if (Target.Kind == TTargetKind::Device) {
        Target.WritePath = name;
        return {};
    }

    // The partial file is created anew: what is there must be a leftover of ours.
    const std::size_t partialIndex = Names.size() + Index;
    Target.WritePath = PartialName(name);
    if (refusal.IsInput(partialIndex))
        return Because(Target.WritePath, SIsAnInput);
    if (refusal.IsTaken(partialIndex))
        return Because(Target.WritePath, SIsAnotherOutput);
    if (::lstat(Target.WritePath.c_str(), &entry) == 0
        && (!S_ISREG(entry.st_mode) || entry.st_nlink != 1))
        return Because(Target.WritePath, "the partial file's name is taken by something else");
    return {};
}
