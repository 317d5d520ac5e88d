// SPDX-License-Identifier: GPL-3.0-or-later
#include "cx/cxcalc.h"
#include "cx/cxencoder.h"
#include "musicsignal/MusicSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace {

TStereoSignal Encode(const TStereoSignal &Clean, uint32_t Rate, TCXMode Mode, double LevelDb,
                     uint64_t *Unreached = nullptr)
{
    TCXEncoder encoder;
    encoder.SetLevel(LevelDb);
    // ASSERT_TRUE cannot be used here because gtest's fatal assertions need a void function, so a
    // failed Setup is recorded and the function carries on to return a value.
    EXPECT_TRUE(encoder.Setup(Rate, Mode));
    TStereoSignal out;
    out.Left.resize(Clean.Frames());
    out.Right.resize(Clean.Frames());
    // The whole signal goes through a single Process call with separate output buffers. Process
    // must report every frame as done.
    EXPECT_EQ(encoder.Process(Clean.Left.data(), Clean.Right.data(), out.Left.data(),
                              out.Right.data(), Clean.Frames()),
              Clean.Frames());
    // UnreachedFrames is read after all frames are processed, so it covers the whole signal.
    if (Unreached)
        *Unreached = encoder.UnreachedFrames();
    return out;
}

// Decodes in the processor's own 100 ms blocks, as the decode job does.
TStereoSignal Decode(const TStereoSignal &In, uint32_t Rate, TCXMode Mode, double LevelDb)
{
    TCXCalc calc;
    calc.SetLevel(LevelDb);
    calc.Setup(Rate, 2, Mode);
    TStereoSignal out;
    out.Left.resize(In.Frames());
    out.Right.resize(In.Frames());
    // The last block takes only the remainder. For example, 5 s at 48000 Hz is 240000 frames; with
    // 100 ms blocks of 4800 frames, that makes exactly 50 calls.
    const size_t block = calc.CapacityFrames();
    for (size_t at = 0; at < In.Frames(); at += block) {
        const auto n = uint32_t(std::min(block, In.Frames() - at));
        EXPECT_EQ(calc.Process(In.Left.data() + at, In.Right.data() + at, out.Left.data() + at,
                               out.Right.data() + at, n),
                  n);
    }
    return out;
}

// Returns the largest per-sample difference over both channels. B must hold at least as many
// frames as A.
double MaxAbsDifference(const TStereoSignal &A, const TStereoSignal &B)
{
    double worst = 0.0;
    for (size_t i = 0; i < A.Frames(); ++i)
        worst = std::max(
                {worst, std::fabs(A.Left[i] - B.Left[i]), std::fabs(A.Right[i] - B.Right[i])});
    return worst;
}

using RoundTripCase = std::tuple<uint32_t, TCXMode, double>;

class EncoderRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

// Decoding what the encoder wrote gives the clean signal back to float
// rounding, over passages from -65 to -3 dBFS with their onsets and fades.
// The one exception is a frame whose target falls into a time-constant jump
// of the detector: the encoder counts it, and it is off by well under 0.01 dB.
TEST_P(EncoderRoundTrip, DecoderGivesTheCleanSignalBack)
{
    const auto [rate, mode, level] = GetParam();
    const TStereoSignal clean = MakeMusicSignal(rate, 5.0, 7);
    uint64_t unreached = 0;
    const TStereoSignal encoded = Encode(clean, rate, mode, level, &unreached);
    const TStereoSignal decoded = Decode(encoded, rate, mode, level);

    uint64_t offFrames = 0;
    double worstRounding = 0.0;
    double worstRelative = 0.0;
    // Frames with an error above 1e-15 count as off. Their error is taken relative to the louder
    // clean channel. All other frames feed only the rounding maximum.
    for (size_t i = 0; i < clean.Frames(); ++i) {
        const double error = std::max(std::fabs(decoded.Left[i] - clean.Left[i]),
                                      std::fabs(decoded.Right[i] - clean.Right[i]));
        if (error > 1e-15) {
            ++offFrames;
            const double peak = std::max(std::fabs(clean.Left[i]), std::fabs(clean.Right[i]));
            worstRelative = std::max(worstRelative, error / peak);
        } else {
            worstRounding = std::max(worstRounding, error);
        }
    }
    // Every off frame must be one the encoder itself reported as unreached.
    EXPECT_LE(offFrames, unreached);
    // Integer division: 5 s gives 220500 frames at 44100 Hz (limit 2), 240000 at 48000 Hz (2) and
    // 480000 at 96000 Hz (4).
    EXPECT_LE(unreached, clean.Frames() / 100000) << "jumps are rare";
    // A relative error of 1e-3 is 20*log10(1.001), about 0.0087 dB.
    EXPECT_LT(worstRelative, 1e-3);
    // A nonzero rounding maximum shows that real, nonidentical samples were compared, not a signal
    // copied through unchanged.
    EXPECT_GT(worstRounding, 0.0) << "the signal was compared";
    // The encoding did something: loud passages were lowered, quiet ones raised.
    EXPECT_GT(MaxAbsDifference(encoded, clean), 0.01);
}

// 3 rates times 2 modes times 3 levels gives 18 cases.
INSTANTIATE_TEST_SUITE_P(RatesModesLevels, EncoderRoundTrip,
                         ::testing::Combine(::testing::Values(44100u, 48000u, 96000u),
                                            ::testing::Values(TCXMode::CX20, TCXMode::CX15),
                                            ::testing::Values(-20.0, -7.3, 0.0)));

TEST(Encoder, BlockSizesDoNotChangeTheOutput)
{
    const uint32_t rate = 48000;
    const TStereoSignal clean = MakeMusicSignal(rate, 3.0, 11);
    // The reference output comes from one Process call over all frames.
    const TStereoSignal whole = Encode(clean, rate, TCXMode::CX20, -12.0);

    TCXEncoder encoder;
    encoder.SetLevel(-12.0);
    ASSERT_TRUE(encoder.Setup(rate, TCXMode::CX20));
    // Input and output pointers are the same below, so this also checks that Process works in
    // place.
    TStereoSignal pieces = clean; // in place
    // One cycle of these sizes covers 15141 frames. 3 s at 48000 Hz is 144000 frames, so the cycle
    // repeats about 9.5 times and the last piece is cut short by the min.
    const size_t sizes[] = {1, 7, 4800, 333, 10000};
    size_t at = 0;
    for (size_t k = 0; at < clean.Frames(); ++k) {
        const size_t n = std::min(sizes[k % std::size(sizes)], clean.Frames() - at);
        ASSERT_EQ(encoder.Process(pieces.Left.data() + at, pieces.Right.data() + at,
                                  pieces.Left.data() + at, pieces.Right.data() + at, n),
                  n);
        at += n;
    }
    // memcmp demands bit-for-bit equal doubles, stricter than any tolerance comparison.
    EXPECT_EQ(std::memcmp(whole.Left.data(), pieces.Left.data(), clean.Frames() * sizeof(double)),
              0);
    EXPECT_EQ(std::memcmp(whole.Right.data(), pieces.Right.data(), clean.Frames() * sizeof(double)),
              0);
}

TEST(Encoder, RefusesWhatItCannotInvert)
{
    TCXEncoder encoder;
    double l = 0.1, r = 0.1, ol = 0.0, or_ = 0.0;
    // Until Setup succeeds, Process handles no frames.
    EXPECT_EQ(encoder.Process(&l, &r, &ol, &or_, 1), 0u) << "before Setup";
    // FilterOnly cannot be inverted, so Setup refuses it, and Process keeps returning 0
    // afterwards.
    EXPECT_FALSE(encoder.Setup(44100, TCXMode::FilterOnly));
    EXPECT_EQ(encoder.Process(&l, &r, &ol, &or_, 1), 0u);
    EXPECT_FALSE(encoder.Setup(0, TCXMode::CX20));
    EXPECT_FALSE(encoder.Setup(44100, static_cast<TCXMode>(0)));
    ASSERT_TRUE(encoder.Setup(44100, TCXMode::CX15));
    // A null channel pointer makes Process return 0 without writing, so ol stays 0.0.
    EXPECT_EQ(encoder.Process(&l, nullptr, &ol, &or_, 1), 0u);
    EXPECT_EQ(ol, 0.0);
    // After a valid Setup, one frame of 0.1 gives a nonzero output.
    EXPECT_EQ(encoder.Process(&l, &r, &ol, &or_, 1), 1u);
    EXPECT_NE(ol, 0.0);
}

} // namespace
