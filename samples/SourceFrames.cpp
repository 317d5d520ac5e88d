// SPDX-License-Identifier: GPL-3.0-or-later
#include "samples/SourceFrames.h"

#include <algorithm>

// Each channel holds one block of BlockFrames doubles. The first block starts at the frame the
// source is already at, with none in hand.
TSourceFrames::TSourceFrames(TSampleSource &Source)
    : Source(Source)
    , Format(Source.Format())
    , BlockLeft(Source.BlockFrames())
    , BlockRight(Source.BlockFrames())
    , BlockStart(Source.FramesRead())
{ }

bool TSourceFrames::NextBlock()
{
    // Moves past the block in hand before reading, so after an end or failure an empty block sits
    // where the data stopped.
    const uint64_t next = BlockStart + BlockCount;
    BlockStart = next;
    BlockCount = 0;
    if (Ended)
        return false;
    const int64_t got = Source.ReadBlock();
    if (got < 0) {
        // Any negative result fails here, a cut frame included. The text is never empty, so Read
        // stops from then on.
        FError = Source.ErrorText().empty() ? "the input could not be read" : Source.ErrorText();
        return false;
    }
    if (got == TSampleSource::ReadEnd) {
        Ended = true;
        return false;
    }
    const uint32_t bytes = static_cast<uint32_t>(got);
    DecodeBlock(Format, Source.Buffer(), bytes, BlockLeft.data(), BlockRight.data());
    // A block of no frames reads as the end.
    BlockCount = std::min<size_t>(CodecFrames(Format, bytes), BlockLeft.size());
    return BlockCount > 0;
}

size_t TSourceFrames::Read(uint64_t StartFrame, size_t Frames, double *Left, double *Right)
{
    if (!FError.empty())
        return 0;
    // The frame right after the block counts as in hand, so reads in order go on with NextBlock
    // and never seek.
    const bool inHand = StartFrame >= BlockStart && StartFrame <= BlockStart + BlockCount;
    if (!inHand) {
        if (!Source.SeekFrame(StartFrame)) {
            FError = Source.ErrorText();
            return 0;
        }
        BlockStart = Source.FramesRead();
        BlockCount = 0;
        Ended = false;
        // SeekFrame cuts to the frames held, so landing short of StartFrame means it lies past the
        // end; no error is set.
        if (BlockStart != StartFrame)
            return 0; // beyond the end
    }
    size_t done = 0;
    while (done < Frames) {
        const uint64_t at = StartFrame + done;
        if (at >= BlockStart + BlockCount && !NextBlock())
            break;
        const size_t offset = static_cast<size_t>(at - BlockStart);
        // For example, 1000 frames wanted at offset 4000 of a 4410-frame block: 410 come from this
        // block and the rest from the next.
        const size_t n = std::min(Frames - done, BlockCount - offset);
        std::copy_n(BlockLeft.begin() + long(offset), n, Left + done);
        std::copy_n(BlockRight.begin() + long(offset), n, Right + done);
        done += n;
    }
    return done;
}
