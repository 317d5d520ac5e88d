// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pcm/SampleEncoding.h"

#include <cstdint>
#include <string>

// The one way every ability writes its samples: blocks in the codec's byte
// layout (the bytes EncodeBlock wrote for the sink's encoding and channel
// count). Where the bytes land (a file under its partial name, a device, a
// pipe) is the output rule's business (open/OutputRule.h), not the sink's.
class TSampleSink
{
public:
    TSampleSink() = default;
    virtual ~TSampleSink() = default;
    TSampleSink(const TSampleSink &) = delete;
    TSampleSink &operator=(const TSampleSink &) = delete;

    // Called by the job before the first block: a container writes its head
    // (a file's placeholder head claims no data). False, with ErrorText()
    // set, when that fails.
    virtual bool Begin() { return true; }
    // Where the job may encode a block of Bytes bytes in place, to hand the
    // same address to WriteBlock; nullptr: the job encodes into its own buffer.
    virtual uint8_t *BlockBuffer(uint32_t Bytes)
    {
        (void)Bytes;
        return nullptr;
    }
    // Writes the Bytes bytes at Data, a whole number of frames. False, with
    // ErrorText() set, when not all of them went out (FramesWritten() counts
    // those that did) or Bytes is not whole frames; the sink stays usable for
    // Close.
    virtual bool WriteBlock(const uint8_t *Data, uint32_t Bytes) = 0;
    // Completes the output (a container's head gets its sizes). False, with
    // ErrorText() set, when that fails or a write failed before.
    virtual bool Close() = 0;
    // Makes the output describe what was written so far without finishing it
    // (a halted job leaves its files open); true when there is nothing to do.
    virtual bool Settle() { return true; }

    uint64_t FramesWritten() const { return FFramesWritten; }
    const std::string &ErrorText() const { return FError; }
    // A write failed for want of memory (an encoder's), not for the medium.
    bool OutOfMemory() const { return FOutOfMemory; }

protected:
    uint64_t FFramesWritten = 0;
    std::string FError;
    bool FOutOfMemory = false;
};
