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

    // Writes Count bytes, a whole number of frames. False, with ErrorText()
    // set, when not all of them went out (FramesWritten() counts those that
    // did) or Count is not whole frames; the sink stays usable for Close.
    virtual bool WriteBlock(const uint8_t *Bytes, uint32_t Count) = 0;
    // Completes the output (a container's head gets its sizes). False, with
    // ErrorText() set, when that fails or a write failed before.
    virtual bool Close() = 0;

    uint64_t FramesWritten() const { return FFramesWritten; }
    const std::string &ErrorText() const { return FError; }

protected:
    uint64_t FFramesWritten = 0;
    std::string FError;
};
