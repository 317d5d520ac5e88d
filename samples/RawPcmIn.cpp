// SPDX-License-Identifier: GPL-3.0-or-later
#include "samples/RawPcmIn.h"

#include "base/StopFlag.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

// Every field is reset first, so a descriptor that fails to open leaves no state from an earlier
// one.
bool TRawPcmIn::Open(int NewFd, TSampleEncoding Encoding, uint32_t SampleRate, uint32_t Channels)
{
    Fd = -1;
    Seekable = false;
    Start = 0;
    LengthBytes = 0;
    PositionBytes = 0;
    Ended = false;
    PartialBytes = 0;
    Failure.clear();
    Mismatch = {};
    ClearFormat();
    if (NewFd < 0 || SampleRate == 0 || Channels == 0) {
        FError = "no input, rate or channel count";
        return false;
    }
    std::optional<uint64_t> frames;
    struct stat st
    {
    };
    // Only a regular file whose offset lies within its size gets a length and seeking; a pipe, or
    // an offset past the end, has neither.
    if (::fstat(NewFd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t pos = ::lseek(NewFd, 0, SEEK_CUR);
        if (pos >= 0 && pos <= st.st_size) {
            LengthBytes = static_cast<uint64_t>(st.st_size - pos);
            // Whole frames only: 1002 bytes of 16-bit stereo (4 bytes a frame) give 250 frames,
            // and the 2 extra bytes end the reading as a cut frame.
            frames = LengthBytes / (Channels * SampleBytes(Encoding));
            Seekable = true;
            Start = pos;
        }
    }
    SetFormat(SampleRate, {Encoding, Channels}, frames);
    Fd = NewFd;
    return true;
}

// A failure met while the previous block was read is reported only now, after its whole frames
// went out.
int64_t TRawPcmIn::ReadBlock()
{
    // A source that was never opened, or whose Open failed, reads as ended.
    if (Fd < 0 || FFinal <= 0)
        return Fd < 0 ? ReadEnd : FFinal;
    if (!Failure.empty())
        return Fail(std::move(Failure));
    if (Ended)
        return Finish();
    // The buffer holds whole frames, so only the end of the stream can leave
    // part of one.
    size_t have = 0;
    while (have < FBuffer.size() && Failure.empty()) {
        // A pipe may never move again: wait so that a stop is still heard.
        if (!Seekable && !WaitUntilReady(Fd, POLLIN))
            return Fail("interrupted");
        size_t want = FBuffer.size() - have;
        if (Seekable) {
            // A regular file is never read past its length at Open, so bytes appended later are
            // left unread and counted by Finish.
            want = static_cast<size_t>(std::min<uint64_t>(want, LengthBytes - PositionBytes));
            if (want == 0) {
                Ended = true;
                break;
            }
        }
        const ssize_t n = ::read(Fd, FBuffer.data() + have, want);
        // An interrupted or not-ready read is retried; for a pipe the loop waits again first.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // The whole frames read before a failure are handed out first.
        if (n < 0) {
            Failure = std::string("read error: ") + std::strerror(errno);
        } else if (n == 0 && Seekable) {
            // Short of the length it had: another process cut the file, and
            // what was read is not the file.
            Failure = "the file became shorter while it was read";
        } else if (n == 0) {
            Ended = true;
            break;
        }
        // A failed read adds nothing, and the loop stops because Failure is now set.
        have += static_cast<size_t>(std::max<ssize_t>(n, 0));
        PositionBytes += static_cast<uint64_t>(std::max<ssize_t>(n, 0));
    }
    // With 4-byte frames, 4098 bytes read give 4096 bytes handed out and 2 partial bytes, which
    // only the stream's end can leave.
    const size_t whole = have - have % BlockAlign();
    if (whole == 0 && !Failure.empty())
        return Fail(std::move(Failure));
    PartialBytes = static_cast<uint32_t>(have - whole);
    // No whole frames and no failure means the stream ended.
    if (whole == 0)
        return Finish();
    FFramesRead += whole / BlockAlign();
    return static_cast<int64_t>(whole);
}

int64_t TRawPcmIn::Fail(std::string Text)
{
    Failure.clear();
    FError = std::move(Text);
    FFinal = ReadFailed;
    return ReadFailed;
}

// For a file of 5000 bytes read from offset 0 with a length of 4000 at Open, 1000 bytes are
// counted as appended.
int64_t TRawPcmIn::Finish()
{
    struct stat st
    {
    };
    if (Seekable && ::fstat(Fd, &st) == 0
        && static_cast<uint64_t>(st.st_size) > static_cast<uint64_t>(Start) + LengthBytes)
        Mismatch.AppendedBytes
                = static_cast<uint64_t>(st.st_size) - static_cast<uint64_t>(Start) - LengthBytes;
    if (PartialBytes > 0) {
        FDroppedBytes = PartialBytes;
        FError = "input ended inside a frame: " + std::to_string(PartialBytes) + " bytes dropped";
        // This result is the final result: every later ReadBlock returns it.
        FFinal = ReadCutFrame;
    } else {
        FFinal = ReadEnd;
    }
    return FFinal;
}

bool TRawPcmIn::SeekFrame(uint64_t Frame)
{
    if (!Seekable || FFinal < 0) {
        return TSampleSource::SeekFrame(Frame);
    }
    // Frames past the end are clamped to the end: with 250 frames, a seek to 300 goes to 250, and
    // the next read ends the stream.
    const uint64_t frame = std::min<uint64_t>(Frame, FrameCount().value_or(0));
    if (::lseek(Fd, Start + off_t(frame * BlockAlign()), SEEK_SET) < 0) {
        FError = std::string("seek error: ") + std::strerror(errno);
        return false;
    }
    PositionBytes = frame * BlockAlign();
    Ended = false;
    Failure.clear();
    PartialBytes = 0;
    Restart(frame);
    return true;
}
