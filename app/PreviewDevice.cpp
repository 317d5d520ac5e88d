// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PreviewDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Enough marks for several seconds of 20 ms blocks: far more than any
// sink's buffer holds between handing out and playing.
constexpr size_t MaxMarks = 512;

// Widens each sample to float and lays the two channels out as L0 R0 L1 R1; To is resized to
// exactly 2 * Frames samples, so a vector kept between blocks reuses its storage.
void Interleave(const double *Left, const double *Right, uint32_t Frames, std::vector<float> &To)
{
    To.resize(size_t(Frames) * 2);
    for (uint32_t i = 0; i < Frames; ++i) {
        To[2 * i] = float(Left[i]);
        To[2 * i + 1] = float(Right[i]);
    }
}

int16_t ToInt16(float Sample)
{
    // Scales so that full scale maps to the 16-bit range and rounds to the nearest step; the clamp
    // turns 1.0 (32768 after scaling) into 32767 instead of letting it wrap, while -1.0 gives
    // -32768 exactly.
    const float scaled = std::nearbyint(Sample * 32768.0f);
    return int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
}

} // namespace

TPreviewDevice::TPreviewDevice(TPreviewSource &Source, QObject *Parent)
    : QIODevice(Parent)
    , Source(Source)
{ }

// Marks and the byte count are cleared before moving, so PlayedAt never maps bytes of the new
// stream against blocks of the old one. SeekFrame is read back from the source after its Seek, so
// it holds the frame the source settled on. The first block is fetched here, so its mark starts at
// byte 0.
void TPreviewDevice::Seek(uint64_t Frame)
{
    Marks.clear();
    HandedOut = 0;
    Block.Frames = 0;
    Block.NextFrame = 0;
    Source.Seek(Frame);
    SeekFrame = Source.Position();
    FetchBlock();
}

uint64_t TPreviewDevice::Position() const
{
    // Inside a block this is its first frame plus the frames already read; once no block is left,
    // the source's own position stands.
    return Block.Frames ? Block.FirstFrame + Block.NextFrame : Source.Position();
}

bool TPreviewDevice::FetchBlock()
{
    // Both streams of the block are copied, so SetStream can switch between them partway through
    // the block. The mark pairs the byte count where the block starts with its first frame and
    // action; PlayedAt maps played bytes back through these marks.
    Block.NextFrame = 0;
    Block.Frames = Source.NextBlock();
    if (Block.Frames == 0)
        return false;
    Block.FirstFrame = Source.BlockStart();
    Interleave(Source.Left(TPreviewStream::Original), Source.Right(TPreviewStream::Original),
               Block.Frames, Block.Original);
    Interleave(Source.Left(TPreviewStream::Decoded), Source.Right(TPreviewStream::Decoded),
               Block.Frames, Block.Decoded);
    FActionDb = Source.ActionDb();
    Marks.push_back({HandedOut, Block.FirstFrame, FActionDb});
    // Only the newest MaxMarks blocks are kept; a byte older than the oldest kept mark falls into
    // PlayedAt's before-the-first-mark case.
    if (Marks.size() > MaxMarks)
        Marks.pop_front();
    return true;
}

qint64 TPreviewDevice::bytesAvailable() const
{
    // Everything to the end of the capture: a sink that pulls no more than
    // is available must not see a block boundary as an underrun.
    const uint64_t total = Source.TotalFrames();
    const uint64_t at = Position();
    // Zero once finished or at the capture's end. The byte count is capped at INT64_MAX / 2, so
    // adding the base class's buffered bytes cannot overflow qint64.
    const uint64_t frames = Finished() || at >= total ? 0 : total - at;
    return qint64(std::min<uint64_t>(frames * BytesPerFrame(), INT64_MAX / 2))
            + QIODevice::bytesAvailable();
}

qint64 TPreviewDevice::readData(char *Data, qint64 MaxSize)
{
    const int frameBytes = BytesPerFrame();
    qint64 written = 0;
    // Only whole frames are written. For example, Float32 frames take 8 bytes, so MaxSize 100
    // gives 12 frames (96 bytes) and leaves 4 bytes unused; a MaxSize below one frame returns 0.
    while (MaxSize - written >= frameBytes) {
        // A used-up block is replaced by the next one; at the end of the capture the loop stops
        // with what was written so far.
        if (Block.NextFrame == Block.Frames && !FetchBlock())
            break;
        // A single copy never crosses a block boundary; the loop carries on into the next block.
        const uint32_t frames = uint32_t(
                std::min<qint64>(Block.Frames - Block.NextFrame, (MaxSize - written) / frameBytes));
        const std::vector<float> &from
                = FStream == TPreviewStream::Original ? Block.Original : Block.Decoded;
        const float *samples = from.data() + size_t(Block.NextFrame) * 2;
        char *to = Data + written;
        if (FSampleFormat == TSampleFormat::Float32) {
            std::memcpy(to, samples, size_t(frames) * 2 * sizeof(float));
        } else {
            // Int16 output converts each float sample; Float32 output needs no conversion, because
            // the block already holds floats.
            for (uint32_t i = 0; i < frames * 2; ++i) {
                const int16_t s = ToInt16(samples[i]);
                std::memcpy(to + 2 * i, &s, 2);
            }
        }
        Block.NextFrame += frames;
        written += qint64(frames) * frameBytes;
    }
    // HandedOut becomes the FirstByte of the next block's mark.
    HandedOut += written;
    return written;
}

// upper_bound finds the first mark that starts after Bytes, and the mark before it holds Bytes.
// For example, with marks at bytes 0 and 7680, Bytes 8000 uses the second mark: its FirstFrame
// plus 320 / 8 = 40 frames in Float32.
TPreviewDevice::TPlayed TPreviewDevice::PlayedAt(qint64 Bytes) const
{
    // The last block that began at or before Bytes.
    auto after = std::upper_bound(Marks.begin(), Marks.end(), Bytes,
                                  [](qint64 B, const TBlockMark &M) { return B < M.FirstByte; });
    // Bytes before the first kept mark give the Seek frame, with the oldest known action.
    if (after == Marks.begin())
        return {SeekFrame, Marks.empty() ? FActionDb : Marks.front().ActionDb};
    const TBlockMark &mark = *std::prev(after);
    const uint64_t frame = mark.FirstFrame + uint64_t((Bytes - mark.FirstByte) / BytesPerFrame());
    return {frame, mark.ActionDb};
}
