// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/WavBuilder.h"

namespace testkit {

// Only the first four characters of Four are used.
Bytes Id(std::string_view Four)
{
    return Bytes(Four.begin(), Four.begin() + 4);
}

// DeclaredSize changes only the size field; the body and the pad follow Body's real length. The
// pad is not counted in the size: a 5-byte body gets size 5 and 6 bytes after the head.
Bytes Chunk(std::string_view ChunkId, const Bytes &Body, std::optional<uint32_t> DeclaredSize)
{
    Bytes out = Id(ChunkId);
    Append(out, Le32(DeclaredSize.value_or(uint32_t(Body.size()))));
    Append(out, Body);
    if (Body.size() % 2 != 0)
        out.push_back(0);
    return out;
}

// The size field becomes 16 + Extra, with Extra zero bytes after the six fields.
Bytes FmtChunk(const Format &F, uint32_t Extra)
{
    Bytes body;
    PutLe(body, F.Tag, 2);
    PutLe(body, F.Channels, 2);
    PutLe(body, F.Rate, 4);
    PutLe(body, F.Rate * F.Align, 4);
    PutLe(body, F.Align, 2);
    PutLe(body, F.Bits, 2);
    body.resize(body.size() + Extra, 0);
    return Chunk("fmt ", body);
}

// Because 7 is odd, i × 7 takes every value mod 256 once over any 256 consecutive i, and i >> 8
// shifts each block. With Seed 1, i = 0 gives 1, i = 1 gives 8, and i = 256 gives (1 + 1792 + 1)
// mod 256 = 2.
Bytes Pattern(size_t Count, uint8_t Seed)
{
    Bytes out(Count);
    for (size_t i = 0; i < Count; ++i)
        out[i] = uint8_t(Seed + i * 7 + (i >> 8));
    return out;
}

// The default size counts the form type and every chunk: chunks of 36 bytes give a size of 40.
Bytes Riff(const std::vector<Bytes> &Chunks, std::optional<uint32_t> RiffSize,
           std::string_view RiffId, std::string_view Form)
{
    Bytes body = Id(Form);
    for (const Bytes &c : Chunks)
        Append(body, c);
    Bytes out = Id(RiffId);
    Append(out, Le32(RiffSize.value_or(uint32_t(body.size()))));
    Append(out, body);
    return out;
}

// Chunks go in the order fmt, BeforeData, data, AfterData. The RIFF size is taken from the bytes
// actually built, so a false DataSize leaves it unchanged.
Bytes BuildWav(const TWavLayout &Layout)
{
    const uint16_t align = Layout.BlockAlign ? Layout.BlockAlign
                                             : uint16_t(Layout.Channels * Layout.BitsPerSample / 8);
    std::vector<Bytes> chunks;
    if (Layout.WithFmt) {
        const Format format {Layout.FormatTag, Layout.Channels, Layout.SampleRate, align,
                             Layout.BitsPerSample};
        chunks.push_back(FmtChunk(format, Layout.FmtSize - 16));
    }
    for (const TChunk &c : Layout.BeforeData)
        chunks.push_back(Chunk(c.Id, c.Body));
    if (Layout.WithData)
        chunks.push_back(Chunk("data", Layout.Data, Layout.DataSize));
    for (const TChunk &c : Layout.AfterData)
        chunks.push_back(Chunk(c.Id, c.Body));
    return Riff(chunks, std::nullopt, Layout.RiffId, Layout.WaveId);
}

} // namespace testkit
