#pragma once

#include "sndfile/SampleSink.h"
#include "sndfile/SampleSource.h"
#include "wav/WavFileIn.h"
#include "wav/WavFileOut.h"

#include <vector>

// The WAV reader and writer as the decode job's source and sink, so the job
// has one loop for every input and output. Both hold a reference: the reader
// and writer stay their owner's, open or closed as the owner left them.

// Blocks come straight from the reader's buffer, in the geometry its head
// gave (the reader's block, not necessarily 100 ms), with the head's fields
// as read, also those the job refuses.
class TWavSource final : public TSampleSource
{
public:
    explicit TWavSource(TWavFileIn &WavIn);

    // Takes the reader's format and geometry; called by the job at its start.
    void Begin();
    // The reader's bytes; 0 (ReadEnd) when it reports the end of the data,
    // ReadFailed when the reader ended it on a read error or a file that
    // became shorter (the bytes read before that are handed out first).
    int64_t ReadBlock() override;
    uint64_t MissingDataBytes() const override { return WavIn.MissingDataBytes(); }
    void Close() override { WavIn.Close(); }

private:
    TWavFileIn &WavIn;
};

// A canonical WAV head (44 bytes, fmt of 16) for samples in Encoding.
TWavHeader CanonicalWavHeader(uint32_t SampleRate, uint32_t Channels, TSampleEncoding Encoding);
// The data chunk head with a zero size, corrected when the file is complete.
TChunkHead EmptyDataHead();

// A chunk carried from an input to the output unchanged.
struct TKeptChunk
{
    TChunkId Id {};
    std::vector<uint8_t> Body;
};

// Writes through a TWavFileOut whose file is open: Begin writes the writer's
// Header and DataHead as placeholders (copied first from HeadFrom's when one
// is given: the window's job) that claim no data, so a process killed before
// Close leaves a head that never claims more than the file holds; Settle rewrites them to the data
// written, Close does that and closes the writer.
class TWavSink final : public TSampleSink
{
public:
    explicit TWavSink(TWavFileOut &WavOut, const TWavFileIn *HeadFrom = nullptr);

    bool Begin() override;
    // The writer's own buffer, for a block that fits it.
    uint8_t *BlockBuffer(uint32_t Bytes) override;
    // A block larger than the writer's buffer goes out in several writes.
    bool WriteBlock(const uint8_t *Bytes, uint32_t Count) override;
    bool Settle() override;
    // Appends the kept chunks after the data, then completes the head.
    bool Close() override;

    // Chunks that Close writes after the data (none by default: the window's
    // bytes).
    void KeepChunks(std::vector<TKeptChunk> Chunks) { Kept = std::move(Chunks); }

private:
    TWavFileOut &WavOut;
    const TWavFileIn *HeadFrom;
    std::vector<TKeptChunk> Kept;
    bool Failed = false;
};
