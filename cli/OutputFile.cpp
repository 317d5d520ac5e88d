/*
 * Gives an output its partial name and commits the partial file under the final name in one rename
 * step. Without replacement the commit falls back to a hard link where the file system lacks a
 * no-replace rename.
 */
#include "cli/OutputFile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

std::string PartialName(const std::string &Output)
{
    const size_t slash = Output.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = Output.rfind('.');
    // A dot in a directory is ignored. So "dir.d/out" gives "dir.d/out.partial".
    if (dot == std::string::npos || dot < nameStart)
        dot = Output.size();
    return Output.substr(0, dot) + ".partial" + Output.substr(dot);
}

bool CommitOutput(const std::string &Partial, const std::string &Output, bool Replace)
{
    if (Replace)
        return std::rename(Partial.c_str(), Output.c_str()) == 0;
    if (::renameat2(AT_FDCWD, Partial.c_str(), AT_FDCWD, Output.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean the no-replace rename is not available here. Any other error, such as
    // EEXIST, is final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without RENAME_NOREPLACE: a hard link refuses an
    // existing name just as well.
    if (::link(Partial.c_str(), Output.c_str()) != 0)
        return false;
    ::unlink(Partial.c_str());
    return true;
}
