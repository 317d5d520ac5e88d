// SPDX-License-Identifier: GPL-3.0-or-later
#include "pcm/pcmcodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// These are shared formats for the tables below. Each pairs an encoding with one or two channels,
// the only counts that map to a codec row.
const TSampleFormat kInt16Mono {TSampleEncoding::S16, 1};
const TSampleFormat kInt24Mono {TSampleEncoding::S24, 1};
const TSampleFormat kFloatMono {TSampleEncoding::F32, 1};
const TSampleFormat kInt32Mono {TSampleEncoding::S32, 1};
const TSampleFormat kInt16Stereo {TSampleEncoding::S16, 2};
const TSampleFormat kInt24Stereo {TSampleEncoding::S24, 2};
const TSampleFormat kFloatStereo {TSampleEncoding::F32, 2};
const TSampleFormat kInt32Stereo {TSampleEncoding::S32, 2};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// This compares bit patterns, so -0.0 and 0.0 differ and a NaN can match itself, which == cannot
// do.
bool SameBits(double a, double b)
{
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// The row is the format's encoding in its channel count: one or two
// channels, nothing for any other count.
TEST(PcmCodec, RowIsTheEncodingInItsChannelCount)
{
    // Each encoding maps to its mono row for 1 channel and its stereo row for 2. Counts 0, 3 and 6
    // give None.
    const struct
    {
        TSampleEncoding Encoding;
        TPcmEncoding Mono, Stereo;
    } Cases[] = {
            {TSampleEncoding::S16, TPcmEncoding::Int16Mono, TPcmEncoding::Int16Stereo},
            {TSampleEncoding::S24, TPcmEncoding::Int24Mono, TPcmEncoding::Int24Stereo},
            {TSampleEncoding::S32, TPcmEncoding::Int32Mono, TPcmEncoding::Int32Stereo},
            {TSampleEncoding::F32, TPcmEncoding::Float32Mono, TPcmEncoding::Float32Stereo},
    };
    for (const auto &c : Cases) {
        SCOPED_TRACE(SampleFormatName(c.Encoding));
        EXPECT_EQ(SelectEncoding({c.Encoding, 1}), c.Mono);
        EXPECT_EQ(SelectEncoding({c.Encoding, 2}), c.Stereo);
        EXPECT_FALSE(IsStereo(c.Mono));
        EXPECT_TRUE(IsStereo(c.Stereo));
        for (const uint32_t channels : {0u, 3u, 6u})
            EXPECT_EQ(SelectEncoding({c.Encoding, channels}), TPcmEncoding::None) << channels;
    }
}

// A Vector is one frame of raw little-endian bytes plus the values it decodes to exactly.
struct Vector
{
    const char *Name;
    TSampleFormat Format;
    Bytes Frame;
    double Left;
    double Right; // ignored for mono rows
};

// Bytes and values that convert into each other in both directions.
const Vector kExact[] = {
        {"16 min", kInt16Mono, {0x00, 0x80}, -1.0, 0},
        {"16 max", kInt16Mono, {0xFF, 0x7F}, 0.999969482421875, 0},
        {"16 stereo +-1 lsb", kInt16Stereo, {0x01, 0x00, 0xFF, 0xFF}, 1.0 / 32768, -1.0 / 32768},
        {"24 min", kInt24Mono, {0x00, 0x00, 0x80}, -1.0, 0},
        {"24 max", kInt24Mono, {0xFF, 0xFF, 0x7F}, 8388607.0 / 8388608, 0},
        {"24 stereo", kInt24Stereo, {0x01, 0x00, 0x00, 0x00, 0x00, 0xC0}, 1.0 / 8388608, -0.5},
        {"32 min", kInt32Mono, {0x00, 0x00, 0x00, 0x80}, -1.0, 0},
        {"32 2^30", kInt32Stereo, {0, 0, 0, 0x40, 0, 0, 0, 0xC0}, 0.5, -0.5},
        {"float 2.5", kFloatMono, {0x00, 0x00, 0x20, 0x40}, 2.5, 0},
        {"float stereo -0 and -1e30",
         kFloatStereo,
         {0, 0, 0, 0x80, 0xCA, 0xF2, 0x49, 0xF1},
         -0.0,
         double(-1e30f)},
};

// Each vector is decoded, then its values are encoded back. L and R start at 42, so a mono decode
// that wrote the right channel would show.
TEST(PcmCodec, DecodesAndEncodesTheReferenceVectors)
{
    for (const Vector &v : kExact) {
        SCOPED_TRACE(v.Name);
        // Stereo comes from the codec row, so mono and stereo are told apart the same way the
        // codec tells them apart.
        const bool Stereo = IsStereo(SelectEncoding(v.Format));
        double L = 42, R = 42;
        DecodeBlock(v.Format, v.Frame.data(), uint32_t(v.Frame.size()), &L, &R);
        EXPECT_TRUE(SameBits(L, v.Left)) << L;
        if (Stereo) {
            EXPECT_TRUE(SameBits(R, v.Right)) << R;
        } else {
            EXPECT_EQ(R, 42) << "a mono row leaves InRight untouched";
        }

        // Filling with 0xEE exposes any byte the encoder skips or writes past the frame.
        Bytes Out(v.Frame.size(), 0xEE);
        // Mono rows must not read OutRight at all.
        EncodeBlock(v.Format, &v.Left, Stereo ? &v.Right : nullptr, uint32_t(Out.size()),
                    Out.data());
        EXPECT_EQ(Out, v.Frame);
    }
}

// Encoding rounds the value to binary32, multiplies by full scale, truncates toward zero and
// clamps. For example, 0.99999 × 32768 = 32767.67 truncates to 32767. Also, -1.9/32768 scales to
// -1.9 and truncates to -1, written as 0xFFFF. The float rows are not clamped: 1e300 becomes +inf,
// and 1 + 2^-24 ties to even at 1.0.
TEST(PcmCodec, EncodingTruncatesClampsAndRoundsThroughBinary32)
{
    const struct
    {
        const char *Name;
        TSampleFormat Format;
        double Value;
        Bytes Expected;
    } Cases[] = {
            {"16: 1.0 clamps to 32767", kInt16Mono, 1.0, {0xFF, 0x7F}},
            {"16: 1.5", kInt16Mono, 1.5, {0xFF, 0x7F}},
            {"16: -1.5", kInt16Mono, -1.5, {0x00, 0x80}},
            {"16: 0.99999 truncates to 32767", kInt16Mono, 0.99999, {0xFF, 0x7F}},
            {"16: -0.00001 truncates to 0", kInt16Mono, -0.00001, {0x00, 0x00}},
            {"16: just below -1 lsb", kInt16Mono, -1.9 / 32768, {0xFF, 0xFF}},
            {"24: 1.0 clamps", kInt24Mono, 1.0, {0xFF, 0xFF, 0x7F}},
            {"24: -2.0 clamps", kInt24Mono, -2.0, {0x00, 0x00, 0x80}},
            {"32: 1.0 clamps", kInt32Mono, 1.0, {0xFF, 0xFF, 0xFF, 0x7F}},
            {"32: -1.0", kInt32Mono, -1.0, {0x00, 0x00, 0x00, 0x80}},
            // 2^30 + 2^6 + 1 rounds to 2^30 + 2^7 in binary32 (ties and above go up).
            {"32: binary32 rounding",
             kInt32Mono,
             (1073741824.0 + 65.0) / 2147483648.0,
             {0x80, 0x00, 0x00, 0x40}},
            {"16: NaN gives 0", kInt16Mono, kNaN, {0x00, 0x00}},
            {"24: +inf clamps", kInt24Mono, kInf, {0xFF, 0xFF, 0x7F}},
            {"32: -inf clamps", kInt32Mono, -kInf, {0x00, 0x00, 0x00, 0x80}},
            {"32: 1e300 clamps", kInt32Mono, 1e300, {0xFF, 0xFF, 0xFF, 0x7F}},
            {"float: 1.5 unclipped", kFloatMono, 1.5, {0x00, 0x00, 0xC0, 0x3F}},
            {"float: 1e300 is +inf", kFloatMono, 1e300, {0x00, 0x00, 0x80, 0x7F}},
            {"float: -inf", kFloatMono, -kInf, {0x00, 0x00, 0x80, 0xFF}},
            {"float: nearest even", kFloatMono, 1.0 + std::ldexp(1.0, -24), {0, 0, 0x80, 0x3F}},
    };
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.Name);
        Bytes Out(c.Expected.size(), 0xEE);
        EncodeBlock(c.Format, &c.Value, nullptr, uint32_t(Out.size()), Out.data());
        EXPECT_EQ(Out, c.Expected);
    }
}

// Encoding NaN as float returns 0 clipped samples and keeps a NaN bit pattern. Decoding it returns
// a non-finite count of 1 and yields +0.0.
TEST(PcmCodec, FloatNaNIsWrittenAsNaNButReadAsZero)
{
    const double In = kNaN;
    uint8_t Raw[4] = {};
    EXPECT_EQ(EncodeBlock(kFloatMono, &In, nullptr, 4, Raw), 0u);
    EXPECT_TRUE(std::isnan(std::bit_cast<float>(
            uint32_t(Raw[0] | Raw[1] << 8 | Raw[2] << 16 | uint32_t(Raw[3]) << 24))));
    double Back = 1.0;
    EXPECT_EQ(DecodeBlock(kFloatMono, Raw, 4, &Back, nullptr), 1u);
    EXPECT_TRUE(SameBits(Back, 0.0));
}

// A non-finite float sample would poison the expander for the rest of the
// file: it is read as 0 and counted; every finite value is kept bit for bit.
TEST(PcmCodec, NonFiniteFloatSamplesAreReadAsZeroAndCounted)
{
    // Bits is the raw binary32 pattern of the left sample. NonFinite is the count DecodeBlock must
    // return for the block.
    const struct
    {
        const char *Name;
        uint32_t Bits;
        double Expected;
        uint32_t NonFinite;
    } Cases[] = {
            {"+inf", 0x7F800000u, 0.0, 1},
            {"-inf", 0xFF800000u, 0.0, 1},
            {"quiet NaN", 0x7FC00000u, 0.0, 1},
            {"signalling NaN", 0x7F800001u, 0.0, 1},
            {"negative NaN", 0xFFFFFFFFu, 0.0, 1},
            {"largest finite", 0x7F7FFFFFu, double(std::numeric_limits<float>::max()), 0},
            {"smallest subnormal", 0x00000001u, double(std::numeric_limits<float>::denorm_min()),
             0},
            {"-0", 0x80000000u, -0.0, 0},
            {"2.5", 0x40200000u, 2.5, 0},
    };
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.Name);
        // Left of a stereo frame, with a finite right sample beside it.
        uint8_t Frame[8];
        for (int i = 0; i < 4; ++i)
            Frame[i] = uint8_t(c.Bits >> (8 * i));
        const uint32_t Half = 0x3F000000u; // 0.5
        for (int i = 0; i < 4; ++i)
            Frame[4 + i] = uint8_t(Half >> (8 * i));
        double L = 7.0, R = 7.0;
        // The right sample is a finite 0.5, so the count can only come from the left sample, and
        // it must stay 0.5.
        EXPECT_EQ(DecodeBlock(kFloatStereo, Frame, 8, &L, &R), c.NonFinite);
        EXPECT_TRUE(SameBits(L, c.Expected)) << L;
        EXPECT_EQ(R, 0.5);
        double M = 7.0;
        // The mono row decodes the same first four bytes and must replace and count in the same
        // way.
        EXPECT_EQ(DecodeBlock(kFloatMono, Frame, 4, &M, nullptr), c.NonFinite);
        EXPECT_TRUE(SameBits(M, c.Expected)) << M;
    }
    // The integer rows have nothing to replace.
    const uint8_t Ones[8] = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F};
    double L = 0, R = 0;
    // Even the largest positive 32-bit samples count as 0, since integer rows have no non-finite
    // values.
    EXPECT_EQ(DecodeBlock(kInt32Stereo, Ones, 8, &L, &R), 0u);
}

// The count is of the samples ClipSample changes: beyond full scale - 1 after
// truncation, below -full scale after truncation, and NaN.
TEST(PcmCodec, IntegerEncodingsCountTheSamplesTheyClamp)
{
    // Take -1 - 0.9 lsb: it scales to -32768.9 and truncates to -32768, still in range, so it
    // counts 0. One full lsb below -1 gives -32769, which is clamped and counted.
    const double Lsb16 = 1.0 / 32768;
    const struct
    {
        const char *Name;
        TSampleFormat Format;
        double Value;
        uint32_t Clipped;
    } Cases[] = {
            {"16: 0.99999 truncates in range", kInt16Mono, 0.99999, 0},
            {"16: 1.0 is one past the top", kInt16Mono, 1.0, 1},
            {"16: -1.0 is the bottom", kInt16Mono, -1.0, 0},
            {"16: -1 - 0.9 lsb truncates to the bottom", kInt16Mono, -1.0 - 0.9 * Lsb16, 0},
            {"16: -1 - 1 lsb", kInt16Mono, -1.0 - Lsb16, 1},
            {"16: NaN", kInt16Mono, kNaN, 1},
            {"16: -inf", kInt16Mono, -kInf, 1},
            {"24: 1.0", kInt24Mono, 1.0, 1},
            {"24: -1.0", kInt24Mono, -1.0, 0},
            {"24: 0.5", kInt24Mono, 0.5, 0},
            {"32: 1.0", kInt32Mono, 1.0, 1},
            {"32: -1.0", kInt32Mono, -1.0, 0},
            {"32: 1e300", kInt32Mono, 1e300, 1},
            {"float: 1e300 is not clipped", kFloatMono, 1e300, 0},
    };
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.Name);
        uint8_t Out[4];
        // FrameBytes for a mono row is 2, 3 or 4 bytes, so the 4-byte Out fits each one.
        EXPECT_EQ(EncodeBlock(c.Format, &c.Value, nullptr, c.Format.FrameBytes(), Out), c.Clipped);
    }
    // Whole stereo blocks of every integer row, long enough for the vector
    // loops and the 24-bit runs: every third sample beyond full scale.
    for (const TSampleFormat &f : {kInt16Stereo, kInt24Stereo, kInt32Stereo}) {
        SCOPED_TRACE(f.FrameBytes());
        const uint32_t Frames = 1000;
        std::vector<double> L(Frames), R(Frames);
        // Over 1000 frames, 334 left samples (i % 3 == 0) and 333 right samples (i % 3 == 1) fall
        // outside full scale, so Expected ends at 667.
        uint32_t Expected = 0;
        for (uint32_t i = 0; i < Frames; ++i) {
            L[i] = i % 3 == 0 ? 1.25 : 0.25;
            R[i] = i % 3 == 1 ? -1.25 : -0.25;
            Expected += (i % 3 == 0) + (i % 3 == 1);
        }
        Bytes Out(Frames * f.FrameBytes());
        EXPECT_EQ(EncodeBlock(f, L.data(), R.data(), uint32_t(Out.size()), Out.data()), Expected);
    }
}

// Encoding keeps only the 24 significant bits of binary32. Take 0x12345678: its top bit is bit 28,
// so the spacing is 32. Its remainder of 24 is above the halfway point of 16, so it rounds up to
// 0x12345680. 0x7FFFFFFF decodes to exactly 1.0, and 1.0 × 2^31 clamps back to 0x7FFFFFFF.
TEST(PcmCodec, Int32KeepsTheTop24Bits)
{
    const struct
    {
        uint32_t Sample;
        uint32_t Back;
    } Cases[] = {
            {0x7FFFFFFF, 0x7FFFFFFF}, // decodes to exactly 1.0, clamps back
            {0x40000001, 0x40000000}, {0x80000001, 0x80000000},
            {0x00000001, 0x00000001}, // small values are exact
            {0x12345678, 0x12345680},
    };
    for (const auto &c : Cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Sample);
        uint8_t Raw[4] = {uint8_t(c.Sample), uint8_t(c.Sample >> 8), uint8_t(c.Sample >> 16),
                          uint8_t(c.Sample >> 24)};
        double v = 0;
        DecodeBlock(kInt32Mono, Raw, 4, &v, nullptr);
        if (c.Sample == 0x7FFFFFFF) {
            EXPECT_EQ(v, 1.0);
        }
        EncodeBlock(kInt32Mono, &v, nullptr, 4, Raw);
        const uint32_t Back = uint32_t(Raw[0]) | uint32_t(Raw[1]) << 8 | uint32_t(Raw[2]) << 16
                | uint32_t(Raw[3]) << 24;
        EXPECT_EQ(Back, c.Back);
    }
}

// Every 16- and 24-bit integer fits the binary32 significand, so decode then encode must give back
// each byte. The fixed seed makes the random block the same on each run.
TEST(PcmCodec, SixteenAndTwentyFourBitBlocksRoundTripExactly)
{
    std::mt19937 Rng(1234);
    for (const TSampleFormat &f : {kInt16Mono, kInt16Stereo, kInt24Mono, kInt24Stereo}) {
        SCOPED_TRACE(testing::Message() << "align " << f.FrameBytes());
        const uint32_t Frames = 4410;
        Bytes In(Frames * f.FrameBytes());
        for (uint8_t &b : In)
            b = uint8_t(Rng());
        // The extremes of each row are in the block too.
        std::memcpy(In.data(), "\x00\x80\x00\x80\x00\x80", f.FrameBytes());
        // The second frame is all 0xFF, so each of its samples is -1 lsb.
        std::memset(In.data() + f.FrameBytes(), 0xFF, f.FrameBytes());
        std::vector<double> L(Frames), R(Frames);
        DecodeBlock(f, In.data(), uint32_t(In.size()), L.data(), R.data());
        Bytes Out(In.size());
        EncodeBlock(f, L.data(), R.data(), uint32_t(Out.size()), Out.data());
        EXPECT_EQ(Out, In);
    }
}

// A zero byte count on a valid row and any count on a row-less format must both write nothing and
// report 0 frames.
TEST(PcmCodec, CountZeroAndOtherChannelCountsChangeNothing)
{
    const uint8_t Raw[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (const TSampleFormat &f :
         {kInt16Stereo, TSampleFormat {TSampleEncoding::S16, 0},
          TSampleFormat {TSampleEncoding::S24, 3}, TSampleFormat {TSampleEncoding::F32, 6}}) {
        SCOPED_TRACE(testing::Message() << "channels " << f.Channels);
        const uint32_t Count = SelectEncoding(f) == TPcmEncoding::None ? 12 : 0;
        double L[3] = {7, 7, 7}, R[3] = {7, 7, 7};
        DecodeBlock(f, Raw, Count, L, R);
        EXPECT_TRUE(L[0] == 7 && L[1] == 7 && L[2] == 7 && R[0] == 7 && R[1] == 7 && R[2] == 7);
        uint8_t Out[12];
        std::memset(Out, 0xEE, sizeof Out);
        EncodeBlock(f, L, R, Count, Out);
        EXPECT_TRUE(
                std::all_of(std::begin(Out), std::end(Out), [](uint8_t b) { return b == 0xEE; }));
        EXPECT_EQ(CodecFrames(f, Count), 0u);
    }
}

// 0x4000 is 16384/32768 = 0.5 and 0xE000 is -0.25. CodecFrames rounds 5 bytes of 4-byte frames up
// to 2.
TEST(PcmCodec, PartialLastFrameIsConvertedWhole)
{
    // 5 bytes of 16-bit stereo: the second frame is cut after its first byte
    // and converted from the bytes that follow in the buffer.
    const uint8_t Raw[8] = {0x00, 0x40, 0x00, 0xC0, 0x00, 0x20, 0x00, 0xE0};
    double L[3] = {7, 7, 7}, R[3] = {7, 7, 7};
    EXPECT_EQ(CodecFrames(kInt16Stereo, 5), 2u);
    DecodeBlock(kInt16Stereo, Raw, 5, L, R);
    EXPECT_EQ(L[0], 0.5);
    EXPECT_EQ(R[0], -0.5);
    EXPECT_EQ(L[1], 0.25);
    EXPECT_EQ(R[1], -0.25);
    EXPECT_EQ(L[2], 7) << "nothing past the partial frame";

    uint8_t Out[12];
    std::memset(Out, 0xEE, sizeof Out);
    // Encoding 5 bytes still writes the whole second frame (bytes 4 to 7) and stops before byte 8.
    EncodeBlock(kInt16Stereo, L, R, 5, Out);
    EXPECT_EQ(0, std::memcmp(Out, Raw, 8));
    EXPECT_EQ(Out[8], 0xEE);
}

// The 24-bit rows write whole words that spill into the next frame; every
// block length must still end exactly at its last frame, with each frame
// holding its own samples (lengths around the encoder's internal runs too).
TEST(PcmCodec, TwentyFourBitBlocksOfAnyLengthWriteOnlyTheirFrames)
{
    // The fixed seed gives the same values on each run. The ±1.2 range puts some samples past full
    // scale, so the clamp is exercised too.
    std::mt19937 gen(24);
    std::uniform_real_distribution<double> u(-1.2, 1.2);
    for (const TSampleFormat &f : {kInt24Mono, kInt24Stereo}) {
        const uint32_t align = f.FrameBytes();
        // The lengths sit on either side of 256 and 512, so both full and partial encoder runs are
        // covered.
        for (uint32_t frames : {1u, 2u, 255u, 256u, 257u, 511u, 512u, 513u, 1000u}) {
            for (uint32_t cut : {0u, 1u}) { // a whole last frame, or one cut short
                SCOPED_TRACE(testing::Message()
                             << "align " << align << ", frames " << frames << ", cut " << cut);
                std::vector<double> L(frames), R(frames);
                for (uint32_t k = 0; k < frames; ++k) {
                    L[k] = u(gen);
                    R[k] = u(gen);
                }
                // A cut of 1 drops the last byte from the count, yet every frame, including the
                // cut one, must still hold its samples.
                const uint32_t count = frames * align - cut;
                Bytes out(std::size_t(frames) * align + 16, 0xEE);
                EncodeBlock(f, L.data(), R.data(), count, out.data());
                for (uint32_t k = 0; k < frames; ++k) {
                    for (uint32_t ch = 0; ch < align / 3; ++ch) {
                        const double v = ch == 0 ? L[k] : R[k];
                        // The expected word follows the documented steps: round to binary32, scale
                        // by 2^23, ClipSample, and keep the low 24 bits as they are stored.
                        const uint32_t want
                                = uint32_t(ClipSample(double(float(v)) * 8388608.0, 8388608))
                                & 0xFFFFFFu;
                        const uint8_t *p = out.data() + std::size_t(k) * align + ch * 3;
                        const uint32_t got
                                = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
                        ASSERT_EQ(got, want) << "frame " << k << ", channel " << ch;
                    }
                }
                // The 16 spare 0xEE bytes must survive, which shows the whole-word writes never
                // reach past the last frame.
                EXPECT_TRUE(std::all_of(out.begin() + std::ptrdiff_t(frames) * align, out.end(),
                                        [](uint8_t b) { return b == 0xEE; }))
                        << "bytes past the last frame";
            }
        }
    }
}

// ClipSample truncates toward zero, then clamps to [-FullScale, FullScale - 1] and maps NaN to 0.
// For example, -32768.6 truncates to -32768, which is in range, and 32768.0 clamps to 32767.
TEST(ClipSample, TruncatesTowardZeroAndClamps)
{
    struct Case
    {
        double Value;
        int64_t FullScale;
        int32_t Expected;
    };
    const Case Cases[] = {
            {32767.9, 32768, 32767},
            {-0.7, 32768, 0},
            {-32768.6, 32768, -32768},
            {32768.0, 32768, 32767},
            {-32769.0, 32768, -32768},
            {1e300, 8388608, 8388607},
            {-1e300, 8388608, -8388608},
            {8388606.5, 8388608, 8388606},
            {2147483648.0, 2147483648, 2147483647},
            {-2147483648.0, 2147483648, -2147483647 - 1},
            {kInf, 32768, 32767},
            {-kInf, 32768, -32768},
            {kNaN, 32768, 0},
            // Only the low 32 bits come back from a wider full scale.
            {4294967296.0 + 5.0, int64_t(1) << 40, 5},
            {-1.0, int64_t(1) << 40, -1},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(testing::Message() << c.Value << " / " << c.FullScale);
        EXPECT_EQ(ClipSample(c.Value, c.FullScale), c.Expected);
    }
}

} // namespace

// The encoders take shortcuts (binary32 arithmetic for 16 and 24 bits,
// selects instead of branches); every sample must still be exactly the
// plain steps: round to binary32, multiply by full scale, ClipSample.
TEST(PcmCodec, EncodersMatchTheDocumentedStepsOnEveryValue)
{
    // The special values cover signed zeros, NaNs, infinities, values beyond binary32 range,
    // doubles too small for binary32, and values just inside full scale.
    std::vector<double> values
            = {0.0,     -0.0,   kNaN,    -kNaN, kInf, -kInf,      1e300,       -1e300, 3.5e38,
               -3.5e38, 1e-310, -1e-310, 1.0,   -1.0, 0.99999999, -0.99999999, 1e-5,   -1e-5};
    std::mt19937 gen(20261216);
    std::uniform_real_distribution<double> wide(-4.0, 4.0);
    std::uniform_real_distribution<double> edge(-1.0 / 4096, 1.0 / 4096);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(wide(gen));
        values.push_back(edge(gen));
        values.push_back((i % 2 ? 1.0 : -1.0) + edge(gen) / 64); // around full scale
        // Scaling by 2^-128 to 2^127 reaches binary32 subnormals, underflow to zero, and overflow
        // to infinity.
        values.push_back(std::ldexp(wide(gen), int(gen() % 256) - 128));
    }
    const struct
    {
        TSampleFormat Format;
        int64_t FullScale;
        int Width;
    } Rows[]
            = {{kInt16Stereo, 32768, 2}, {kInt24Stereo, 8388608, 3}, {kInt32Stereo, 2147483648, 4}};
    for (const auto &row : Rows) {
        SCOPED_TRACE(row.Width);
        // The first half of values is the left channel and the second half the right.
        const uint32_t frames = uint32_t(values.size() / 2);
        Bytes out(std::size_t(frames) * row.Format.FrameBytes());
        EncodeBlock(row.Format, values.data(), values.data() + frames, uint32_t(out.size()),
                    out.data());
        for (uint32_t k = 0; k < frames; ++k) {
            for (int ch = 0; ch < 2; ++ch) {
                const double v = values[k + ch * frames];
                // This is the reference result: binary32 rounding first, then scaling in double,
                // then ClipSample.
                const double scaled = double(float(v)) * double(row.FullScale);
                const uint32_t want = uint32_t(ClipSample(scaled, row.FullScale));
                uint32_t got = 0;
                for (int b = 0; b < row.Width; ++b)
                    got |= uint32_t(out[k * row.Format.FrameBytes() + ch * row.Width + b])
                            << (8 * b);
                // Only Width bytes are stored, so the sign-extended reference is masked to match.
                // The 4-byte row uses a literal mask because shifting 1u by 32 is undefined.
                const uint32_t mask = row.Width == 4 ? 0xFFFFFFFFu : (1u << (8 * row.Width)) - 1;
                ASSERT_EQ(got, want & mask) << "value " << v;
            }
        }
    }
}
