// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/ByteInput.h"

#include "base/StopFlag.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

TByteInput::TByteInput(int Fd, bool Owned)
    : FFd(Fd)
    , FOwned(Owned)
{
    struct stat st
    {
    };
    // Only a regular file whose current offset can be read is seekable. Base is that offset, so
    // every offset given to ReadAt counts from where the descriptor stood. Pipes and other
    // descriptors read forward only.
    if (Fd >= 0 && ::fstat(Fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t pos = ::lseek(Fd, 0, SEEK_CUR);
        if (pos >= 0) {
            FSeekable = true;
            Base = uint64_t(pos);
        }
    }
}

TByteInput::~TByteInput()
{
    // The descriptor is closed only when it was handed over as owned.
    if (FOwned && FFd >= 0)
        ::close(FFd);
}

size_t TByteInput::ReadForward(uint8_t *Out, size_t Count, bool Keep, int &Error)
{
    // A null Out discards the bytes through the scratch buffer, at most 64 KiB per read. Keep
    // appends what is read to FKept, and every byte advances FConsumed.
    uint8_t scratch[65536];
    size_t done = 0;
    while (done < Count && !Ended) {
        // A pipe may never move again: wait so that a stop is still heard.
        if (!WaitUntilReady(FFd, POLLIN)) {
            // A wait that returns false is reported as EINTR.
            Error = EINTR;
            return 0;
        }
        uint8_t *to = Out ? Out + done : scratch;
        const size_t want = Out ? Count - done : std::min(Count - done, sizeof scratch);
        const ssize_t n = ::read(FFd, to, want);
        // An interrupted or not-yet-ready read goes back to waiting.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            Error = errno;
            return 0;
        }
        if (n == 0) {
            // After the end, later calls return 0 at once.
            Ended = true;
            break;
        }
        if (Keep)
            FKept.insert(FKept.end(), to, to + n);
        FConsumed += uint64_t(n);
        done += size_t(n);
    }
    return done;
}

size_t TByteInput::ReadAt(uint64_t Offset, uint8_t *Out, size_t Count, int *Error)
{
    int error = 0;
    size_t done = 0;
    if (FSeekable) {
        // A seekable input is read with pread at Base + Offset; the loop stops short of offsets
        // that would not fit in off_t.
        while (done < Count && Base + Offset + done <= uint64_t(INT64_MAX)) {
            const ssize_t n = ::pread(FFd, Out + done, Count - done, off_t(Base + Offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0)
                break;
            done += size_t(n);
        }
    } else if (FFd < 0) {
        error = EBADF;
    } else {
        // What the kept head holds of it.
        if (Offset < FKept.size()) {
            // An unseekable input first serves what the kept head holds. The rest must lie at or
            // after FConsumed. For example, with 100 bytes consumed, ReadAt(150, 10) skips 50
            // bytes and then reads 10; an offset below 100 that was not kept gives ESPIPE.
            done = size_t(std::min<uint64_t>(Count, FKept.size() - Offset));
            std::memcpy(Out, FKept.data() + Offset, done);
        }
        const uint64_t next = Offset + done;
        if (done < Count && next < FConsumed) {
            error = ESPIPE; // passed and not kept
        } else if (done < Count) {
            const uint64_t skip = next - FConsumed;
            // While keeping, skipped bytes are kept too, so the skip is refused when it would take
            // the kept head past MaxSkipKeptBytes.
            if (Keeping && FKept.size() + skip > MaxSkipKeptBytes)
                error = ESPIPE;
            else if (skip > 0 && ReadForward(nullptr, size_t(skip), Keeping, error) < skip)
                done = 0; // the input ends before Offset, or failed
            else
                done += ReadForward(Out + done, Count - done, Keeping, error);
        }
    }
    if (Error)
        *Error = error;
    // Any error returns 0 bytes, even when some were copied.
    return error ? 0 : done;
}

std::optional<uint64_t> TByteInput::Length() const
{
    // The length of an unseekable input is known only once it has ended. A seekable input's length
    // is the file size minus Base, or 0 when Base lies past the end.
    if (!FSeekable)
        return Ended ? std::optional<uint64_t>(FConsumed) : std::nullopt;
    struct stat st
    {
    };
    if (::fstat(FFd, &st) != 0)
        return std::nullopt;
    return uint64_t(st.st_size) > Base ? uint64_t(st.st_size) - Base : 0;
}

void TByteInput::Release()
{
    // New bytes are no longer kept; what is already kept stays readable.
    Keeping = false;
}

std::optional<uint64_t> TByteInput::Drain()
{
    // A seekable input returns 0 without reading. Otherwise the input is read to its end in 64 KiB
    // pieces and the count is returned; any error gives nullopt.
    if (FSeekable)
        return 0;
    uint64_t dropped = 0;
    while (!Ended) {
        int error = 0;
        const size_t n = ReadForward(nullptr, 65536, false, error);
        if (error != 0)
            return std::nullopt;
        dropped += n;
    }
    return dropped;
}
