// SPDX-License-Identifier: GPL-3.0-or-later
#include "open/OutputFile.h"

#include "base/LockedFile.h"
#include "base/StopFlag.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A device as it is; a FIFO once its reader is there. The wait for the reader
// is made in slices, so that a stop request (base/StopFlag.h) ends it: -1
// with errno EINTR.
int OpenDevice(const std::string &Path)
{
    for (;;) {
        const int fd = ::open(Path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0)
                ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO)
            return -1;
        if (IoStopRequested()) {
            errno = EINTR;
            return -1;
        }
        ::usleep(50000);
    }
}

// Removes a partial file an earlier run left at Path: a regular file with
// one name that no run holds locked. False, with errno, when it is not one.
bool RemoveLeftover(const std::string &Path)
{
    const int fd = ::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT; // gone meanwhile: create it
    struct stat held
    {
    };
    struct stat named
    {
    };
    bool ours = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_nlink == 1;
    if (!ours) {
        ::close(fd);
        errno = EEXIST;
        return false;
    }
    int locked;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) { }
    if (locked != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        errno = EWOULDBLOCK;
        return false;
    }
    // Still the file that was checked: the name may have been replaced since.
    bool again = false;
    int error = EEXIST;
    if (::lstat(Path.c_str(), &named) != 0) {
        again = errno == ENOENT; // gone meanwhile: create it
        error = errno;
    } else if (named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
        again = ::unlink(Path.c_str()) == 0 || errno == ENOENT;
        error = errno;
    }
    ::close(fd);
    errno = error;
    return again;
}

// A partial file of ours, created anew: O_EXCL, so that nothing already at
// the name (another name of a linked file, a file another run writes) is
// ever written into or emptied. A leftover of an earlier run is removed
// first, once its lock shows no run holds it; anything but a regular file
// with one name is left alone and refused. -1 with errno: EWOULDBLOCK when
// another run holds the name, EEXIST when something else is there.
int CreatePartial(const std::string &Path)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = OpenLockedRegularFile(Path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW,
                                             TLockMode::Exclusive);
        if (fd >= 0 || errno != EEXIST)
            return fd;
        if (!RemoveLeftover(Path))
            return -1;
    }
    errno = EWOULDBLOCK;
    return -1;
}

} // namespace

TOutputFile::~TOutputFile()
{
    Close();
}

bool TOutputFile::Open(const TOutputTarget &Target)
{
    Close();
    FTarget = Target;
    FError = 0;
    switch (Target.Kind) {
    case TTargetKind::StandardOutput:
        FFd = STDOUT_FILENO;
        Owned = false;
        return true;
    case TTargetKind::Device:
        FFd = OpenDevice(Target.WritePath);
        break;
    case TTargetKind::File:
        FFd = CreatePartial(Target.WritePath);
        break;
    }
    if (FFd < 0) {
        FError = errno;
        return false;
    }
    Owned = true;
    return true;
}

int TOutputFile::Duplicate() const
{
    return FFd < 0 ? -1 : ::fcntl(FFd, F_DUPFD_CLOEXEC, 3);
}

bool TOutputFile::Commit(bool Replace)
{
    if (FTarget.Kind != TTargetKind::File)
        return true;
    const char *partial = FTarget.WritePath.c_str();
    const char *name = FTarget.Name.c_str();
    if (Replace) {
        struct stat entry
        {
        };
        // Whatever came to the name since the check, only a file is replaced.
        if (::lstat(name, &entry) == 0 && !S_ISREG(entry.st_mode)) {
            errno = EEXIST;
            return false;
        }
        return std::rename(partial, name) == 0;
    }
    if (::renameat2(AT_FDCWD, partial, AT_FDCWD, name, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without RENAME_NOREPLACE: a hard link refuses an
    // existing name just as well.
    if (::link(partial, name) != 0)
        return false;
    ::unlink(partial);
    return true;
}

void TOutputFile::Close()
{
    if (FFd >= 0 && Owned)
        ::close(FFd);
    FFd = -1;
    Owned = false;
}

bool TOutputFile::DiscardIfEmpty()
{
    struct stat st
    {
    };
    const bool empty = FTarget.Kind == TTargetKind::File && FFd >= 0 && ::fstat(FFd, &st) == 0
            && st.st_size == 0;
    Close();
    return empty && ::unlink(FTarget.WritePath.c_str()) == 0;
}
