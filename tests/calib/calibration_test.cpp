#include "calib/Calibration.h"
#include "calib/MusicSignal.h"
#include "cx/cxencoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr uint32_t kRate = 44100;
constexpr double kSeconds = 40.0;

const TStereoSignal &Programme(uint32_t Seed)
{
    static const TStereoSignal first = MakeMusicSignal(kRate, kSeconds, 3);
    static const TStereoSignal second = MakeMusicSignal(kRate, kSeconds, 4);
    return Seed == 3 ? first : second;
}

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
    bool OtherProgramme = false;
};

class Calibration : public ::testing::TestWithParam<CalibCase>
{
};

TEST_P(Calibration, FindsModeAndLevel)
{
    const CalibCase c = GetParam();
    const TStereoSignal &clean = Programme(3);
    const TStereoSignal input = Encode(clean, c.Mode, c.LevelDb);
    const TStereoSignal reference = Recapture(c.OtherProgramme ? Programme(4) : clean,
                                              c.OffsetSeconds, c.Drift, c.GainDb, -80.0, 5);

    TCalibOptions options;
    options.Excerpts = 3;
    options.ExcerptSeconds = 5.0;
    const TCalibResult r
            = Calibrate(MemorySource(reference, kRate), MemorySource(input, kRate), options);
    ASSERT_FALSE(r.Table.empty());
    if (c.OtherProgramme) {
        // Matched pairs stay under 0.3 dB, other programmes above 10 dB.
        EXPECT_EQ(r.Status, TCalibStatus::NotSameProgramme) << r.ErrorDb << " dB";
        return;
    }
    EXPECT_EQ(r.Status, TCalibStatus::Matched) << r.ErrorDb << " dB";
    EXPECT_EQ(r.Mode, c.Mode);
    EXPECT_NEAR(r.LevelDb, c.LevelDb, 0.2 + 1e-9);
    EXPECT_NEAR(r.GainDb, c.GainDb, 0.2);
    EXPECT_LT(r.ErrorDb, 0.5);
    for (const TCalibExcerpt &e : r.Excerpts) {
        // Where the programme sits in the reference: to 1 ms, plus what the
        // drift moves it within half an excerpt.
        const double middle = double(e.InputFrame) + options.ExcerptSeconds * kRate / 2.0;
        const double expected = c.OffsetSeconds * kRate - middle * c.Drift;
        const double slack = (0.001 + c.Drift * options.ExcerptSeconds / 2.0) * kRate;
        EXPECT_NEAR(double(e.OffsetFrames), expected, slack) << e.InputFrame;
    }
    // Both modes tabled on the whole 2 dB grid; the best point is a minimum
    // of its 0.1 dB neighbours.
    const auto errorAt = [&](TCXMode mode, double level) {
        for (const TCalibPoint &p : r.Table)
            if (p.Mode == mode && std::fabs(p.LevelDb - level) < 1e-9)
                return p.ErrorDb;
        return -1.0;
    };
    for (TCXMode mode : {TCXMode::CX20, TCXMode::CX15})
        for (int level = -20; level <= 0; level += 2)
            EXPECT_GE(errorAt(mode, level), 0.0) << level;
    for (double neighbour : {r.LevelDb - 0.1, r.LevelDb + 0.1}) {
        if (neighbour >= -20.0 && neighbour <= 0.0) {
            EXPECT_GE(errorAt(r.Mode, neighbour), r.ErrorDb) << neighbour;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, Calibration,
                         ::testing::Values(CalibCase {TCXMode::CX20, -10.0, 3.2, -4.0, 0.0},
                                           CalibCase {TCXMode::CX15, -7.3, -9.5, 2.0, 0.0},
                                           CalibCase {TCXMode::CX20, -18.6, 10.0, 0.0, 0.0},
                                           CalibCase {TCXMode::CX15, -0.4, -2.0, -1.0, 0.0},
                                           CalibCase {TCXMode::CX20, -4.5, 6.0, 1.5, 0.0005},
                                           CalibCase {TCXMode::CX15, -5.0, -3.2, 0.0, 0.0, true}));

// What the calibration cannot work with is refused with its own status.
TEST(CalibrationRefuses, UnusablePairs)
{
    const TStereoSignal clean = MakeMusicSignal(kRate, 30.0, 3);
    const TStereoSignal shortClip = MakeMusicSignal(kRate, 5.0, 3);
    TCalibSource failing = MemorySource(clean, kRate);
    failing.Read = [](uint64_t, size_t Frames, double *Left, double *Right) -> size_t {
        std::fill_n(Left, Frames, 0.0);
        std::fill_n(Right, Frames, 0.0);
        return Frames / 2;
    };
    struct Refusal
    {
        const char *What;
        TCalibSource Reference;
        TCalibSource Input;
        TCalibStatus Expected;
    };
    const Refusal cases[] = {
            {"rates differ", MemorySource(clean, 48000), MemorySource(clean, kRate),
             TCalibStatus::RateMismatch},
            {"no rate", MemorySource(clean, 0), MemorySource(clean, 0), TCalibStatus::RateMismatch},
            {"input shorter than an excerpt", MemorySource(clean, kRate),
             MemorySource(shortClip, kRate), TCalibStatus::TooShort},
            {"reference shorter than an excerpt", MemorySource(shortClip, kRate),
             MemorySource(clean, kRate), TCalibStatus::TooShort},
            {"input read fails", MemorySource(clean, kRate), failing, TCalibStatus::ReadFailed},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.What);
        const TCalibResult r = Calibrate(c.Reference, c.Input);
        EXPECT_EQ(r.Status, c.Expected);
        EXPECT_TRUE(r.Table.empty());
    }
}

} // namespace
