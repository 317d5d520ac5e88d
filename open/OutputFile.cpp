#include "open/OutputFile.h"

#include "base/LockedFile.h"
#include "base/StopFlag.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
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
        // No O_TRUNC: the file may be someone else's until the lock is held.
        FFd = OpenLockedRegularFile(Target.WritePath, O_RDWR | O_CREAT | O_NOFOLLOW,
                                    TLockMode::Exclusive);
        if (FFd >= 0 && !EmptyLockedFile(FFd)) {
            const int error = errno;
            ::close(FFd);
            FFd = -1;
            errno = error;
        }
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
