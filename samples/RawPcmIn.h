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

    // ReadFailed for a read error; ReadCutFrame once the whole frames are out
    // when the stream ended inside a frame (DroppedBytes() says how many).
    int64_t ReadBlock() override;
    // A regular file only; frames count from the offset Open found.
    bool CanSeek() const override { return Seekable; }
    bool SeekFrame(uint64_t Frame) override;

private:
    // ReadEnd or ReadCutFrame, once the stream has ended.
    int64_t Finish();

    int Fd = -1;
    bool Seekable = false;
    off_t Start = 0; // the descriptor's offset at Open: frame 0
    bool Ended = false;
    uint32_t PartialBytes = 0; // of a started frame when the stream ended
};
