// SPDX-License-Identifier: GPL-3.0-or-later
#include "cx/cxglr.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Returns the detector by value, so each case begins from Init's state plus Configure's
// coefficients and floor.
TCXGainLevelDetector Configured(uint32_t rate, int mode)
{
    TCXGainLevelDetector d;
    d.Init();
    d.Configure(rate, TCXMode(mode));
    return d;
}

} // namespace

// GetAction is -20*log10(Gain) in the cases here: a gain of 10 gives -20 dB.
TEST(CXGainLevelDetector, InitLeavesGainTenAndMinusTwentyDb)
{
    TCXGainLevelDetector d;
    d.Init();
    EXPECT_EQ(d.Gain, 10.0);
    EXPECT_DOUBLE_EQ(d.GetAction(), -20.0);
    EXPECT_EQ(d.Floor, 0.5);
    EXPECT_EQ(d.RectGain, 7.0);
    EXPECT_EQ(d.V2, 0.0);
    EXPECT_EQ(d.KBand, 0.0);
}

TEST(CXGainLevelDetector, CoefficientsFollowTheRate)
{
    struct
    {
        uint32_t rate;
        double attack, release, up, band, down;
    } cases[] = {
            {44100, 0.024576063, 0.0024856454, 0.00075528701, 0.000011337740, 0.00011336583},
            {48000, 0.022624434, 0.0022841480, 0.00069396253, 0.000010416558, 0.00010415582},
            {96000, 0.011441648, 0.0011433798, 0.00034710170, 0.0000052083062, 0.000052080621},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        // Mode 1 is used throughout; the expected coefficients depend only on the rate.
        const TCXGainLevelDetector d = Configured(c.rate, 1);
        EXPECT_NEAR(d.KAttack / c.attack, 1.0, 1e-7);
        EXPECT_NEAR(d.KRelease / c.release, 1.0, 1e-7);
        EXPECT_NEAR(d.KUp / c.up, 1.0, 1e-7);
        EXPECT_NEAR(d.KBand / c.band, 1.0, 1e-7);
        EXPECT_NEAR(d.KDown / c.down, 1.0, 1e-7);
        const double T = 1.0 / c.rate;
        // KAttack is exactly T / (T + 0.0009 s). At 44100 Hz, T = 2.2676e-5 s, which gives
        // 0.024576. Inverting the other columns the same way gives about 9.1 ms, 30 ms, 2 s and
        // 200 ms.
        EXPECT_EQ(d.KAttack, T / (T + 1.0e-7 * 9000.0));
    }
}

TEST(CXGainLevelDetector, SilenceSitsOnTheFloor)
{
    struct
    {
        int mode;
        double gain;
        // The mode 1 floor is 0.5 and gives gain 10; the mode 2 floor is 1.0 and gives gain 5,
        // matching the GainLaw cases below.
        double action;
    } cases[] = {{1, 10.0, -20.0}, {2, 5.0, -13.979400086720377}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        TCXGainLevelDetector d = Configured(48000, c.mode);
        for (int n = 0; n < 48000; ++n)
            ASSERT_EQ(d.Step(0.0, -0.0), c.gain) << n;
        EXPECT_NEAR(d.GetAction(), c.action, 1e-12);
        // After a second of silence, both stages rest exactly on the floor.
        EXPECT_EQ(d.V1, d.Floor);
        EXPECT_EQ(d.V2, d.Floor);
    }
}

TEST(CXGainLevelDetector, RectifierTakesTheLargestOfFloorAndBothChannels)
{
    struct
    {
        int mode;
        double left, right, rect;
    } cases[] = {
            {1, -0.1, 0.0, 0.7000000000000001}, // 7 * 0.1 in doubles
            {2, -0.1, 0.0, 1.0},
            {1, 0.0, 0.0, 0.5},
            {1, 0.2, -0.3, 7.0 * 0.3},
            {1, -0.3, 0.2, 7.0 * 0.3},
    };
    for (const auto &c : cases) {
        TCXGainLevelDetector d = Configured(44100, c.mode);
        d.Step(c.left, c.right);
        EXPECT_EQ(d.Rect, c.rect) << c.mode << " " << c.left << " " << c.right;
    }
}

TEST(CXGainLevelDetector, SwappingChannelsGivesTheSameGain)
{
    TCXGainLevelDetector a = Configured(96000, 1);
    TCXGainLevelDetector b = Configured(96000, 1);
    for (int n = 0; n < 5000; ++n) {
        const double l = std::sin(n * 0.01) * 0.8;
        const double r = std::cos(n * 0.003) * 0.3;
        // The detector must treat the channels symmetrically, bit for bit, at every sample.
        ASSERT_EQ(a.Step(l, r), b.Step(r, l)) << n;
    }
}

TEST(CXGainLevelDetector, SetModeMovesOnlyTheFloor)
{
    TCXGainLevelDetector d = Configured(44100, 1);
    // CX15 raises the floor to 1.0, but V2 keeps its configured 0.5.
    d.SetMode(TCXMode::CX15);
    EXPECT_EQ(d.Floor, 1.0);
    EXPECT_EQ(d.V2, 0.5) << "no reset";
    // FilterOnly and mode 0 leave the floor where it was.
    d.SetMode(TCXMode::FilterOnly);
    EXPECT_EQ(d.Floor, 1.0);
    d.SetMode(TCXMode(0));
    EXPECT_EQ(d.Floor, 1.0);
    d.SetMode(TCXMode::CX20);
    EXPECT_EQ(d.Floor, 0.5);
}

TEST(CXGainLevelDetector, GainLaw)
{
    struct
    {
        double x, gain, action;
    } cases[] = {
            {0.0, 1000.0, -60.0},
            {5.0, 1.0, 0.0},
            {50.0, 0.1, 20.0},
            {0.5, 10.0, -20.0},
            {1.0, 5.0, -13.979400086720377},
    };
    TCXGainLevelDetector d;
    d.Init();
    for (const auto &c : cases) {
        // The cases fit gain = 5 / x, with x = 0 giving 1000: 5/0.5 = 10, 5/50 = 0.1.
        EXPECT_EQ(d.GainLaw(c.x), c.gain) << c.x;
        EXPECT_NEAR(d.GetAction(), c.action, 1e-12) << c.x;
    }
}

TEST(CXGainLevelDetector, SecondStageBranchBoundsTakeTheBand)
{
    // V1 held still (no first-stage movement) to put V1 - V2 exactly on +-0.6.
    struct
    {
        double v1, v2;
        // Pointer to member naming the coefficient that V2 should move by in this case.
        double TCXGainLevelDetector::*k;
    } cases[] = {
            {1.0, 0.4, &TCXGainLevelDetector::KBand}, // 1.0 - 0.6 == 0.4
            {0.4, 1.0, &TCXGainLevelDetector::KBand}, // 0.4 + 0.6 == 1.0
            {1.5, 0.4, &TCXGainLevelDetector::KUp},
            {0.4, 1.5, &TCXGainLevelDetector::KDown},
    };
    for (const auto &c : cases) {
        TCXGainLevelDetector d = Configured(48000, 1);
        // With the floor, attack and release at zero and the input silent, V1 cannot move, so only
        // the second stage acts. A difference of exactly 0.6 either way stays in the band; beyond
        // it, KUp applies when V1 is above V2 and KDown when it is below.
        d.Floor = 0.0;
        d.KAttack = 0.0;
        d.KRelease = 0.0;
        d.V1 = c.v1;
        d.V2 = c.v2;
        d.Step(0.0, 0.0);
        EXPECT_EQ(d.V1, c.v1);
        // The second stage is a one-pole step: V2 += (V1 - V2) * k.
        EXPECT_EQ(d.V2, c.v2 + (c.v1 - c.v2) * (d.*c.k)) << c.v1 << " " << c.v2;
    }
}

TEST(CXGainLevelDetector, RectEqualToV1TakesTheRelease)
{
    TCXGainLevelDetector d = Configured(48000, 1);
    // This is exactly the rectified value of 0.1 in mode 1, so V1 must stay bit-for-bit where it
    // is.
    d.V1 = 0.7000000000000001;
    d.Step(0.1, 0.0);
    EXPECT_EQ(d.V1, 0.7000000000000001);
}

TEST(CXGainLevelDetector, StagesFollowTheirTimeConstants)
{
    const uint32_t rate = 48000;
    TCXGainLevelDetector d = Configured(rate, 1);
    // A loud steady input: rectified 7.0.
    const int ms = rate / 1000;
    for (int n = 0; n < ms; ++n)
        d.Step(1.0, 1.0);
    // After 1 ms (about 1.1 time constants of 0.9 ms) V1 covers 1 - e^-1.11 of the way.
    EXPECT_NEAR((d.V1 - 0.5) / 6.5, 1.0 - std::exp(-1.0 / 0.9), 0.01);
    int upSamples = ms;
    // Steps until V1 is within 0.6 of V2, capped at one second of samples.
    while (d.V1 - 0.6 > d.V2 && upSamples < int(rate)) {
        d.Step(1.0, 1.0);
        ++upSamples;
    }
    // Up to within 0.6 of 7.0 from 0.5 with the 30 ms constant: ln(6.5 / 0.6) * 30 ms.
    EXPECT_NEAR(upSamples / double(ms), std::log(6.5 / 0.6) * 30.0, 2.0);
    // Then the 2 s band: after another second, about 1 - e^-0.5 of the remaining 0.6.
    const double startGap = d.V1 - d.V2;
    for (uint32_t n = 0; n < rate; ++n)
        d.Step(1.0, 1.0);
    // One second with a 2 s constant leaves e^-0.5, about 0.61, of the gap.
    EXPECT_NEAR((d.V1 - d.V2) / startGap, std::exp(-0.5), 0.01);

    // Release: V1 falls with 9.1 ms.
    const double v1 = d.V1;
    for (int n = 0; n < 9 * ms; ++n)
        d.Step(0.0, 0.0);
    // Nine milliseconds with the 9.1 ms release leaves e^(-9/9.1), about 0.37, of V1's height
    // above the floor.
    EXPECT_NEAR((d.V1 - 0.5) / (v1 - 0.5), std::exp(-9.0 / 9.1), 0.01);
}
