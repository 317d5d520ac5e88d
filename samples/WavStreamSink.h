// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "samples/RawPcmOut.h"
#include "samples/SampleSink.h"
#include "wav/WavHead.h"

// A WAV file on a descriptor that cannot be seeked back (standard output, a
// pipe, a device): the RIFF and data sizes say "to the end of the file"
// (wav/WavHead.h, UnknownSize), as ffmpeg and sox write them, and are never
// patched. The descriptor stays the caller's.
class TWavStreamSink final : public TSampleSink
{
public:
    TWavStreamSink(int Fd, uint32_t SampleRate, uint32_t Channels, TSampleEncoding Encoding);

    // Chunks that Begin writes between the fmt chunk and the data (none by
    // default: the canonical 44-byte head); given before the job begins.
    void KeepChunks(std::vector<TKeptChunk> Chunks) { Kept = std::move(Chunks); }

    bool Begin() override;
    bool WriteBlock(const uint8_t *Data, uint32_t Bytes) override;
    bool Close() override;

private:
    TWavHeader Head;
    std::vector<TKeptChunk> Kept;
    TRawPcmOut Raw;
};
