#pragma once

#include "sndfile/SampleEncoding.h"

#include <cstdint>
#include <string>

// An output beside the WAV writer, fed blocks in the codec's byte layout (the
// bytes EncodeBlock wrote for the sink's encoding and channel count).
class TSampleSink
{
public:
    TSampleSink() = default;
    virtual ~TSampleSink() = default;
    TSampleSink(const TSampleSink &) = delete;
    TSampleSink &operator=(const TSampleSink &) = delete;

    // Called by the job before the first block: a container writes its head.
    // False, with ErrorText() set, when that fails.
    virtual bool Begin() { return true; }
    // Where the job may encode a block of Bytes bytes in place, to hand the
    // same address to WriteBlock; nullptr: the job encodes into its own buffer.
    virtual uint8_t *BlockBuffer(uint32_t Bytes)
    {
        (void)Bytes;
        return nullptr;
    }
    // Writes Count bytes, a whole number of frames. False, with ErrorText()
    // set, when not all of them went out (FramesWritten() counts those that
    // did) or Count is not whole frames; the sink stays usable for Close.
    virtual bool WriteBlock(const uint8_t *Bytes, uint32_t Count) = 0;
    // Completes the output (a container's head gets its sizes). False, with
    // ErrorText() set, when that fails or a write failed before.
    virtual bool Close() = 0;
    // Makes the output describe what was written so far without finishing it
    // (a halted job leaves its files open); true when there is nothing to do.
    virtual bool Settle() { return true; }

    uint64_t FramesWritten() const { return FFramesWritten; }
    const std::string &ErrorText() const { return FError; }

protected:
    uint64_t FFramesWritten = 0;
    std::string FError;
};
