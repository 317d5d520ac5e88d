// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "samples/SampleSink.h"
#include "wav/WavFileIn.h"
#include "wav/WavFileOut.h"

#include <vector>

// Writes through a TWavFileOut whose file is open (a seekable regular file):
// Begin writes the writer's Header and DataHead as placeholders (copied first
// from HeadFrom's when one is given: the window's job) that claim no data, so
// a process killed before Close leaves a head that never claims more than the
// file holds; Settle rewrites them to the data written, Close does that and
// closes the writer. The writer stays its owner's.
class TWavSink final : public TSampleSink
{
public:
    explicit TWavSink(TWavFileOut &WavOut, const TWavFileIn *HeadFrom = nullptr);

    bool Begin() override;
    // The writer's own buffer, for a block that fits it.
    uint8_t *BlockBuffer(uint32_t Bytes) override;
    // Any number of bytes in one write, from the writer's buffer or not.
    bool WriteBlock(const uint8_t *Data, uint32_t Bytes) override;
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
