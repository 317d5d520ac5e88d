// SPDX-License-Identifier: GPL-3.0-or-later
#include "cx/leadlagfilt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace {

struct RowCase
{
    int mode;
    uint32_t rate;
    double cornerHz;
};

// Listed in the order of the table rows 0 to 5, as the row index test confirms: mode 1 at 100 Hz,
// then mode 2 at 500 Hz.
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
    // Only the last 0.1 s counts. A sampled peak can fall a little short of the true amplitude, so
    // callers allow some tolerance.
    double peak = 0.0;
    for (int n = 0; n < settle + measure; ++n) {
        const double y = f.Step(std::sin(2.0 * std::numbers::pi * freqHz * n / rateHz));
        if (n >= settle)
            peak = std::max(peak, std::fabs(y));
    }
    return peak;
}

// Steady-state gain at FreqHz, measured by correlating one second of output
// (a whole number of cycles for whole-Hz frequencies) after a second of settling.
double MeasuredGain(const TLeadLagRow &row, double freqHz, uint32_t rate)
{
    TLeadLagFilter f;
    f.Init();
    f.LoadCoefficients(row);
    double s = 0.0, c = 0.0;
    for (uint32_t n = 0; n < 2 * rate; ++n) {
        const double phase = 2.0 * std::numbers::pi * freqHz * n / rate;
        const double y = f.Step(std::sin(phase));
        if (n >= rate) {
            s += y * std::sin(phase);
            c += y * std::cos(phase);
        }
    }
    // For y = A*sin(phase + p) over whole cycles, s sums to A*cos(p)*rate/2 and c to
    // A*sin(p)*rate/2, so 2*hypot/rate recovers A whatever the phase.
    return 2.0 * std::hypot(s, c) / rate;
}

// |H(j*2*pi*f)| of the continuous-time high-pass s*Tau / (1 + s*Tau).
double ModelGain(double tau, double freqHz)
{
    const double wt = 2.0 * std::numbers::pi * freqHz * tau;
    // At the corner, wt = 1 and the gain is 1/sqrt(2), i.e. -3 dB.
    return wt / std::sqrt(1.0 + wt * wt);
}

// Eight-decimal value as an integer count of 1e-8, so equality is exact.
long long EightDecimals(double v)
{
    // For example, 0.99292648 becomes 99292648.
    return std::llround(v * 1e8);
}

} // namespace

TEST(LeadLagFilter, InitPassesInputUnchanged)
{
    TLeadLagFilter f;
    f.LoadCoefficients(LeadLagCoeffs[0]);
    f.Step(0.3);
    // Init must undo both the loaded row and the stepped state: afterwards the filter is the
    // identity, even for tiny, huge and full-scale inputs.
    f.Init();
    for (double x : {0.0, 1.0, -1.0, 0.123456789, -3.5e-300, 1e300, 32767.0 / 32768.0})
        EXPECT_EQ(f.Step(x), x) << x;
}

TEST(LeadLagFilter, StepResponseOfCx20At44100)
{
    TLeadLagFilter f;
    f.Init();
    f.LoadCoefficients(LeadLagCoeffs[LeadLagRowIndex(TCXMode::CX20, 44100)]);
    // With zero history, the first output equals B0 exactly.
    EXPECT_EQ(f.Step(1.0), 0.99292648);
    EXPECT_NEAR(f.Step(1.0), 0.97887951, 1e-8);
    EXPECT_NEAR(f.Step(1.0), 0.96503126, 1e-8);
    EXPECT_NEAR(f.Step(1.0), 0.95137893, 1e-8);
    // After one second of constant input, the output has decayed below 1e-9.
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
        // Bilinear high pass prewarped at the corner. At 44100 Hz and 100 Hz, t = tan(0.0071238),
        // about 0.0071239, and 1/(1 + t) = 0.99292648.
        const double t = std::tan(std::numbers::pi * c.cornerHz / c.rate);
        // The tolerance is half a unit in the eighth decimal, with a small allowance for double
        // rounding.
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

TEST(LeadLagFilter, ModelReproducesEveryTabledCoefficient)
{
    double worst = 0.0;
    for (const RowCase &c : kRows) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rate " << c.rate);
        EXPECT_EQ(LeadLagCornerHz(TCXMode(c.mode)), c.cornerHz);
        EXPECT_DOUBLE_EQ(LeadLagTimeConstantS(TCXMode(c.mode)),
                         1.0 / (2.0 * std::numbers::pi * c.cornerHz));
        const TLeadLagRow model = LeadLagModelRow(TCXMode(c.mode), c.rate);
        const TLeadLagRow &table = LeadLagCoeffs[LeadLagRowIndex(TCXMode(c.mode), c.rate)];
        for (int k = 0; k < 6; ++k) {
            // Model and table must agree once both are rounded to eight decimals.
            EXPECT_EQ(EightDecimals(model[k]), EightDecimals(table[k])) << "slot " << k;
            worst = std::max(worst, std::fabs(model[k] - table[k]));
        }
    }
    EXPECT_LE(worst, 0.5e-8);
    // The worst deviation is recorded as a test property for the report.
    RecordProperty("WorstDeviation", testing::PrintToString(worst));
}

// Which discretisation the table uses: for each candidate, the corners that
// reproduce a row's B0 to eight decimals form an interval; only a candidate
// whose intervals at the three rates overlap can be the table's source.
TEST(LeadLagFilter, OnlyThePrewarpedBilinearTransformFitsTheTable)
{
    using Inverse = double (*)(double b0, double rate);
    // Each candidate inverts its own B0 formula to give a corner frequency. The prewarped bilinear
    // gives fc = rate/pi * atan(1/B0 - 1); the matched z gives B0 = (1 + pole) / 2.
    struct Candidate
    {
        const char *name;
        Inverse corner; // corner in Hz that gives this B0 at this rate
        bool fits;
    } candidates[] = {
            {"bilinear prewarped at the corner",
             [](double b0, double rate) {
                 return rate / std::numbers::pi * std::atan(1.0 / b0 - 1.0);
             },
             true},
            {"bilinear without prewarping",
             [](double b0, double rate) { return rate / std::numbers::pi * (1.0 / b0 - 1.0); },
             false},
            {"matched z (pole exp(-2*pi*fc/rate), unity at half the rate)",
             [](double b0, double rate) {
                 return -rate * std::log(2.0 * b0 - 1.0) / (2.0 * std::numbers::pi);
             },
             false},
    };
    for (const Candidate &cand : candidates) {
        for (int mode : {1, 2}) {
            SCOPED_TRACE(testing::Message() << cand.name << ", mode " << mode);
            // Start with an unbounded interval and narrow it at each rate.
            double low = 0.0, high = 1e9;
            for (uint32_t rate : {44100u, 48000u, 96000u}) {
                const double b0 = LeadLagCoeffs[LeadLagRowIndex(TCXMode(mode), rate)][0];
                // B0 falls as the corner rises.
                low = std::max(low, cand.corner(b0 + 0.5e-8, rate));
                high = std::min(high, cand.corner(b0 - 0.5e-8, rate));
            }
            // A candidate fits only if one corner lies inside all three rates' intervals at once.
            EXPECT_EQ(low <= high, cand.fits) << "corners " << low << " .. " << high;
            if (cand.fits) {
                // For the fitting candidate, the interval must also contain the nominal corner.
                EXPECT_LE(low, LeadLagCornerHz(TCXMode(mode)));
                EXPECT_GE(high, LeadLagCornerHz(TCXMode(mode)));
            }
        }
    }
}

TEST(LeadLagFilter, RowForTabledRatesIsTheLiteralAndOtherRatesTheModel)
{
    for (const RowCase &c : kRows) {
        const std::optional<TLeadLagRow> row = LeadLagRowFor(TCXMode(c.mode), c.rate);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(*row, LeadLagCoeffs[LeadLagRowIndex(TCXMode(c.mode), c.rate)])
                << c.mode << " " << c.rate;
        // Tabled rates return the rounded literal, which differs from the unrounded model row.
        EXPECT_NE(*row, LeadLagModelRow(TCXMode(c.mode), c.rate)) << "the table is rounded";
    }
    struct
    {
        int mode;
        uint32_t rate;
        bool has;
    } cases[] = {
            {1, 8000, true},   {2, 8000, true},   {1, 44025, true}, {2, 88200, true},
            {1, 192000, true}, {2, 384000, true}, {1, 7999, false}, {2, 384001, false},
            {3, 48000, false}, {0, 44025, false}, {1, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rate " << c.rate);
        const std::optional<TLeadLagRow> row = LeadLagRowFor(TCXMode(c.mode), c.rate);
        ASSERT_EQ(row.has_value(), c.has);
        if (c.has) {
            EXPECT_EQ(*row, LeadLagModelRow(TCXMode(c.mode), c.rate));
        }
    }
}

TEST(LeadLagFilter, DerivedRowsFollowTheContinuousTimeModel)
{
    for (uint32_t rate : {8000u, 44025u, 88200u, 192000u, 384000u}) {
        for (int mode : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " rate " << rate);
            const TLeadLagRow row = *LeadLagRowFor(TCXMode(mode), rate);
            const double fc = LeadLagCornerHz(TCXMode(mode));
            const double tau = LeadLagTimeConstantS(TCXMode(mode));
            // Correlation over whole cycles measures the gain closely enough for a 1e-6 tolerance
            // at the corner.
            EXPECT_NEAR(MeasuredGain(row, fc, rate), std::sqrt(0.5), 1e-6) << "-3 dB at corner";
            // Below the corner and up to an eighth of the rate the bilinear
            // frequency warping stays within 1 % of the model.
            for (double f : {std::round(fc / 10.0), std::round(fc / 3.0), 3.0 * fc,
                             std::min(10.0 * fc, rate / 8.0)})
                EXPECT_NEAR(MeasuredGain(row, f, rate), ModelGain(tau, f), 0.01) << f << " Hz";

            TLeadLagFilter f;
            f.Init();
            f.LoadCoefficients(row);
            double dc = 1.0, nyquist = 0.0;
            for (uint32_t n = 0; n < rate; ++n)
                dc = f.Step(1.0);
            EXPECT_LT(std::fabs(dc), 1e-9) << "no DC gets through";
            // The row is loaded again because Init resets the coefficients along with the state.
            f.Init();
            f.LoadCoefficients(row);
            for (uint32_t n = 0; n < rate; ++n)
                nyquist = f.Step(n % 2 ? -1.0 : 1.0);
            // With B0 = 1/(1 + t) and A1 = -(1 - t)/(1 + t), H(-1) = 2*B0 / (1 - A1) = B0*(1 + t)
            // = 1 exactly, up to rounding.
            EXPECT_NEAR(std::fabs(nyquist), 1.0, 1e-12) << "unity at half the rate";
        }
    }
}

TEST(LeadLagFilter, HighPassPhysics)
{
    for (const RowCase &c : kRows) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rate " << c.rate);
        const TLeadLagRow &row = LeadLagCoeffs[LeadLagRowIndex(TCXMode(c.mode), c.rate)];
        // The looser 2e-3 tolerance covers the sampled peak and the eight-decimal rounding of the
        // literal rows.
        EXPECT_NEAR(SineGain(row, c.cornerHz, c.rate), std::sqrt(0.5), 2e-3) << "-3 dB at corner";
        // The model gives 0.1/sqrt(1.01), about 0.0995, a decade below the corner.
        EXPECT_LT(SineGain(row, c.cornerHz / 10.0, c.rate), 0.11) << "a decade below";

        // Alternating input is half the sample rate: unity gain.
        TLeadLagFilter f;
        f.Init();
        f.LoadCoefficients(row);
        double y = 0.0;
        for (int n = 0; n < 20000; ++n)
            y = f.Step(n % 2 ? -1.0 : 1.0);
        // With rounded literals, B0*(1 + t) is only close to 1, so the tolerance here is 1e-7.
        EXPECT_NEAR(std::fabs(y), 1.0, 1e-7);
    }
}

TEST(LeadLagFilter, LoadCoefficientsKeepsState)
{
    TLeadLagFilter f;
    f.Init();
    // An identity filter passes 0.25 through, so both history values hold 0.25.
    f.Step(0.25); // identity: X1 = Y1 = 0.25
    f.LoadCoefficients(LeadLagCoeffs[3]);
    EXPECT_EQ(f.X1, 0.25);
    EXPECT_EQ(f.Y1, 0.25);
    const TLeadLagRow &r = LeadLagCoeffs[3];
    // The expected value uses slots 0, 2 and 3 with the kept history: y = B0*x + row[2]*X1 -
    // row[3]*Y1.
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
    // -1 means no tabled row. It is returned for any other mode, including -1, and for any rate
    // outside the three tabled ones, including 0.
    for (const auto &c : cases)
        EXPECT_EQ(LeadLagRowIndex(TCXMode(c.mode), c.rate), c.index) << c.mode << " " << c.rate;
}
