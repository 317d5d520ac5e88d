// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav/WavHead.h"

#include "base/LittleEndian.h"

#include <cstring>

namespace {

// Copies the four id bytes as they are, with no terminator.
void PutId(uint8_t *p, const TChunkId &Id)
{
    std::memcpy(p, Id.data(), 4);
}

} // namespace

// The format fields start at offset 20 with the same relative offsets LoadFmtFields reads, so
// Load(Store(h)) gives h back.
void TWavHeader::Store(uint8_t *Out) const
{
    PutId(Out, RiffId);
    PutLe32(Out + 4, RiffSize);
    PutId(Out + 8, WaveId);
    PutId(Out + 12, FmtId);
    PutLe32(Out + 16, FmtSize);
    PutLe16(Out + 20, FormatTag);
    PutLe16(Out + 22, Channels);
    PutLe32(Out + 24, SampleRate);
    PutLe32(Out + 28, ByteRate);
    PutLe16(Out + 32, BlockAlign);
    PutLe16(Out + 34, BitsPerSample);
}

// Ids and sizes are taken as found, with no check; the caller compares them.
TWavHeader TWavHeader::Load(const uint8_t *In)
{
    TWavHeader h;
    h.RiffId = ChunkIdAt(In);
    h.RiffSize = GetLe32(In + 4);
    h.WaveId = ChunkIdAt(In + 8);
    h.FmtId = ChunkIdAt(In + 12);
    h.FmtSize = GetLe32(In + 16);
    h.LoadFmtFields(In + 20);
    return h;
}

void TWavHeader::LoadFmtFields(const uint8_t *In)
{
    FormatTag = GetLe16(In);
    Channels = GetLe16(In + 2);
    SampleRate = GetLe32(In + 4);
    ByteRate = GetLe32(In + 8);
    BlockAlign = GetLe16(In + 12);
    BitsPerSample = GetLe16(In + 14);
}

void TChunkHead::Store(uint8_t *Out) const
{
    PutId(Out, Id);
    PutLe32(Out + 4, Size);
}

TChunkHead TChunkHead::Load(const uint8_t *In)
{
    return {ChunkIdAt(In), GetLe32(In + 4)};
}

// BlockAlign = Channels * (BitsPerSample / 8). Example: stereo 24-bit at 48000 Hz gives 2 * 3 = 6
// and ByteRate 288000. A depth that is not a whole number of bytes is truncated, so 12 bits gives
// 1 byte per sample.
TWavHeader CanonicalWavHeader(uint32_t SampleRate, uint32_t Channels, uint32_t FormatTag,
                              uint32_t BitsPerSample)
{
    TWavHeader head;
    head.RiffId = MakeChunkId("RIFF");
    head.RiffSize = wavhead::RiffSizeWithoutData;
    head.WaveId = MakeChunkId("WAVE");
    head.FmtId = MakeChunkId("fmt ");
    head.FmtSize = wavhead::FmtBodyBytes;
    head.FormatTag = static_cast<uint16_t>(FormatTag);
    head.Channels = static_cast<uint16_t>(Channels);
    head.SampleRate = SampleRate;
    head.BlockAlign = static_cast<uint16_t>(Channels * (BitsPerSample / 8));
    // Computed after BlockAlign, which it is derived from.
    head.ByteRate = SampleRate * head.BlockAlign;
    head.BitsPerSample = static_cast<uint16_t>(BitsPerSample);
    return head;
}

TChunkHead EmptyDataHead()
{
    return {MakeChunkId("data"), 0};
}

std::vector<uint8_t> StreamWavHead(const TWavHeader &Header, const std::vector<TKeptChunk> &Chunks)
{
    TWavHeader head = Header;
    head.RiffSize = UnknownSize;
    // FmtSize is forced to 16 because Store writes only the 16 fmt body bytes, whatever Header
    // claimed.
    head.FmtSize = wavhead::FmtBodyBytes;
    std::vector<uint8_t> bytes(TWavHeader::Bytes);
    head.Store(bytes.data());
    for (const TKeptChunk &chunk : Chunks) {
        uint8_t raw[TChunkHead::Bytes];
        TChunkHead {chunk.Id, uint32_t(chunk.Body.size())}.Store(raw);
        bytes.insert(bytes.end(), raw, raw + sizeof raw);
        bytes.insert(bytes.end(), chunk.Body.begin(), chunk.Body.end());
        // The pad byte keeps the next chunk head at an even offset and is not counted in the
        // chunk's size field. Example: one chunk with a 3-byte body gives 36 + 8 + 3 + 1 + 8 = 56
        // bytes.
        if (chunk.Body.size() & 1)
            bytes.push_back(0);
    }
    TChunkHead data = EmptyDataHead();
    data.Size = UnknownSize;
    uint8_t raw[TChunkHead::Bytes];
    data.Store(raw);
    bytes.insert(bytes.end(), raw, raw + sizeof raw);
    return bytes;
}
