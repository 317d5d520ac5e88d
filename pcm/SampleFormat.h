// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pcm/SampleEncoding.h"

#include <cstdint>

// Sample frames as they travel the road: every source hands them out in this
// form, the codec picks its row from it and every sink takes it. A frame is
// Channels samples of one encoding, interleaved, in the codec's byte layout
// (see TSampleEncoding). A WAV head describes such frames only where its
// frame size (block align) is exactly Channels samples of its width; the
// readers refuse the others before any sample is converted (CheckFrameSize).
struct TSampleFormat
{
    TSampleEncoding Encoding = TSampleEncoding::S16;
    uint32_t Channels = 0;

    uint32_t FrameBytes() const { return Channels * SampleBytes(Encoding); }
    uint32_t BitsPerSample() const { return 8 * SampleBytes(Encoding); }

    bool operator==(const TSampleFormat &) const = default;
};
