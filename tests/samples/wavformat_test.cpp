// SPDX-License-Identifier: GPL-3.0-or-later
#include "samples/WavFormat.h"

#include <gtest/gtest.h>

namespace {

// What a head's fmt fields make of the samples, and the head a format gets
// back: the encoding survives the round trip through a canonical head.
TEST(WavFormat, HeadFieldsAndFormatsMeet)
{
    // PCM depths map to the narrowest encoding that holds them (12 to S16, 17 to S24, 25 to S32).
    // The float tag at 32 bits maps to F32, and the extensible tag maps by its bits.
    const struct
    {
        uint32_t Tag, Bits;
        TSampleEncoding Encoding;
    } cases[] = {
            {WaveFormatPcm, 16, TSampleEncoding::S16},
            {WaveFormatPcm, 12, TSampleEncoding::S16},
            {WaveFormatPcm, 17, TSampleEncoding::S24},
            {WaveFormatPcm, 24, TSampleEncoding::S24},
            {WaveFormatPcm, 25, TSampleEncoding::S32},
            {WaveFormatPcm, 32, TSampleEncoding::S32},
            {WaveFormatFloat, 32, TSampleEncoding::F32},
            {WaveFormatExtensible, 24, TSampleEncoding::S24},
            {WaveFormatExtensible, 32, TSampleEncoding::S32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.Tag << ", " << c.Bits << " bits");
        EXPECT_EQ(WavEncoding(c.Tag, c.Bits), c.Encoding);
    }

    // A canonical head must carry the tag, channels, block align, bits and byte rate of the
    // format. For stereo S24 at 48000 Hz, BlockAlign is 6 and ByteRate is 288000, and the head's
    // fields must give back the same encoding.
    for (const TSampleEncoding e :
         {TSampleEncoding::S16, TSampleEncoding::S24, TSampleEncoding::S32, TSampleEncoding::F32}) {
        SCOPED_TRACE(SampleFormatName(e));
        const TSampleFormat format {e, 2};
        const TWavHeader head = CanonicalWavHeader(48000, format);
        EXPECT_EQ(head.FormatTag, e == TSampleEncoding::F32 ? WaveFormatFloat : WaveFormatPcm);
        EXPECT_EQ(head.FormatTag, WaveFormatTagOf(e));
        EXPECT_EQ(head.Channels, 2u);
        EXPECT_EQ(head.BlockAlign, format.FrameBytes());
        EXPECT_EQ(head.BitsPerSample, format.BitsPerSample());
        EXPECT_EQ(head.ByteRate, 48000u * format.FrameBytes());
        EXPECT_EQ(WavEncoding(head.FormatTag, head.BitsPerSample), e);
    }
}

} // namespace
