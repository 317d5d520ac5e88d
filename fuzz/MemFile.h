#pragma once

// In-memory files the fuzz targets hand to code that opens paths.

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

// A memfd for the whole run; traps when none can be had.
inline int MemFile(const char *Name)
{
    const int Fd = ::memfd_create(Name, MFD_CLOEXEC);
    if (Fd < 0)
        __builtin_trap();
    return Fd;
}

// The path under which Fd opens as a file.
inline std::string MemFilePath(int Fd)
{
    return "/proc/self/fd/" + std::to_string(Fd);
}

// Replaces what Fd holds with Size bytes of Data; traps on a failed write.
inline void FillMemFile(int Fd, const uint8_t *Data, size_t Size)
{
    if (::ftruncate(Fd, 0) != 0)
        __builtin_trap();
    for (size_t Done = 0; Done < Size;) {
        const ssize_t n = ::pwrite(Fd, Data + Done, Size - Done, off_t(Done));
        if (n <= 0)
            __builtin_trap();
        Done += size_t(n);
    }
}
