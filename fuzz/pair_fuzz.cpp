// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as two mono files (the first two bytes say where the left
// one ends), paired as --pair pairs them: the pair hands out the two sides'
// samples interleaved, exactly as each side alone delivers them, in blocks of
// whole frames; it ends where both sides end, and fails where one side fails
// or ends before the other; from files it moves to any frame.

#include "MemFile.h"
#include "samples/PairSource.h"
#include "sndfile/SndFileIn.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TSide
{
    std::vector<uint8_t> Bytes; // every sample the side delivered alone
    int64_t Final = 0;
};

// One side read alone through a fresh reader, as the pair's own will read it.
TSide ReadAlone(const std::string &Path)
{
    TSide Side;
    TSndFileIn In;
    if (!In.Open(Path))
        __builtin_trap(); // it opened for the pair
    int64_t n;
    while ((n = In.ReadBlock()) > 0)
        Side.Bytes.insert(Side.Bytes.end(), In.Buffer(), In.Buffer() + n);
    Side.Final = n;
    return Side;
}

// The interleaving of frames [From, Frames) of both sides.
std::vector<uint8_t> Interleave(const TSide &L, const TSide &R, uint32_t SampleBytes, uint64_t From,
                                uint64_t Frames)
{
    std::vector<uint8_t> Out;
    for (uint64_t i = From; i < Frames; ++i) {
        Out.insert(Out.end(), L.Bytes.begin() + long(i * SampleBytes),
                   L.Bytes.begin() + long((i + 1) * SampleBytes));
        Out.insert(Out.end(), R.Bytes.begin() + long(i * SampleBytes),
                   R.Bytes.begin() + long((i + 1) * SampleBytes));
    }
    return Out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    static const int LeftFd = MemFile("pair_fuzz_left");
    static const int RightFd = MemFile("pair_fuzz_right");
    static const std::string LeftPath = MemFilePath(LeftFd);
    static const std::string RightPath = MemFilePath(RightFd);
    if (Size < 2)
        return 0;
    const size_t Rest = Size - 2;
    const size_t Split = std::min<size_t>(Rest, size_t(Data[0]) | size_t(Data[1]) << 8);
    FillMemFile(LeftFd, Data + 2, Split);
    FillMemFile(RightFd, Data + 2 + Split, Rest - Split);

    auto Left = std::make_unique<TSndFileIn>();
    auto Right = std::make_unique<TSndFileIn>();
    if (!Left->Open(LeftPath) || !Right->Open(RightPath))
        return 0;
    const bool Mono = Left->Channels() == 1 && Right->Channels() == 1;
    const bool Same = Mono && Left->SampleRate() == Right->SampleRate()
            && Left->Format().Encoding == Right->Format().Encoding
            && (!Left->FrameCount() || !Right->FrameCount()
                || *Left->FrameCount() == *Right->FrameCount());
    TPairSource Pair(std::move(Left), std::move(Right));
    if (Pair.Mismatch().empty() != Same)
        __builtin_trap();
    if (!Same)
        return 0;

    const TSide L = ReadAlone(LeftPath);
    const TSide R = ReadAlone(RightPath);
    const uint32_t SampleBytes = Pair.BlockAlign() / 2;
    const uint64_t LFrames = L.Bytes.size() / SampleBytes;
    const uint64_t RFrames = R.Bytes.size() / SampleBytes;
    const uint64_t Frames = std::min(LFrames, RFrames);
    int64_t Final = 1;
    const std::vector<uint8_t> Got = ReadAllBlocks(Pair, Final);
    // What both sides hold, interleaved, up to where the pair ended.
    const uint64_t GotFrames = Got.size() / Pair.BlockAlign();
    if (GotFrames > Frames || Got != Interleave(L, R, SampleBytes, 0, GotFrames))
        __builtin_trap();
    const bool SideFailed = L.Final < 0 || R.Final < 0;
    if (!SideFailed) {
        // Both ended well: all frames, and an end only where they agree.
        const bool Agree = LFrames == RFrames;
        if (GotFrames != Frames
            || Final != (Agree ? TSampleSource::ReadEnd : TSampleSource::ReadFailed))
            __builtin_trap();
    } else if (Final >= 0) {
        __builtin_trap(); // a failed side never ends the pair well
    }

    if (Pair.CanSeek() && Final == TSampleSource::ReadEnd) {
        const uint64_t Frame = (uint64_t(Size) * 2654435761u) % (Frames + 1);
        // A damaged side's decoder may refuse to seek (libsndfile's FLAC
        // after an error): said, not a fault.
        if (!Pair.SeekFrame(Frame)) {
            if (Pair.ErrorText().empty())
                __builtin_trap();
            return 0;
        }
        const std::vector<uint8_t> Again = ReadAllBlocks(Pair, Final);
        if (Final != TSampleSource::ReadEnd
            || Again != Interleave(L, R, SampleBytes, Frame, Frames))
            __builtin_trap();
    }
    return 0;
}
