// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// WAV byte images built in the tests, field by field: chunks to compose a
// file by hand, and a layout for the usual shapes of a whole file.

#include "support/LittleEndian.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

inline void Append(Bytes &To, const Bytes &From)
{
    To.insert(To.end(), From.begin(), From.end());
}

// The bytes of a text, without a terminator.
inline Bytes AsBytes(std::string_view Text)
{
    return Bytes(Text.begin(), Text.end());
}

// Bytes [From, From + Count) of In, cut at its end.
inline Bytes Slice(const Bytes &In, size_t From, size_t Count = SIZE_MAX)
{
    From = std::min(From, In.size());
    Count = std::min(Count, In.size() - From);
    return Bytes(In.begin() + From, In.begin() + From + Count);
}

// A four-character code.
Bytes Id(std::string_view Four);

// A chunk: head, body and the pad byte an odd body needs. DeclaredSize
// overrides the size field (for chunks that lie about their length).
Bytes Chunk(std::string_view ChunkId, const Bytes &Body,
            std::optional<uint32_t> DeclaredSize = std::nullopt);

struct Format
{
    uint16_t Tag = 1;
    uint16_t Channels = 2;
    uint32_t Rate = 44100;
    uint16_t Align = 4;
    uint16_t Bits = 16;
};

// A fmt chunk of 16 + Extra bytes; the byte rate is Rate * Align.
Bytes FmtChunk(const Format &F, uint32_t Extra = 0);

// Count bytes of a pattern that does not repeat within 256 bytes.
Bytes Pattern(size_t Count, uint8_t Seed = 1);

// RiffId, size (by default what follows it), form type, then the chunks.
Bytes Riff(const std::vector<Bytes> &Chunks, std::optional<uint32_t> RiffSize = {},
           std::string_view RiffId = "RIFF", std::string_view Form = "WAVE");

struct TChunk
{
    std::string Id; // 4 characters
    Bytes Body;
};

// A whole file: RIFF, WAVE, fmt, the chunks before the data, data, the chunks
// after it.
struct TWavLayout
{
    uint16_t FormatTag = 1;
    uint16_t Channels = 2;
    uint32_t SampleRate = 44100;
    uint16_t BitsPerSample = 16;
    uint16_t BlockAlign = 0; // 0: Channels * BitsPerSample / 8
    uint32_t FmtSize = 16; // more than 16: zero bytes follow the fields
    Bytes Data;
    std::optional<uint32_t> DataSize; // the size field, if not Data.size()
    std::vector<TChunk> BeforeData; // between fmt and data
    std::vector<TChunk> AfterData;
    // Broken heads.
    std::string RiffId = "RIFF";
    std::string WaveId = "WAVE";
    bool WithFmt = true;
    bool WithData = true;
};

// The RIFF size is the length of what is written minus 8, even when DataSize
// claims more than Data holds (a file cut off inside its data chunk).
Bytes BuildWav(const TWavLayout &Layout);

} // namespace testkit
