// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/PreviewSource.h"

#include "decode/DecodeJob.h"

#include <algorithm>

TPreviewSource::TPreviewSource() = default;

TPreviewSource::~TPreviewSource() = default;

bool TPreviewSource::Open(TSampleSource &Source)
{
    // Closing first means a refused input leaves the object closed, as Open promises. The input
    // checks are the same CheckJobInput a decode job runs.
    Close();
    if (!Source.CanSeek() || Source.SampleRate() == 0
        || CheckJobInput(Source.Channels(), Source.BlockAlign(), Source.FormatTag(),
                         Source.BitsPerSample())
                != TJobResult::Done)
        return false;
    Src = &Source;
    Format = Source.Format();
    // With no frame count from the source, FTotalFrames is 0, and Seek then always clamps to frame
    // 0.
    FTotalFrames = Source.FrameCount().value_or(0);
    // A piece is BlockMs of audio, never less than one frame. For example, 44100 Hz × 20 / 1000
    // gives 882 frames. The 64-bit product keeps high rates from overflowing.
    PieceFrames = std::max<uint32_t>(1, uint32_t(uint64_t(Source.SampleRate()) * BlockMs / 1000));
    // Every buffer must hold a whole decoded source block and also one piece, so it takes the
    // larger of the two.
    const uint32_t frames = std::max(Source.BlockFrames(), PieceFrames);
    InLeft.assign(frames, 0.0);
    InRight.assign(frames, 0.0);
    OutLeft.assign(frames, 0.0);
    OutRight.assign(frames, 0.0);
    OutBytes.assign(size_t(frames) * Format.FrameBytes(), 0);
    // LeadInStart(0) is 0, so no lead-in runs here: this only sets up the expander and reads
    // nothing.
    Restart(0);
    return true;
}

void TPreviewSource::Close()
{
    Src = nullptr;
    FTotalFrames = 0;
    FPosition = 0;
    FBlockStart = 0;
    FBlockFrames = 0;
    InCount = 0;
}

void TPreviewSource::SetMode(TCXMode Mode)
{
    // Only a real change sets the flag. The restart waits for the next NextBlock, so setters may
    // be called freely between blocks.
    if (Mode != WantedMode)
        SettingsChanged = true;
    WantedMode = Mode;
}

void TPreviewSource::SetLevel(double Db)
{
    if (Db != WantedLevelDb)
        SettingsChanged = true;
    WantedLevelDb = Db;
}

bool TPreviewSource::Seek(uint64_t Frame)
{
    if (!Src)
        return false;
    Restart(std::min(Frame, FTotalFrames));
    return true;
}

bool TPreviewSource::ReadSourceBlock()
{
    // FramesRead is taken before the read, so it is the first frame of the block about to be read.
    // The block then covers [InStart, InStart + InCount).
    InStart = Src->FramesRead();
    InCount = 0;
    const int64_t got = Src->ReadBlock();
    // End of data and a read error both leave InCount at 0, so NextBlock treats the next position
    // as outside the block.
    if (got <= 0)
        return false;
    const uint32_t bytes = uint32_t(got);
    DecodeBlock(Format, Src->Buffer(), bytes, InLeft.data(), InRight.data());
    // The count is capped at the buffer size, so a block larger than Open sized the buffers for
    // never overruns them.
    InCount = std::min<uint32_t>(CodecFrames(Format, bytes), uint32_t(InLeft.size()));
    return InCount > 0;
}

void TPreviewSource::Restart(uint64_t Frame)
{
    // The flag is cleared before the setup so that NextBlock does not restart again. The expander
    // is set up cleared, with the current wanted settings.
    SettingsChanged = false;
    FBlockFrames = 0;
    FBlockStart = Frame;
    PieceOffset = 0;
    InCount = 0;
    CXCalc.SetLevel(WantedLevelDb);
    CXCalc.Setup(Src->SampleRate(), 2, WantedMode);

    // For example, at 48000 Hz and Frame 300000 the lead is 240000 frames, so frames 60000 through
    // 299999 are processed and dropped.
    uint64_t at = LeadInStart(Frame, Src->SampleRate());
    if (!Src->SeekFrame(at))
        at = Frame; // nothing to read: NextBlock reports the end
    InStart = at;
    // The lead-in output goes to OutLeft and OutRight as scratch and is overwritten by the first
    // piece handed out.
    while (at < Frame) {
        if (!ReadSourceBlock())
            break;
        // The last lead-in block may reach past Frame: only its frames before
        // Frame belong to the lead-in; the rest are the first to be heard.
        const uint32_t take = uint32_t(std::min<uint64_t>(InCount, Frame - at));
        CXCalc.Process(InLeft.data(), InRight.data(), OutLeft.data(), OutRight.data(), take);
        at += take;
    }
    // The loop leaves InStart and InCount on the last block read, which may already hold Frame.
    // NextBlock then takes its pieces from that block without reading again.
    FPosition = Frame;
}

uint32_t TPreviewSource::NextBlock()
{
    FBlockFrames = 0;
    if (!Src)
        return 0;
    // A settings change reruns the lead-in up to the current position, so the next block matches a
    // decode with the new settings.
    if (SettingsChanged)
        Restart(FPosition);
    // A position outside the decoded block reads the next source block. If that block still does
    // not hold the position, the stream ends with 0.
    if (FPosition < InStart || FPosition >= InStart + InCount) {
        if (!ReadSourceBlock() || FPosition < InStart || FPosition >= InStart + InCount)
            return 0;
    }
    PieceOffset = uint32_t(FPosition - InStart);
    // A piece never crosses the end of a source block. For example, with a 4096-frame block and
    // 882-frame pieces there are four pieces of 882 and one of 568.
    const uint32_t frames = std::min<uint32_t>(PieceFrames, InCount - PieceOffset);
    const double *inLeft = InLeft.data() + PieceOffset;
    const double *inRight = InRight.data() + PieceOffset;
    CXCalc.Process(inLeft, inRight, OutLeft.data(), OutRight.data(), frames);
    // Through the file's encoding and back: the samples the output file holds.
    const uint32_t bytes = frames * Format.FrameBytes();
    EncodeBlock(Format, OutLeft.data(), OutRight.data(), bytes, OutBytes.data());
    DecodeBlock(Format, OutBytes.data(), bytes, OutLeft.data(), OutRight.data());
    FBlockStart = FPosition;
    FBlockFrames = frames;
    FPosition += frames;
    return frames;
}

const double *TPreviewSource::Left(TPreviewStream Stream) const
{
    // The original stream points into the input block at the piece's offset, while the decoded
    // stream always starts at the front of the output buffers.
    return Stream == TPreviewStream::Original ? InLeft.data() + PieceOffset : OutLeft.data();
}

const double *TPreviewSource::Right(TPreviewStream Stream) const
{
    return Stream == TPreviewStream::Original ? InRight.data() + PieceOffset : OutRight.data();
}
