// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/LockedFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes Fd and returns -1 with errno left at Error.
int Fail(int Fd, int Error)
{
    ::close(Fd);
    errno = Error;
    return -1;
}

// The file system cannot lock at all (some network and FUSE file systems):
// not a holder that we must yield to.
bool LocksUnsupported(int Error)
{
    return Error == ENOLCK || Error == EOPNOTSUPP || Error == ENOTSUP || Error == ENOSYS;
}

} // namespace

int OpenLockedRegularFile(const std::string &Path, int Flags, TLockMode Mode)
{
    // O_NONBLOCK keeps a FIFO from stalling the open; it is refused below.
    const int Fd = ::open(Path.c_str(), Flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (Fd < 0)
        return -1;
    struct stat St
    {
    };
    if (::fstat(Fd, &St) != 0)
        return Fail(Fd, errno);
    if (!S_ISREG(St.st_mode))
        return Fail(Fd, S_ISDIR(St.st_mode) ? EISDIR : EINVAL);
    const int Operation = (Mode == TLockMode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int Locked;
    while ((Locked = ::flock(Fd, Operation)) != 0 && errno == EINTR) { }
    // Where flock is unsupported both sides open unlocked rather than refuse.
    if (Locked != 0 && !LocksUnsupported(errno))
        return Fail(Fd, errno);
    const int FileFlags = ::fcntl(Fd, F_GETFL);
    if (FileFlags >= 0)
        ::fcntl(Fd, F_SETFL, FileFlags & ~O_NONBLOCK);
    return Fd;
}

bool EmptyLockedFile(int Fd)
{
    struct stat st
    {
    };
    if (::fstat(Fd, &st) == 0 && st.st_size == 0)
        return true;
    return ::ftruncate(Fd, 0) == 0;
}
