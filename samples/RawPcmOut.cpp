#include "samples/RawPcmOut.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

bool TRawPcmOut::Open(int NewFd, TSampleEncoding Encoding, uint32_t Channels)
{
    Fd = NewFd;
    BlockAlign = Channels * SampleBytes(Encoding);
    Failed = false;
    FFramesWritten = 0;
    FError.clear();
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
        const ssize_t n = ::write(Fd, Data + done, Count - done);
        if (n < 0 && errno == EINTR)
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
    if (Fd < 0 || Bytes % BlockAlign != 0) {
        FError = Fd < 0 ? "output not open" : "block is not a whole number of frames";
        Failed = true;
        return false;
    }
    const size_t done = Put(Data, Bytes);
    FFramesWritten += done / BlockAlign;
    return done == Bytes;
}

bool TRawPcmOut::Close()
{
    Fd = -1;
    return !Failed;
}
