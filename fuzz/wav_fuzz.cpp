// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a WAV file: list its chunks and read their bodies (the
// walk --keep-metadata uses), parse the head, read every block, decode each
// block with the head's format and encode it back.

#include "MemFile.h"
#include "pcm/pcmcodec.h"
#include "samples/WavFormat.h"
#include "wav/WavFileIn.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The largest frame count a 76800-byte block converts (2-byte frames).
constexpr uint32_t kMaxFrames = TWavFileIn::BufferBytes / 2;

std::array<double, kMaxFrames> Left, Right;
std::array<uint8_t, TWavFileIn::BufferBytes> Encoded;

// Enough to pass several blocks and the end, few enough to stay fast.
constexpr int kMaxBlocks = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    static const int Fd = MemFile("wav_fuzz");
    static const std::string Path = MemFilePath(Fd);
    FillMemFile(Fd, Data, Size);

    // A fresh reader per input: the interval it keeps must not leak between inputs.
    auto In = std::make_unique<TWavFileIn>();
    In->Filename = Path;
    if (!In->Open())
        __builtin_trap();
    // Every listed chunk lies inside the file, in order, and its body reads
    // exactly when the file holds all of it.
    uint64_t Next = 12;
    std::vector<uint8_t> Body;
    for (const TChunkPlace &Chunk : In->ListChunks()) {
        if (Chunk.Offset < Next || Chunk.Offset + TChunkHead::Bytes > Size)
            __builtin_trap();
        Next = Chunk.Offset + TChunkHead::Bytes;
        const bool Whole = Size - Next >= Chunk.Head.Size;
        if (In->ReadChunkBody(Chunk, Body) != Whole || Body.size() != (Whole ? Chunk.Head.Size : 0)
            || (Whole && !Body.empty() && std::memcmp(Body.data(), Data + Next, Body.size()) != 0))
            __builtin_trap();
    }

    bool Ended = false;
    In->OnEOFReached = [&] { Ended = true; };
    if (In->ReadHeader() != TWavFileIn::HeadOk)
        return 0;

    // The format the WAV source takes from the head (the job refuses heads
    // whose frame size is not its own, but the codec must stay inside the
    // block whatever it is given).
    const TSampleFormat Format {WavEncoding(In->FormatTag(), In->BitsPerSample()), In->Channels()};
    const TPcmEncoding Encoding = SelectEncoding(Format);
    for (int Block = 0; Block < kMaxBlocks && !Ended; ++Block) {
        const uint32_t n = In->ReadBlock();
        if (n > In->BlockBytes() || n > TWavFileIn::BufferBytes)
            __builtin_trap();
        const uint32_t Frames = CodecFrames(Format, n);
        // The codec's whole-frame reach must stay inside the block buffer.
        if (uint64_t(Frames) * Format.FrameBytes() > TWavFileIn::BufferBytes)
            __builtin_trap();
        DecodeBlock(Format, In->Buffer().data(), n, Left.data(), Right.data());
        EncodeBlock(Format, Left.data(), Right.data(), n, Encoded.data());
        const bool Exact = Encoding == TPcmEncoding::Int16Mono
                || Encoding == TPcmEncoding::Int16Stereo || Encoding == TPcmEncoding::Int24Mono
                || Encoding == TPcmEncoding::Int24Stereo;
        if (Exact && std::memcmp(In->Buffer().data(), Encoded.data(), n) != 0)
            __builtin_trap();
    }
    return 0;
}
