// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "samples/SampleSource.h"

#include <memory>

// Two mono sources as the two channels of one stereo source: Left's samples
// go first in every frame. Both must agree in rate, encoding and (where both
// know it) length; a source that ends before the other makes the read fail,
// since the pair would otherwise invent or drop samples. Blocks of the two
// sides need not be the same size: each side is buffered until both can
// give the frames of one block.
class TPairSource final : public TSampleSource
{
public:
    // Takes both sources; they must be open and mono. The names say which
    // side failed in ErrorText (a file's name, as messages show it).
    TPairSource(std::unique_ptr<TSampleSource> Left, std::unique_ptr<TSampleSource> Right,
                std::string LeftName = "the left file", std::string RightName = "the right file");

    // Empty when the two can be paired; otherwise what differs, in words
    // ("the sample rates differ (44100 Hz and 48000 Hz)").
    const std::string &Mismatch() const { return FMismatch; }

    // ReadFailed with ErrorText set when a side fails (its name, then its
    // own text) or ends before the other; ReadCutFrame as a side reports it.
    int64_t ReadBlock() override;
    // When both sides can.
    bool CanSeek() const override;
    bool SeekFrame(uint64_t Frame) override;
    // Both sides' together.
    TDataMismatch DataMismatch() const override;
    void Close() override;

private:
    struct TSide
    {
        std::unique_ptr<TSampleSource> Source;
        std::string Name;
        std::vector<uint8_t> Pending; // read, not yet handed out
        size_t Start = 0; // first byte of Pending not handed out
        bool Ended = false;

        size_t FramesPending(uint32_t SampleBytes) const
        {
            return (Pending.size() - Start) / SampleBytes;
        }
    };

    // Reads Side until it holds Frames frames or ends; the failure to hand on, or 1.
    int64_t Fill(TSide &Side, size_t Frames);
    int64_t Fail(int64_t Result, std::string Text);

    TSide Left, Right;
    std::string FMismatch;
};
