// SPDX-License-Identifier: GPL-3.0-or-later
#include "samples/RawPcmOut.h"

#include "base/StopFlag.h"

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// Open resets all state, so a sink can be reopened on another descriptor.
bool TRawPcmOut::Open(int NewFd, TSampleEncoding Encoding, uint32_t Channels)
{
    Fd = NewFd;
    BlockAlign = Channels * SampleBytes(Encoding);
    Failed = false;
    PipeBytes = 0;
    Waits = false;
    struct stat st
    {
    };
    // A failed fstat leaves Waits false, as for a regular file. A device waits with PipeBytes 0,
    // as does a pipe whose F_GETPIPE_SZ fails, so no write size limit applies.
    if (Fd >= 0 && ::fstat(Fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        Waits = true;
        if (S_ISFIFO(st.st_mode))
            PipeBytes = std::max(0, ::fcntl(Fd, F_GETPIPE_SZ));
    }
    FFramesWritten = 0;
    FError.clear();
    // This check comes after the reset, so a failed open leaves FError set and Fd at -1, which Put
    // and WriteBlock then refuse.
    if (Fd < 0 || BlockAlign == 0) {
        Fd = -1;
        FError = "no output or channel count";
        return false;
    }
    return true;
}

size_t TRawPcmOut::Put(const uint8_t *Data, size_t Count)
{
    if (Fd < 0) {
        FError = "output not open";
        Failed = true;
        return 0;
    }
    size_t done = 0;
    while (done < Count) {
        size_t want = Count - done;
        if (Waits) {
            if (!WaitUntilReady(Fd, POLLOUT)) {
                FError = "interrupted";
                Failed = true;
                break;
            }
            // What the pipe surely has room for: such a write never waits.
            // Its pages may be partly used, so two are left out; one page
            // (PIPE_BUF) always fits once poll said so.
            int queued = 0;
            // With PipeBytes 65536, 4096 bytes queued and PIPE_BUF 4096, the limit is 65536 − 4096
            // − 8192 = 53248 bytes. A fuller pipe makes it negative, and PIPE_BUF applies. A
            // failed FIONREAD keeps the whole rest.
            if (PipeBytes > 0 && ::ioctl(Fd, FIONREAD, &queued) == 0)
                want = std::min<size_t>(want, size_t(std::max(PipeBytes - queued - 2 * PIPE_BUF,
                                                              int(PIPE_BUF))));
        }
        const ssize_t n = ::write(Fd, Data + done, want);
        // Nothing went out, so try again, after poll when Waits is set.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            FError = std::string("write error: ")
                    + (n < 0 ? std::strerror(errno) : "nothing written");
            Failed = true;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

bool TRawPcmOut::WriteAll(const uint8_t *Data, size_t Count)
{
    return Put(Data, Count) == Count;
}

bool TRawPcmOut::WriteBlock(const uint8_t *Data, uint32_t Bytes)
{
    // Fd is tested first: Open leaves Fd at -1 whenever BlockAlign is 0, so the remainder never
    // divides by zero.
    if (Fd < 0 || Bytes % BlockAlign != 0) {
        FError = Fd < 0 ? "output not open" : "block is not a whole number of frames";
        Failed = true;
        return false;
    }
    const size_t done = Put(Data, Bytes);
    // Only whole frames count: 1002 of 4000 bytes at BlockAlign 4 add 250.
    FFramesWritten += done / BlockAlign;
    return done == Bytes;
}

bool TRawPcmOut::Close()
{
    // The descriptor is forgotten, not closed; Failed stays until the next Open.
    Fd = -1;
    return !Failed;
}
