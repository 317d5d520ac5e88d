// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/ResampledReader.h"
#include "support/MemorySource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// A source of two sines (left 1 kHz, right 3 kHz, amplitude 0.5), 4 s.
struct TSines
{
    uint32_t Rate;
    TStereoSignal Signal;
    explicit TSines(uint32_t SampleRate)
        : Rate(SampleRate)
    {
        for (uint32_t i = 0; i < 4 * Rate; ++i) {
            Signal.Left.push_back(Left(i));
            Signal.Right.push_back(Right(i));
        }
    }
    double Left(double Frame) const
    {
        return 0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * Frame / Rate);
    }
    double Right(double Frame) const
    {
        return 0.5 * std::sin(2.0 * std::numbers::pi * 3000.0 * Frame / Rate);
    }
};

// Frame j of a read holds the source at Held + j * Step: the sines come out
// where their formula puts them, for steps that change the rate, a clock
// difference, or both, from any start.
TEST(ResampledReader, FramesHoldTheSourceAtTheirPositions)
{
    struct TCase
    {
        uint32_t Rate;
        double Step;
        double Start;
    };
    const TCase cases[] = {
            {44100, 1.0, 50000.0},
            {48000, 48000.0 / 44100.0, 61234.37},
            {44100, 44100.0 / 48000.0 * 1.0003, 70000.5},
            {96000, 2.0 * 0.9995, 80001.25},
            {22050, 22050.0 / 8000.0, 30000.0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.Rate) + " step " + std::to_string(c.Step));
        const TSines sines(c.Rate);
        const TCalibSource source = MemorySource(sines.Signal, c.Rate);
        const TResampledReader reader(source);
        std::vector<double> left(20000), right(20000);
        double held = 0.0;
        ASSERT_TRUE(reader.Read(c.Start, c.Step, left.size(), left.data(), right.data(), &held));
        EXPECT_LE(std::fabs(held - c.Start), c.Step / 2.0 + 1e-9);
        double worst = 0.0;
        for (size_t j = 0; j < left.size(); ++j) {
            const double at = held + double(j) * c.Step;
            worst = std::max(worst, std::fabs(left[j] - sines.Left(at)));
            // 3 kHz is beyond what a read at a rate of 8 kHz can hold.
            if (double(c.Rate) / c.Step > 8000.0)
                worst = std::max(worst, std::fabs(right[j] - sines.Right(at)));
        }
        EXPECT_LT(worst, 1e-4);
        std::vector<double> mono(1000);
        ASSERT_TRUE(reader.ReadMono(c.Start, c.Step, mono.size(), mono.data()));
        // The resampler computes in single precision at this quality.
        EXPECT_NEAR(mono[500], 0.5 * (left[500] + right[500]), 1e-7);
    }
}

TEST(ResampledReader, OutsideTheSourceReadsSilenceAndAFailedReadFails)
{
    const TSines sines(44100);
    TCalibSource source = MemorySource(sines.Signal, 44100);
    const TResampledReader reader(source);
    std::vector<double> left(10000), right(10000);
    ASSERT_TRUE(reader.Read(-30000.0, 1.0, left.size(), left.data(), right.data()));
    for (size_t j = 0; j < left.size(); ++j)
        ASSERT_EQ(left[j], 0.0) << j;
    ASSERT_TRUE(reader.Read(4.0 * 44100 + 20000, 1.0003, left.size(), left.data(), right.data()));
    for (size_t j = 0; j < left.size(); ++j)
        ASSERT_EQ(right[j], 0.0) << j;

    source.Read = [](uint64_t, size_t Frames, double *, double *) { return Frames - 1; };
    const TResampledReader failing(source);
    EXPECT_FALSE(failing.Read(1000.0, 1.0, left.size(), left.data(), right.data()));
}

} // namespace
