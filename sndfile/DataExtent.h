// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/ByteInput.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a head claims of its sample data against what the file holds, in one
// unit (see TDataExtent).
struct TDataCounts
{
    // The data the head claims; none for "to the end of the file" (a WAV
    // streamed with a size of 0xFFFFFFFF, a FLAC head without a count).
    std::optional<uint64_t> Claimed;
    // How much of the claimed data (all data, without a claim) the file holds.
    uint64_t Held = 0;
    // Sample data the file holds beyond the claim (see TDataMismatch):
    // bytes after the claimed data up to the end of the file that no chunk
    // accounts for (at least one frame), the whole SSND chunk behind an
    // offset beyond it, a FLAC's frames after its head's count.
    uint64_t Unclaimed = 0;
};

// What the head of a sound file claims about its sample data, against what
// the file holds, read from the file itself: RIFF and RF64 WAVE (through the
// WAV reader's chunk walk), W64, AIFF/AIFC and FLAC. A decoder library reads
// such a file as far as its head allows, but says little about what the head
// got wrong; this says it, so that the same damage gives the same result
// whichever reader decodes the file.
struct TDataExtent
{
    // The counts of a container that counts its data in bytes (RIFF, RF64,
    // W64, AIFF), or of one that counts frames (a FLAC head); at most one is
    // set, neither when the container was not recognised or its sample data
    // not found (nothing below is known then).
    std::optional<TDataCounts> Bytes;
    std::optional<TDataCounts> Frames;
    bool Known() const { return Bytes || Frames; }
    // FLAC, when the file ends inside its last block (a cut file): that
    // block's first frame, where Frames->Held ends, so a decoder that fails
    // there has met the cut, not lost audio.
    std::optional<uint64_t> LastBlockStartFrame;
    // The file's length when it was probed.
    uint64_t FileBytes = 0;
    // The frame size and sample width a fmt chunk (RIFF, RF64, W64) states,
    // which libsndfile does not hold its samples to; none where the
    // container states none (AIFF, FLAC) or its fmt chunk comes after the
    // data.
    std::optional<uint32_t> StatedBlockAlign;
    uint32_t StatedBitsPerSample = 0;
};

// Probes the file at Path (opened read-only, never changed). BlockAlign: the
// bytes of one frame as the reader found them (unclaimed bytes shorter than
// one frame do not count); frames of a FLAC are counted whatever it is.
TDataExtent ProbeDataExtent(const std::string &Path, uint32_t BlockAlign);

// The same for an input taken as it is (a file on standard input); nothing is
// known of one that only reads forward (a pipe).
TDataExtent ProbeDataExtent(TByteInput &Input, uint32_t BlockAlign);

// The data size a RIFF WAVE or a Sony Wave64 head gives, from its first
// bytes (a pipe's kept head); none for a size that says "unknown"
// (0xFFFFFFFF: the data runs to the end), or when they hold no such head up
// to its data chunk.
std::optional<uint64_t> StreamDataClaim(const std::vector<uint8_t> &Head);
