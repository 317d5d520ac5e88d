#include "cx/leadlagfilt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

struct RowCase
{
    int mode;
    uint32_t rate;
    double cornerHz;
};

const RowCase kRows[] = {
        {1, 44100, 100.0}, {1, 48000, 100.0}, {1, 96000, 100.0},
        {2, 44100, 500.0}, {2, 48000, 500.0}, {2, 96000, 500.0},
};

// Steady-state amplitude of a sine through the filter.
double SineGain(const TLeadLagRow &row, double freqHz, double rateHz)
{
    TLeadLagFilter f;
    f.Init();
    f.LoadCoefficients(row);
    const int settle = static_cast<int>(rateHz); // 1 s
    const int measure = static_cast<int>(rateHz / 10);
    double peak = 0.0;
    for (int n = 0; n < settle + measure; ++n) {
        const double y = f.Step(std::sin(2.0 * std::numbers::pi * freqHz * n / rateHz));
        if (n >= settle)
            peak = std::max(peak, std::fabs(y));
    }
    return peak;
}

} // namespace

TEST(LeadLagFilter, InitPassesInputUnchanged)
{
    TLeadLagFilter f;
    f.LoadCoefficients(LeadLagCoeffs[0]);
    f.Step(0.3);
    f.Init();
    for (double x : {0.0, 1.0, -1.0, 0.123456789, -3.5e-300, 1e300, 32767.0 / 32768.0})
        EXPECT_EQ(f.Step(x), x) << x;
}

TEST(LeadLagFilter, StepResponseOfCx20At44100)
{
    TLeadLagFilter f;
    f.Init();
    f.LoadCoefficients(LeadLagCoeffs[LeadLagRowIndex(TCXMode::CX20, 44100)]);
    EXPECT_EQ(f.Step(1.0), 0.99292648);
    EXPECT_NEAR(f.Step(1.0), 0.97887951, 1e-8);
    EXPECT_NEAR(f.Step(1.0), 0.96503126, 1e-8);
    EXPECT_NEAR(f.Step(1.0), 0.95137893, 1e-8);
    double y = 0.0;
    for (int n = 0; n < 44100; ++n)
        y = f.Step(1.0);
    EXPECT_LT(std::fabs(y), 1e-9) << "no DC gets through";
}

TEST(LeadLagFilter, TableRowsAreTheEightDecimalBilinearHighPass)
{
    ASSERT_EQ(LeadLagCoeffs.size(), 6u);
    for (const RowCase &c : kRows) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rate " << c.rate);
        const int index = LeadLagRowIndex(TCXMode(c.mode), c.rate);
        ASSERT_GE(index, 0);
        const TLeadLagRow &row = LeadLagCoeffs[index];
        const double t = std::tan(std::numbers::pi * c.cornerHz / c.rate);
        EXPECT_NEAR(row[0], 1.0 / (1.0 + t), 0.5e-8 + 1e-15);
        EXPECT_EQ(row[1], 1.0);
        EXPECT_EQ(row[2], -row[0]);
        EXPECT_NEAR(row[3], -(1.0 - t) / (1.0 + t), 0.5e-8 + 1e-15);
        EXPECT_EQ(row[4], 0.0);
        EXPECT_EQ(row[5], 0.0);
    }
    // The constants as stored, not recomputed.
    EXPECT_EQ(LeadLagCoeffs[0][0], 0.99292648);
    EXPECT_EQ(LeadLagCoeffs[4][3], -0.93660221);
    EXPECT_EQ(LeadLagCoeffs[5][0], 0.98389954);
}

TEST(LeadLagFilter, HighPassPhysics)
{
    for (const RowCase &c : kRows) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rate " << c.rate);
        const TLeadLagRow &row = LeadLagCoeffs[LeadLagRowIndex(TCXMode(c.mode), c.rate)];
        EXPECT_NEAR(SineGain(row, c.cornerHz, c.rate), std::sqrt(0.5), 2e-3) << "-3 dB at corner";
        EXPECT_LT(SineGain(row, c.cornerHz / 10.0, c.rate), 0.11) << "a decade below";

        // Alternating input is half the sample rate: unity gain.
        TLeadLagFilter f;
        f.Init();
        f.LoadCoefficients(row);
        double y = 0.0;
        for (int n = 0; n < 20000; ++n)
            y = f.Step(n % 2 ? -1.0 : 1.0);
        EXPECT_NEAR(std::fabs(y), 1.0, 1e-7);
    }
}

TEST(LeadLagFilter, LoadCoefficientsKeepsState)
{
    TLeadLagFilter f;
    f.Init();
    f.Step(0.25); // identity: X1 = Y1 = 0.25
    f.LoadCoefficients(LeadLagCoeffs[3]);
    EXPECT_EQ(f.X1, 0.25);
    EXPECT_EQ(f.Y1, 0.25);
    const TLeadLagRow &r = LeadLagCoeffs[3];
    EXPECT_EQ(f.Step(0.5), (r[0] * 0.5 + r[2] * 0.25) - r[3] * 0.25);
}

TEST(LeadLagFilter, RowIndexHasNoRowForOtherModesOrRates)
{
    struct
    {
        int mode;
        uint32_t rate;
        int index;
    } cases[] = {
            {1, 44100, 0},  {1, 48000, 1},   {1, 96000, 2},  {2, 44100, 3},
            {2, 48000, 4},  {2, 96000, 5},   {0, 48000, -1}, {3, 48000, -1},
            {1, 22050, -1}, {2, 192000, -1}, {1, 0, -1},     {-1, 44100, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LeadLagRowIndex(TCXMode(c.mode), c.rate), c.index) << c.mode << " " << c.rate;
}
