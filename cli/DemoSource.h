// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "musicsignal/MusicSignal.h"
#include "samples/SampleSource.h"

#include <cstdint>
#include <memory>

// cxencode --demo-signal: the music-like test signal as a sample source of
// 32-bit float stereo frames at DemoRateHz, made in pieces of a minute
// (distinct seeds), so a long demo needs no more memory than one piece. It
// goes through the same job as a file, so the encoded demo is exactly the
// encoding of the clean file written beside it.
class TDemoSource final : public TSampleSource
{
public:
    static constexpr uint32_t DemoRateHz = 44100;

    explicit TDemoSource(double Seconds);

    int64_t ReadBlock() override;
    bool CanSeek() const override { return true; }
    bool SeekFrame(uint64_t Frame) override;

private:
    uint64_t TotalFrames;
    std::unique_ptr<TStereoSignal> Piece;
    uint64_t PieceIndex = 0;
};
