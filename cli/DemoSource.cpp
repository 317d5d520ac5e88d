// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/DemoSource.h"

#include "base/LittleEndian.h"

#include <algorithm>
#include <bit>

namespace {

// The demo signal is cut into 60-second pieces. Piece n is generated with seed Seed + n, so the
// pieces differ from each other but are the same on every run.
constexpr double PieceSeconds = 60.0;
constexpr uint32_t Seed = 1;

} // namespace

TDemoSource::TDemoSource(double Seconds)
    : TotalFrames(static_cast<uint64_t>(Seconds * DemoRateHz))
{
    SetFormat(DemoRateHz, {TSampleEncoding::F32, 2}, TotalFrames);
}

bool TDemoSource::SeekFrame(uint64_t Frame)
{
    // A frame past the end is clamped to TotalFrames; the seek never fails.
    Restart(std::min(Frame, TotalFrames));
    return true;
}

int64_t TDemoSource::ReadBlock()
{
    // Once FFinal is zero or less, that value is returned and nothing more is read.
    if (FFinal <= 0)
        return FFinal;
    const auto pieceFrames = static_cast<uint64_t>(PieceSeconds * DemoRateHz);
    uint8_t *out = FBuffer.data();
    size_t done = 0;
    while (done < BlockFrames() && FFramesRead < TotalFrames) {
        const uint64_t index = FFramesRead / pieceFrames;
        // A piece is generated only when reading enters a new index. The last piece is shorter:
        // with 150 s in all, piece 2 covers the remaining 30 s.
        if (!Piece || index != PieceIndex) {
            const double seconds
                    = double(std::min(pieceFrames, TotalFrames - index * pieceFrames)) / DemoRateHz;
            Piece = std::make_unique<TStereoSignal>(
                    MakeMusicSignal(DemoRateHz, seconds, Seed + static_cast<uint32_t>(index)));
            PieceIndex = index;
        }
        const uint64_t offset = FFramesRead - index * pieceFrames;
        // The count is bounded by the room left in the block and by what is left of the piece, so
        // one block can span two pieces.
        const size_t n = static_cast<size_t>(
                std::min<uint64_t>(BlockFrames() - done, Piece->Frames() - offset));
        if (n == 0)
            break;
        // Each frame takes 8 bytes: left, then right, as little-endian binary32.
        for (size_t i = 0; i < n; ++i, out += 8) {
            PutLe32(out, std::bit_cast<uint32_t>(float(Piece->Left[offset + i])));
            PutLe32(out + 4, std::bit_cast<uint32_t>(float(Piece->Right[offset + i])));
        }
        done += n;
        FFramesRead += n;
    }
    // A call that yields no frames sets FFinal to ReadEnd, which later calls return. Otherwise the
    // return value is the byte count, frames times BlockAlign.
    if (done == 0)
        FFinal = ReadEnd;
    return int64_t(done) * BlockAlign();
}
