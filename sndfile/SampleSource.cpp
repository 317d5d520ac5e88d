/*
 * Sets or forgets a source's format and counters. SetFormat sizes the buffer for one block of
 * about a tenth of a second, and ClearFormat empties it and makes ReadEnd the repeated result.
 */
#include "sndfile/SampleSource.h"

#include <algorithm>

void TSampleSource::SetFormat(uint32_t SampleRate, uint32_t Channels, TSampleEncoding Encoding,
                              std::optional<uint64_t> FrameCount)
{
    FSampleRate = SampleRate;
    FChannels = Channels;
    FEncoding = Encoding;
    FFrameCount = FrameCount;
    // At 44100 Hz a block is 4410 frames, and below 10 Hz it is one frame.
    FBlockFrames = std::max<uint32_t>(1, SampleRate / 10);
    FBuffer.assign(static_cast<size_t>(FBlockFrames) * BlockAlign(), 0);
    FFramesRead = 0;
    FDroppedBytes = 0;
    FFinal = 1;
    FError.clear();
}

void TSampleSource::ClearFormat()
{
    FSampleRate = 0;
    FChannels = 0;
    FFrameCount.reset();
    FBlockFrames = 0;
    FBuffer.clear();
    FFramesRead = 0;
    FDroppedBytes = 0;
    FFinal = ReadEnd;
}
