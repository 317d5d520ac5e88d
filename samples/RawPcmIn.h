// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "samples/SampleSource.h"

#include <sys/types.h>

// Headerless interleaved samples from a descriptor (standard input, a pipe or
// a .pcm file): the bytes are already in the codec's layout, so they are only
// gathered into whole blocks. Short reads of a pipe are joined up to a full
// block. The descriptor stays the caller's: it is never closed here, and moved
// only by SeekFrame.
class TRawPcmIn final : public TSampleSource
{
public:
    // Takes Fd from its current position. Never fails for a readable
    // descriptor; Rate and Channels must be positive (false otherwise). The
    // frame count is known for a regular file (its size from the current
    // offset, whole frames), not for a pipe.
    bool Open(int Fd, TSampleEncoding Encoding, uint32_t SampleRate, uint32_t Channels = 2);

    // ReadFailed for a read error, and for a regular file that ends before
    // the length it had at Open (cut while it was read); ReadCutFrame once
    // the whole frames are out when the stream ended inside a frame
    // (DroppedBytes() says how many). A regular file is read up to its
    // length at Open, which the output was planned for: bytes appended since
    // are counted (DataMismatch), not read.
    int64_t ReadBlock() override;
    // A regular file only; frames count from the offset Open found.
    bool CanSeek() const override { return Seekable; }
    bool SeekFrame(uint64_t Frame) override;
    // What was appended to a regular file while it was read, once the
    // source met the end.
    TDataMismatch DataMismatch() const override { return Mismatch; }

private:
    // ReadEnd or ReadCutFrame, once the stream has ended.
    int64_t Finish();
    int64_t Fail(std::string Text);

    int Fd = -1;
    bool Seekable = false;
    off_t Start = 0; // the descriptor's offset at Open: frame 0
    uint64_t LengthBytes = 0; // a regular file's, from Start, at Open
    uint64_t PositionBytes = 0; // read from Start on
    bool Ended = false;
    uint32_t PartialBytes = 0; // of a started frame when the stream ended
    std::string Failure; // met while a block was read; failed after it
    TDataMismatch Mismatch;
};
