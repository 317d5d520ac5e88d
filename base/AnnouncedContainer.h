// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// The sound container a file's first bytes announce, for choosing files
// without opening them as sound: a RIFF, RF64 or BW64 form of type WAVE,
// Sony Wave64 (its riff and wave GUIDs), an AIFF or AIFC form, or FLAC's
// marker. An ID3v2 tag before them, which some taggers write and libsndfile
// skips, is looked past. Announcing is not reading: a head that announces a
// container may still be refused by the readers.
enum class TAnnouncedContainer { None, Wav, Rf64, Bw64, W64, Aiff, Flac };

// The bytes of a file's start (after an ID3v2 tag) that decide.
inline constexpr size_t AnnouncingBytes = 40;

// The container Head, the first Bytes bytes of a file, announces; None for a
// head that is short or announces none of the above. Does not look past an
// ID3v2 tag (see Id3TagBytes).
TAnnouncedContainer ContainerOfHead(const uint8_t *Head, size_t Bytes);

// The length of the ID3v2 tag Head starts with (header, body and footer), or
// 0 when it starts with none.
uint64_t Id3TagBytes(const uint8_t *Head, size_t Bytes);

struct TAnnouncement
{
    TAnnouncedContainer Container = TAnnouncedContainer::None;
    int Error = 0; // errno of a failed read; Container is None then
};

// Reads Fd's head with pread (its offset is left alone), past one ID3v2 tag.
TAnnouncement ContainerOfFile(int Fd);

// "WAV", "RF64", "BW64", "W64", "AIFF", "FLAC"; empty for None.
const char *ContainerName(TAnnouncedContainer Container);
