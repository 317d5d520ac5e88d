#include "calib/Calibration.h"
#include "calib/MusicSignal.h"
#include "cx/cxencoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

constexpr uint32_t kRate = 44100;
constexpr double kSeconds = 60.0;

TStereoSignal Encode(const TStereoSignal &Clean, TCXMode Mode, double LevelDb)
{
    TCXEncoder encoder;
    encoder.SetLevel(LevelDb);
    EXPECT_TRUE(encoder.Setup(kRate, Mode));
    TStereoSignal out = Clean;
    encoder.Process(out.Left.data(), out.Right.data(), out.Left.data(), out.Right.data(),
                    out.Frames());
    return out;
}

// The clean programme as a second capture would hold it: starting
// OffsetSeconds later (earlier when negative), running Drift faster, scaled by
// GainDb, over a noise floor at NoiseDb (RMS, dBFS). Linear interpolation.
TStereoSignal Recapture(const TStereoSignal &Clean, double OffsetSeconds, double Drift,
                        double GainDb, double NoiseDb, uint32_t Seed)
{
    TStereoSignal out;
    out.Left.assign(Clean.Frames(), 0.0);
    out.Right.assign(Clean.Frames(), 0.0);
    const double gain = std::pow(10.0, GainDb / 20.0);
    const double noise = std::pow(10.0, NoiseDb / 20.0);
    std::mt19937 gen(Seed);
    std::normal_distribution<double> n(0.0, noise);
    for (size_t j = 0; j < out.Frames(); ++j) {
        const double t = (double(j) - OffsetSeconds * kRate) * (1.0 + Drift);
        if (t >= 0.0 && t + 1.0 < double(Clean.Frames())) {
            const auto i = size_t(t);
            const double f = t - double(i);
            out.Left[j] = gain * (Clean.Left[i] * (1.0 - f) + Clean.Left[i + 1] * f);
            out.Right[j] = gain * (Clean.Right[i] * (1.0 - f) + Clean.Right[i + 1] * f);
        }
        out.Left[j] += n(gen);
        out.Right[j] += n(gen);
    }
    return out;
}

struct CalibCase
{
    TCXMode Mode;
    double LevelDb;
    double OffsetSeconds;
    double GainDb;
    double Drift;
};

class Calibration : public ::testing::TestWithParam<CalibCase>
{ };

TEST_P(Calibration, FindsModeAndLevel)
{
    const CalibCase c = GetParam();
    const TStereoSignal clean = MakeMusicSignal(kRate, kSeconds, 3);
    const TStereoSignal input = Encode(clean, c.Mode, c.LevelDb);
    const TStereoSignal reference = Recapture(clean, c.OffsetSeconds, c.Drift, c.GainDb, -80.0, 5);

    TCalibOptions options;
    options.Excerpts = 4;
    const TCalibResult r =
            Calibrate(MemorySource(reference, kRate), MemorySource(input, kRate), options);
    for (const TCalibExcerpt &e : r.Excerpts)
        std::printf("excerpt %llu offset %lld corr %.3f\n", (unsigned long long)e.InputFrame,
                    (long long)e.OffsetFrames, e.Correlation);
    for (const TCalibPoint &p : r.Table)
        std::printf("%d %6.1f %8.4f\n", int(p.Mode), p.LevelDb, p.ErrorDb);
    std::printf("best %d %.1f err %.4f gain %.2f\n", int(r.Mode), r.LevelDb, r.ErrorDb, r.GainDb);
    EXPECT_EQ(r.Status, TCalibStatus::Matched);
    EXPECT_EQ(r.Mode, c.Mode);
    EXPECT_NEAR(r.LevelDb, c.LevelDb, 0.2 + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Pairs, Calibration,
                         ::testing::Values(CalibCase {TCXMode::CX20, -10.0, 3.2, -4.0, 0.0},
                                           CalibCase {TCXMode::CX15, -7.3, -9.5, 2.0, 0.0},
                                           CalibCase {TCXMode::CX20, -18.6, 10.0, 0.0, 0.0},
                                           CalibCase {TCXMode::CX15, -0.4, -2.0, -1.0, 0.0},
                                           CalibCase {TCXMode::CX20, -4.5, 6.0, 1.5, 0.0005}));

} // namespace
