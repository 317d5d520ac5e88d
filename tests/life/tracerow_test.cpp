// SPDX-License-Identifier: GPL-3.0-or-later
#include "cx/cxcalc.h"
#include "life/TraceRow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(Trace, PeaksOverBothChannelsInDbfs)
{
    struct Case
    {
        const char *What;
        std::vector<double> Left, Right;
        double Expected;
    };
    // The peak is the largest magnitude over both channels, in dBFS. For example, 0.01 gives 20 *
    // log10(0.01) = -40, and -0.5 counts as 0.5.
    const Case cases[] = {
            {"full scale", {0.0, 1.0}, {0.0, 0.0}, 0.0},
            {"half scale on the right, negative", {0.1, 0.0}, {0.0, -0.5}, 20.0 * std::log10(0.5)},
            {"-40 dBFS", {0.01, 0.0}, {0.0, 0.005}, -40.0},
            {"over full scale", {0.0, 2.0}, {0.0, 0.0}, 20.0 * std::log10(2.0)},
    };
    // All-zero samples give a peak of minus infinity, as the first check in the loop expects.
    const std::vector<double> silence(2, 0.0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        // The arguments are start frame, rate, action, the input pair, the output pair, then the
        // frame count.
        const TTraceRow in = MakeTraceRow(0, 44100, 0.0, c.Left.data(), c.Right.data(),
                                          silence.data(), silence.data(), 2);
        EXPECT_NEAR(in.PeakInDbfs, c.Expected, 1e-12);
        EXPECT_TRUE(std::isinf(in.PeakOutDbfs) && in.PeakOutDbfs < 0.0);
        const TTraceRow out = MakeTraceRow(0, 44100, 0.0, silence.data(), silence.data(),
                                           c.Left.data(), c.Right.data(), 2);
        EXPECT_NEAR(out.PeakOutDbfs, c.Expected, 1e-12);
    }
}

// A quiet block through the expander: the row says what the meter would.
TEST(Trace, RowOfADecodedBlock)
{
    TCXCalc calc;
    calc.Setup(48000, 2, TCXMode::CX20);
    const uint32_t n = calc.CapacityFrames();
    std::vector<double> inL(n, 0.001), inR(n, -0.001), outL(n), outR(n);
    ASSERT_EQ(calc.Process(inL.data(), inR.data(), outL.data(), outR.data(), n), n);
    // The row starts at 3 * n, and its time must be 0.3 s, so n is 4800 at 48000 Hz.
    const TTraceRow row = MakeTraceRow(3 * uint64_t(n), 48000, calc.GetAction(), inL.data(),
                                       inR.data(), outL.data(), outR.data(), n);
    EXPECT_DOUBLE_EQ(row.TimeSeconds, 0.3);
    EXPECT_NEAR(row.ActionDb, -20.0, 1e-9) << "a DC input stays at the floor";
    // An input of ±0.001 gives 20 * log10(0.001) = -60 dBFS; the expander brings the output 20 dB
    // lower, to -80.
    EXPECT_NEAR(row.PeakInDbfs, -60.0, 1e-9);
    EXPECT_NEAR(row.PeakOutDbfs, -80.0, 1e-6);
}

TEST(Trace, CsvLines)
{
    EXPECT_EQ(TraceCsvHeader(), "time_s,action_db,peak_in_dbfs,peak_out_dbfs,clipped_samples\n");
    TTraceRow row;
    row.TimeSeconds = 12.3;
    row.ActionDb = -7.256;
    row.PeakInDbfs = -0.004;
    row.PeakOutDbfs = -HUGE_VAL;
    // Time has three decimals and the dB columns two: -7.256 rounds to -7.26, and -0.004 prints as
    // -0.00. Minus infinity prints as -inf, and the count passed in ends the line.
    EXPECT_EQ(FormatTraceCsv(row, 17), "12.300,-7.26,-0.00,-inf,17\n");
}

} // namespace
