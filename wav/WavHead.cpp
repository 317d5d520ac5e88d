#include "wav/WavHead.h"

#include "base/LittleEndian.h"

#include <cstring>

namespace {

void PutId(uint8_t *p, const TChunkId &Id)
{
    std::memcpy(p, Id.data(), 4);
}

} // namespace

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
