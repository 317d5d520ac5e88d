// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/BandLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kEdgesHz[] = {100.0, 400.0, 1600.0, 4000.0, 10000.0};

// Window powers of each band for a sine of Hz on both channels (amplitude 1:
// power 0.5; the right channel's amplitude RightGain), fed in pieces unlike
// the windows, as blocks come.
std::vector<double> BandPowers(uint32_t Rate, double Hz, double RightGain = 1.0)
{
    const size_t window = Rate / 50;
    TBandLevels bands(Rate, window, Rate / 2); // half a second settles the filters
    std::vector<double> signal(Rate * 2), right(Rate * 2);
    for (size_t i = 0; i < signal.size(); ++i) {
        signal[i] = std::sin(2.0 * std::numbers::pi * Hz * double(i) / Rate);
        right[i] = RightGain * signal[i];
    }
    for (size_t at = 0; at < signal.size(); at += 777) {
        const size_t n = std::min<size_t>(777, signal.size() - at);
        bands.Push(signal.data() + at, right.data() + at, n);
    }
    EXPECT_EQ(bands.Windows(), (signal.size() - Rate / 2) / window);
    std::vector<double> powers;
    for (size_t b = 0; b < TBandLevels::Bands; ++b) {
        // A whole second of windows: a sine's power, whatever its period.
        double sum = 0.0;
        for (size_t w = 0; w < 50; ++w)
            sum += bands.Power(b)[w];
        powers.push_back(sum / 50.0);
    }
    return powers;
}

// The second-order Butterworth high-pass and low-pass at the band's edges,
// through the bilinear transform (frequencies warped by tan(pi f / rate)).
double ModelDb(uint32_t Rate, double Hz, double LowHz, double HighHz)
{
    const auto warped = [&](double F) { return std::tan(std::numbers::pi * F / Rate); };
    const double high = std::pow(warped(Hz) / warped(LowHz), 4);
    const double low = std::pow(warped(Hz) / warped(HighHz), 4);
    return 10.0 * std::log10(high / (1.0 + high) / (1.0 + low));
}

TEST(BandLevels, EachBandIsItsButterworthPair)
{
    for (uint32_t rate : {44100u, 48000u, 96000u}) {
        for (double hz : {60.0, 200.0, 400.0, 800.0, 2530.0, 4000.0, 6320.0, 12000.0}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz rate, sine of " + std::to_string(hz));
            const std::vector<double> powers = BandPowers(rate, hz);
            for (size_t b = 0; b < TBandLevels::Bands; ++b)
                EXPECT_NEAR(10.0 * std::log10(powers[b] / 0.5),
                            ModelDb(rate, hz, kEdgesHz[b], kEdgesHz[b + 1]), 0.05)
                        << b;
        }
    }
}

// A window's power is the mean of both channels' powers: a right channel
// that is silent, quieter or louder counts as much as the left.
TEST(BandLevels, BothChannelsCount)
{
    for (double rightGain : {0.0, 0.5, 2.0}) {
        SCOPED_TRACE(rightGain);
        const std::vector<double> powers = BandPowers(44100, 800.0, rightGain);
        const double both = 10.0 * std::log10((1.0 + rightGain * rightGain) / 2.0);
        EXPECT_NEAR(10.0 * std::log10(powers[1] / 0.5), ModelDb(44100, 800.0, 400.0, 1600.0) + both,
                    0.05);
    }
}

// A band that 0.45 times the rate leaves no width reads silence; one that it
// cuts short ends there.
TEST(BandLevels, TheRateCutsTheTopBands)
{
    const std::vector<double> powers = BandPowers(8000, 2530.0);
    EXPECT_EQ(powers[3], 0.0);
    EXPECT_NEAR(10.0 * std::log10(powers[2] / 0.5), ModelDb(8000, 2530.0, 1600.0, 3600.0), 0.05);
}

} // namespace
