/*
 * Opens a path as a regular file and takes a non-blocking flock on it, returning the descriptor,
 * or -1 when the open, the file-type check or the lock fails.
 */
#include "wav/LockedFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenLockedRegularFile(const std::string &Path, int Flags, TLockMode Mode)
{
    // O_NONBLOCK keeps a FIFO from stalling the open; it is refused below.
    const int Fd = ::open(Path.c_str(), Flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (Fd < 0)
        return -1;
    struct stat St
    {
    };
    if (::fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
        ::close(Fd);
        return -1;
    }
    const int Operation = (Mode == TLockMode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int Locked;
    while ((Locked = ::flock(Fd, Operation)) != 0 && errno == EINTR) { }
    // An exclusive lock must succeed; a shared lock is refused only on contention, and other
    // failures still yield the descriptor.
    if (Locked != 0 && (Mode == TLockMode::Exclusive || errno == EWOULDBLOCK)) {
        ::close(Fd);
        return -1;
    }
    // Clears O_NONBLOCK so later reads and writes block normally; if F_GETFL fails, the flag stays
    // set.
    const int FileFlags = ::fcntl(Fd, F_GETFL);
    if (FileFlags >= 0)
        ::fcntl(Fd, F_SETFL, FileFlags & ~O_NONBLOCK);
    return Fd;
}
