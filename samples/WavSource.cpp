// SPDX-License-Identifier: GPL-3.0-or-later
#include "samples/WavSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

TWavSource::TWavSource(TWavFileIn &WavIn)
    : WavIn(WavIn)
{
    BeginJob();
}

void TWavSource::BeginJob()
{
    std::optional<uint64_t> frames;
    const uint32_t align = WavIn.BlockAlign();
    const uint64_t present
            = WavIn.FileBytes() > WavIn.DataStart() ? WavIn.FileBytes() - WavIn.DataStart() : 0;
    if (align > 0 && !WavIn.IsStream()) {
        // What the file holds: a capture cut short holds less than its head says.
        frames = std::min(WavIn.DataBytes(), present) / align;
    }
    // Sample bytes behind a data chunk that claims too little (a recorder
    // that died before fixing its head): not decoded, but said.
    UnclaimedBytes = 0;
    const uint32_t size = WavIn.DataHead().Size;
    if (size != UnknownSize && size < present && !WavIn.IsStream()) {
        const uint64_t rest = WavIn.UnchunkedBytesAfter(WavIn.DataStart() + size, size & 1u);
        UnclaimedBytes = align > 0 && rest >= align ? rest : 0;
    }
    CutFrameBytes = 0;
    SetWavFormat(WavIn.SampleRate(), WavIn.Channels(), align, WavIn.FormatTag(),
                 WavIn.BitsPerSample(), WavIn.BlockFrames(), frames, WavIn.Buffer().data());
}

int64_t TWavSource::ReadBlock()
{
    if (FFinal < 0)
        return FFinal;
    uint32_t n = WavIn.ReadBlock();
    if (n == 0 && WavIn.ReadError() != 0) {
        FError = WavIn.ReadError() == ESTALE ? "the file became shorter while it was read"
                                             : std::strerror(WavIn.ReadError());
        FFinal = ReadFailed;
        return ReadFailed;
    }
    if (n == 0 && WavIn.IsStream() && FFinal > 0 && !FinishStream())
        return ReadFailed;
    if (BlockAlign() == 0)
        return n;
    // Only the data's last block can end inside a frame.
    if (const uint32_t cut = n % BlockAlign(); cut > 0) {
        CutFrameBytes = cut;
        n -= cut;
        if (n == 0)
            return ReadBlock(); // the end, as the reader signals it
    }
    FFramesRead += n / BlockAlign();
    return n;
}

bool TWavSource::FinishStream()
{
    if (const uint64_t missing = WavIn.MissingDataBytes(); missing > 0) {
        // A pipe that ends early is a writer that failed, not a capture
        // whose recorder stopped: what it would have sent is lost.
        FError = "the stream ended " + std::to_string(missing)
                + " bytes before the end of the data its head gives";
        FFinal = ReadFailed;
        return false;
    }
    const uint32_t size = WavIn.DataHead().Size;
    if (size != UnknownSize) {
        const uint64_t rest = WavIn.UnchunkedBytesAfter(WavIn.DataStart() + size, size & 1u);
        UnclaimedBytes = BlockAlign() > 0 && rest >= BlockAlign() ? rest : 0;
    }
    FFinal = ReadEnd;
    return true;
}

bool TWavSource::SeekFrame(uint64_t Frame)
{
    if (FFinal < 0 || BlockAlign() == 0) {
        FError = "the input cannot be read any more";
        return false;
    }
    const uint64_t frame = std::min<uint64_t>(Frame, FrameCount().value_or(0));
    if (!WavIn.SeekData(frame * BlockAlign())) {
        FError = "the input cannot be read from any position";
        return false;
    }
    CutFrameBytes = 0;
    Restart(frame);
    return true;
}

TDataMismatch TWavSource::DataMismatch() const
{
    TDataMismatch mismatch;
    mismatch.MissingBytes = WavIn.MissingDataBytes();
    mismatch.UnclaimedBytes = UnclaimedBytes;
    mismatch.CutFrameBytes = CutFrameBytes;
    mismatch.AppendedBytes = WavIn.AppendedBytes();
    return mismatch;
}
