// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// In-memory files the fuzz targets hand to code that opens paths.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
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

// Everything Fd holds; traps on a failed read.
inline std::string MemFileBytes(int Fd)
{
    struct stat St
    {
    };
    if (::fstat(Fd, &St) != 0)
        __builtin_trap();
    std::string Bytes(size_t(St.st_size), '\0');
    if (!Bytes.empty() && ::pread(Fd, Bytes.data(), Bytes.size(), 0) != ssize_t(Bytes.size()))
        __builtin_trap();
    return Bytes;
}

// Every block Source hands out from where it stands, each checked against
// the source's block size; Final gets the result that ended it, which a
// further read must repeat.
template<class TSource> std::vector<uint8_t> ReadAllBlocks(TSource &Source, int64_t &Final)
{
    std::vector<uint8_t> Got;
    int64_t n;
    while ((n = Source.ReadBlock()) > 0) {
        if (n % Source.BlockAlign() != 0
            || uint64_t(n) / Source.BlockAlign() > Source.BlockFrames())
            __builtin_trap();
        Got.insert(Got.end(), Source.Buffer(), Source.Buffer() + n);
    }
    Final = n;
    if (Source.ReadBlock() != Final)
        __builtin_trap();
    return Got;
}
