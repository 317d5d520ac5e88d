// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The RIFF/WAVE head as this program reads and writes it, and what a head
// can be found to lack.

// A four-character RIFF chunk id, compared byte for byte (case-sensitive).
using TChunkId = std::array<char, 4>;

constexpr TChunkId MakeChunkId(const char (&Text)[5])
{
    return {Text[0], Text[1], Text[2], Text[3]};
}

// The chunk id stored at p.
inline TChunkId ChunkIdAt(const uint8_t *p)
{
    return {char(p[0]), char(p[1]), char(p[2]), char(p[3])};
}

// The first 36 bytes of a canonical WAV file: RIFF head, form type and the
// fmt chunk's head and first 16 body bytes. Integers are little-endian on disk;
// Store/Load convert field by field, so host layout and padding never matter.
// The fmt chunk's format tags a head states for its samples' kind.
inline constexpr uint16_t WaveFormatPcm = 1; // integers
inline constexpr uint16_t WaveFormatFloat = 3; // IEEE floats

struct TWavHeader
{
    static constexpr std::size_t Bytes = 36;

    TChunkId RiffId {};
    uint32_t RiffSize = 0; // file length minus 8
    TChunkId WaveId {};
    TChunkId FmtId {};
    uint32_t FmtSize = 0; // fmt body length as stored
    uint16_t FormatTag = 0; // WaveFormatPcm, WaveFormatFloat (or another kind)
    uint16_t Channels = 0;
    uint32_t SampleRate = 0; // frames per second
    uint32_t ByteRate = 0; // bytes per second
    uint16_t BlockAlign = 0; // bytes per frame
    uint16_t BitsPerSample = 0;

    // Writes exactly Bytes bytes to Out.
    void Store(uint8_t *Out) const;
    // Reads exactly Bytes bytes from In.
    static TWavHeader Load(const uint8_t *In);
    // Reads the six format fields from the first 16 bytes of a fmt body.
    void LoadFmtFields(const uint8_t *In);

    bool operator==(const TWavHeader &) const = default;
};

// An 8-byte chunk head. Size is the body length without the head and without
// the pad byte that follows an odd-sized body.
struct TChunkHead
{
    static constexpr std::size_t Bytes = 8;

    TChunkId Id {};
    uint32_t Size = 0;

    void Store(uint8_t *Out) const;
    static TChunkHead Load(const uint8_t *In);

    bool operator==(const TChunkHead &) const = default;
};

// A chunk as a walk over a RIFF form meets it: its head and the file offset
// of that head (the body follows 8 bytes later).
struct TChunkPlace
{
    TChunkHead Head;
    uint64_t Offset = 0;

    bool operator==(const TChunkPlace &) const = default;
};

// ReadHeader results, the codes the reader has always returned (unscoped, so
// a result still compares with its number).
enum THeadResult : int {
    HeadOk = 0,
    HeadNoRiff = -1, // file does not begin with "RIFF"
    HeadNoWave = -2, // form type is not "WAVE"
    // No fmt chunk before RiffSize or the end of the file (also one whose
    // 16 bytes of format fields the file ends inside).
    HeadNoFmt = -3,
    HeadNoData = -4, // no data chunk after the fmt chunk
    // Even a 10 ms block of this format exceeds the reader's buffer.
    HeadBlockTooLarge = -5,
    // A fmt chunk whose stated size cannot hold the 16 bytes of format fields.
    HeadFmtTooShort = -6,
};

// The head of a canonical file (fmt of 16 bytes, no extension) for Channels
// samples of BitsPerSample bits, FormatTag WaveFormatPcm or WaveFormatFloat. Its
// sizes claim no data: the placeholder every writer starts with, corrected
// once the data is complete.
TWavHeader CanonicalWavHeader(uint32_t SampleRate, uint32_t Channels, uint32_t FormatTag,
                              uint32_t BitsPerSample);
// The data chunk head of a file with no data yet.
TChunkHead EmptyDataHead();

// The RIFF and data size of a WAV stream whose length is not known when its
// head goes out (a pipe): "to the end of the file", as ffmpeg and sox write it.
inline constexpr uint32_t UnknownSize = 0xFFFFFFFFu;
// A chunk carried from an input to an output unchanged (LIST, bext).
struct TKeptChunk
{
    TChunkId Id {};
    std::vector<uint8_t> Body;

    // Head, body and the pad byte of an odd body.
    uint64_t FileBytes() const { return TChunkHead::Bytes + Body.size() + (Body.size() & 1); }
};

// The head of such a stream: RIFF, WAVE, a fmt chunk with Header's format
// fields, then Chunks (each with its pad byte), then the data chunk's head;
// both sizes UnknownSize. Without chunks these are the 44 bytes of the
// canonical head. The data runs to the end of the stream, so chunks can only
// go before it.
std::vector<uint8_t> StreamWavHead(const TWavHeader &Header,
                                   const std::vector<TKeptChunk> &Chunks = {});

// The fmt chunk's format tag of WAVE_FORMAT_EXTENSIBLE, whose sub-format
// says the samples' kind (libsndfile reads it; our reader does not).
inline constexpr uint16_t WaveFormatExtensible = 0xFFFE;

// Byte counts of the canonical 44-byte head that the writer produces.
namespace wavhead {
inline constexpr uint32_t FormTypeBytes = 4; // "WAVE" after the RIFF chunk head
inline constexpr uint32_t FmtBodyBytes = 16; // the fmt body without extension
// RIFF size of a canonical file: everything after the RIFF chunk head.
inline constexpr uint32_t RiffSizeWithoutData
        = FormTypeBytes + (TChunkHead::Bytes + FmtBodyBytes) + TChunkHead::Bytes;
} // namespace wavhead
