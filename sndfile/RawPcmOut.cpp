/*
 * Writes headerless sample blocks straight to a descriptor the caller owns. Open sets the frame
 * size and clears the counts and error. WriteBlock accepts only whole frames and keeps calling
 * write until every byte is out, counting frames as it goes. Close only drops the descriptor and
 * reports whether any write failed.
 */
#include "sndfile/RawPcmOut.h"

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

bool TRawPcmOut::WriteBlock(const uint8_t *Bytes, uint32_t Count)
{
    if (Fd < 0 || Count % BlockAlign != 0) {
        FError = Fd < 0 ? "output not open" : "block is not a whole number of frames";
        Failed = true;
        return false;
    }
    uint32_t done = 0;
    while (done < Count) {
        const ssize_t n = ::write(Fd, Bytes + done, Count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            FError = std::string("write error: ")
                    + (n < 0 ? std::strerror(errno) : "nothing written");
            Failed = true;
            // Only the whole frames among the bytes already out are counted; with 4-byte frames
            // and 10 bytes done, 2 frames are added.
            FFramesWritten += done / BlockAlign;
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    FFramesWritten += Count / BlockAlign;
    return true;
}

bool TRawPcmOut::Close()
{
    Fd = -1;
    return !Failed;
}
