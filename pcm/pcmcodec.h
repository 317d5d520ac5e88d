// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pcm/SampleFormat.h"

#include <cstdint>

// Conversion of one block between data bytes and per-channel doubles (full
// scale 1.0; file channel 1 is Left, channel 2 Right). No allocation, no
// file access, no state. Blocks are counted in bytes (Count), as a reader
// delivers them.

// The codec's rows: how a sample format's frames are converted.
enum class TPcmEncoding {
    None, // not one or two channels: nothing is converted
    Int16Mono,
    Int24Mono,
    Float32Mono,
    Int32Mono,
    Int16Stereo,
    Int24Stereo,
    Float32Stereo,
    Int32Stereo,
};

// The row of a format: its encoding, mono for one channel, stereo for two.
TPcmEncoding SelectEncoding(const TSampleFormat &Format);

// Whether the encoding fills (or reads) the Right buffer too.
bool IsStereo(TPcmEncoding Encoding);

// Frames a block of Bytes bytes converts: ceil(Bytes / Format.FrameBytes()),
// 0 for TPcmEncoding::None. A trailing partial frame is converted whole, so
// the byte buffer must hold that many whole frames and each sample buffer
// that many elements; a block the reader delivered always satisfies both.
uint32_t CodecFrames(const TSampleFormat &Format, uint32_t Bytes);

// Fills InLeft (and InRight for stereo rows; mono rows leave it untouched,
// and it may be null there) from the first Count bytes of Buffer.
// Integers: sign-extended, rounded to binary32 (exact for 16 and 24 bits,
// 24 significant bits kept of 32), divided by full scale (2^15, 2^23, 2^31).
// Floats: finite values widened unchanged; infinities and NaN become 0.
// Returns the number of samples so replaced (always 0 for the integer rows).
// Count 0 or TPcmEncoding::None: nothing changes, 0.
uint32_t DecodeBlock(const TSampleFormat &Format, const uint8_t *Buffer, uint32_t Count,
                     double *InLeft, double *InRight);

// Fills the frames covering Count bytes of Buffer from OutLeft (and OutRight
// for stereo rows; mono rows never read it, it may be null there).
// Integers: rounded to binary32, multiplied by full scale, ClipSample'd.
// Floats: rounded to binary32 (NaN stays NaN, infinities and magnitudes beyond
// binary32 become infinities), no clipping. Returns the number of samples
// the integer rows could not represent: clamped to full scale, or NaN
// written as 0 (always 0 for the float rows). Count 0 or None: nothing
// changes, 0.
uint32_t EncodeBlock(const TSampleFormat &Format, const double *OutLeft, const double *OutRight,
                     uint32_t Count, uint8_t *Buffer);

// What a float output holds of Frames frames of two channels: samples whose
// binary32 value lies beyond full scale (|v| > 1, infinities included), and
// of those the infinite ones; NaN is counted as non-finite only. The file is
// what was asked for, but a player or a conversion to integers clips them.
struct TFloatRange
{
    uint32_t BeyondFullScale = 0;
    uint32_t NonFinite = 0; // infinite or NaN
};
TFloatRange CountFloatRange(const double *Left, const double *Right, uint32_t Frames);

// Finite samples of Frames frames of two channels whose magnitude passes
// Limit: in a float input, far beyond full scale, they are damage, not sound.
uint32_t CountBeyond(const double *Left, const double *Right, uint32_t Frames, double Limit);

// Truncates Value toward zero and clamps it to -FullScale .. FullScale - 1;
// returns the low 32 bits as a signed integer. NaN gives 0; infinities clamp.
// FullScale must be positive (0 is returned otherwise).
int32_t ClipSample(double Value, int64_t FullScale);
