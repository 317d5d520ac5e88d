// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/SystemReason.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

std::string SystemReason(int Error)
{
    return Error == 0 ? std::string() : std::string(": ") + std::strerror(Error);
}

std::string OpenReason(const std::string &Path, int Error)
{
    struct stat st
    {
    };
    // stat is asked only for the two errors OpenLockedRegularFile sets for a non-regular path, and
    // stat follows links, so a link to a folder is named a folder.
    if ((Error == EINVAL || Error == EISDIR) && ::stat(Path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return ": it is a folder";
        if (S_ISFIFO(st.st_mode))
            return ": it is a FIFO, not a file (pipe it to standard input with --raw)";
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            return ": it is a device, not a file";
        if (!S_ISREG(st.st_mode))
            return ": it is not a regular file";
    }
    // Any other error, or a path stat cannot reach, gives the system's text.
    return SystemReason(Error);
}

const char *FileKindText(unsigned Mode)
{
    if (S_ISDIR(Mode))
        return "a folder";
    if (S_ISFIFO(Mode))
        return "a FIFO";
    if (S_ISCHR(Mode) || S_ISBLK(Mode))
        return "a device";
    if (S_ISSOCK(Mode))
        return "a socket";
    // This holds only for a Mode from lstat, since stat follows links.
    if (S_ISLNK(Mode))
        return "a symbolic link";
    return "a regular file";
}
