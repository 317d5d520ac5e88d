// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pcm/SampleFormat.h"
#include "wav/WavHead.h"

#include <cstdint>

// Where a WAV head meets the sample format: the format tag and head a format
// needs, and the encoding a head's samples convert as.

// The format tag a WAV head states for Encoding: WaveFormatFloat for F32,
// WaveFormatPcm for the integers.
uint16_t WaveFormatTagOf(TSampleEncoding Encoding);

// The canonical head (CanonicalWavHeader) of a WAV of Format at SampleRate.
TWavHeader CanonicalWavHeader(uint32_t SampleRate, const TSampleFormat &Format);

// The encoding whose samples a head's fmt fields describe: F32 for
// WaveFormatFloat, else the narrowest integer that holds BitsPerSample bits
// (S16 up to 16, S24 up to 24, S32 beyond). Whether the head's frame size
// fits it is the readers' test (CheckFrameSize), not this one's.
TSampleEncoding WavEncoding(uint32_t FormatTag, uint32_t BitsPerSample);
