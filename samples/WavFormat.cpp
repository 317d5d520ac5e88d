// SPDX-License-Identifier: GPL-3.0-or-later
#include "samples/WavFormat.h"

uint16_t WaveFormatTagOf(TSampleEncoding Encoding)
{
    // Every encoding other than F32 is stated as integer PCM.
    return Encoding == TSampleEncoding::F32 ? WaveFormatFloat : WaveFormatPcm;
}

TWavHeader CanonicalWavHeader(uint32_t SampleRate, const TSampleFormat &Format)
{
    return CanonicalWavHeader(SampleRate, Format.Channels, WaveFormatTagOf(Format.Encoding),
                              Format.BitsPerSample());
}

TSampleEncoding WavEncoding(uint32_t FormatTag, uint32_t BitsPerSample)
{
    if (FormatTag == WaveFormatFloat)
        return TSampleEncoding::F32;
    // Any tag but float goes by width: 20 bits give S24, 32 give S32, and 8 or 0 give S16.
    if (BitsPerSample > 24)
        return TSampleEncoding::S32;
    if (BitsPerSample > 16)
        return TSampleEncoding::S24;
    return TSampleEncoding::S16;
}
