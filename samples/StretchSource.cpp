// SPDX-License-Identifier: GPL-3.0-or-later
#include "samples/StretchSource.h"

#include <algorithm>

// End is held within the input's frame count and never below First: First 1000, EndFrame 50000 and
// 30000 frames held give 30000.
TStretchSource::TStretchSource(TSampleSource &Inner, uint64_t FirstFrame, uint64_t EndFrame)
    : Inner(Inner)
    , First(FirstFrame)
    , End(std::max(FirstFrame, std::min(EndFrame, Inner.FrameCount().value_or(EndFrame))))
{
    TakeFormat(Inner, End);
    Restart(First);
}

void TStretchSource::BeginJob()
{
    Inner.BeginJob();
    // Taken again after Inner.BeginJob, which may set a new format and buffer address.
    TakeFormat(Inner, End);
    if (!Inner.SeekFrame(First)) {
        FError = Inner.ErrorText();
        FFinal = ReadFailed;
        return;
    }
    Restart(Inner.FramesRead());
}

int64_t TStretchSource::ReadBlock()
{
    if (FFinal <= 0)
        return FFinal;
    if (FFramesRead >= End) {
        FFinal = ReadEnd;
        return ReadEnd;
    }
    const int64_t got = Inner.ReadBlock();
    if (got <= 0) {
        FError = Inner.ErrorText();
        FDroppedBytes = Inner.DroppedBytes();
        FFinal = got;
        return got;
    }
    const uint64_t align = BlockAlign();
    const uint64_t left = (End - FFramesRead) * align;
    // At BlockAlign 4, with 9000 of End 10000 read and 17640 bytes got, 4000 bytes are handed out
    // and the next call gives ReadEnd.
    const int64_t bytes = std::min<int64_t>(got, int64_t(left));
    FFramesRead += uint64_t(bytes) / align;
    return bytes;
}

TDataMismatch TStretchSource::DataMismatch() const
{
    // A stretch ending before the input's frames never met the input's end.
    if (Inner.FrameCount() && End < *Inner.FrameCount())
        return {};
    return Inner.DataMismatch();
}
