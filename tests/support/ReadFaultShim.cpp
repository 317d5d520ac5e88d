// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded (LD_PRELOAD) into cxdecode by the tests, to make its input fail
// the way a dying disk or another process would. Reads of more than 64 bytes
// (blocks, not heads) are counted; once OSTREL_FAULT_AFTER of them have gone
// through, every later one meets OSTREL_FAULT:
//   eio     the read fails with EIO;
//   shrink  the file is first cut to half of what is left from the read's
//           offset on, as a truncate from another process would;
//   slow    the read waits 20 ms first (a slow disk), so a test can stop
//           the process in the middle of a file.
// With OSTREL_FAULT_NAME, only reads of the file of that name (its last path
// part) are counted and met. Without OSTREL_FAULT nothing changes.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using TPread = ssize_t (*)(int, void *, size_t, off_t);

std::atomic<long> BlockReads {0};

// Whether Fd is the file OSTREL_FAULT_NAME names, when it names one.
bool NamedFile(int Fd)
{
    const char *name = std::getenv("OSTREL_FAULT_NAME");
    if (name == nullptr)
        return true;
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", Fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    const char *slash = std::strrchr(path, '/');
    return std::strcmp(slash ? slash + 1 : path, name) == 0;
}

// The fault for this read of Fd, or nullptr.
const char *FaultNow(int Fd, size_t Count)
{
    const char *fault = std::getenv("OSTREL_FAULT");
    if (fault == nullptr || Count <= 64 || !NamedFile(Fd))
        return nullptr;
    const char *after = std::getenv("OSTREL_FAULT_AFTER");
    const long limit = after ? std::atol(after) : 0;
    return BlockReads.fetch_add(1) >= limit ? fault : nullptr;
}

void Shrink(int Fd, off_t Offset, size_t Count)
{
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", Fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return;
    path[n] = '\0';
    if (::truncate(path, Offset + off_t(Count / 2)) != 0)
        std::abort(); // the test would prove nothing
}

ssize_t FaultyPread(const char *Symbol, int Fd, void *Buffer, size_t Count, off_t Offset)
{
    static const TPread real = reinterpret_cast<TPread>(::dlsym(RTLD_NEXT, Symbol));
    if (const char *fault = FaultNow(Fd, Count)) {
        if (std::strcmp(fault, "eio") == 0) {
            errno = EIO;
            return -1;
        }
        if (std::strcmp(fault, "shrink") == 0)
            Shrink(Fd, Offset, Count);
        if (std::strcmp(fault, "slow") == 0)
            ::usleep(20000);
    }
    return real(Fd, Buffer, Count, Offset);
}

} // namespace

extern "C" ssize_t pread(int Fd, void *Buffer, size_t Count, off_t Offset)
{
    return FaultyPread("pread", Fd, Buffer, Count, Offset);
}

extern "C" ssize_t pread64(int Fd, void *Buffer, size_t Count, off_t Offset)
{
    return FaultyPread("pread64", Fd, Buffer, Count, Offset);
}
