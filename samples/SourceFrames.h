// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pcm/pcmcodec.h"
#include "samples/SampleSource.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A stereo source read as doubles (full scale 1.0) from any frame on, for the
// abilities that take excerpts (calibration) rather than the whole input in
// order. Samples go through the job's codec, so they are the values a decode
// sees. Reading in order costs no seek; a jump needs a source that can seek.
// Not for several threads at once.
class TSourceFrames
{
public:
    // Source: open, two channels, an encoding the codec converts; it must
    // outlive this object.
    explicit TSourceFrames(TSampleSource &Source);

    // Fills Left and Right with up to Frames frames from StartFrame on and
    // returns the frames delivered: fewer only at the end of the data, or
    // when the source fails or cannot seek back (Failed() then says so).
    size_t Read(uint64_t StartFrame, size_t Frames, double *Left, double *Right);

    uint32_t SampleRate() const { return Source.SampleRate(); }
    // Frames the input holds; 0 when the source cannot tell (a pipe).
    uint64_t Frames() const { return Source.FrameCount().value_or(0); }
    bool Failed() const { return !FError.empty(); }
    const std::string &ErrorText() const { return FError; }

private:
    // Reads the block after the one in hand; false at the end or on a failure.
    bool NextBlock();

    TSampleSource &Source;
    TSampleFormat Format;
    std::vector<double> BlockLeft, BlockRight; // the block in hand, decoded
    uint64_t BlockStart = 0; // its first frame
    size_t BlockCount = 0; // its frames
    bool Ended = false;
    std::string FError;
};
