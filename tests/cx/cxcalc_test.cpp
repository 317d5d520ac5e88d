// SPDX-License-Identifier: GPL-3.0-or-later
#include "cx/cxcalc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace {

// Two channel buffers of equal length, both preset to fill. The tests pass their data() pointers
// to Process.
struct Stereo
{
    std::vector<double> left, right;
    explicit Stereo(size_t n, double fill = 0.0)
        : left(n, fill)
        , right(n, fill)
    { }
};

// Compares the stored bytes rather than the values, so -0.0 differs from 0.0 and a NaN equals only
// a NaN with the same payload. Operator == cannot tell these apart.
bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The frame procedure written out plainly, frame by frame with the work
// arrays, to hold the optimised loop to the same bits.
struct LiteralExpander
{
    // There is one filter per channel and one detector fed by both. The level of 10^(-10/20) ≈
    // 0.31623 matches the factor that a fresh TCXCalc reports.
    TLeadLagFilter fl, fr;
    TCXGainLevelDetector det;
    double level = std::pow(10.0, -10.0 / 20.0);
    // The work arrays each hold rate / 10 frames, which is 100 ms. Run must not be given more
    // frames than that.
    std::vector<double> normL, normR, sideL, sideR, gain;

    // Both filters load the same row for the mode and rate. The detector is configured before use,
    // as TCXCalc does in Setup.
    LiteralExpander(uint32_t rate, int mode)
        : normL(rate / 10)
        , normR(rate / 10)
        , sideL(rate / 10)
        , sideR(rate / 10)
        , gain(rate / 10)
    {
        fl.Init();
        fr.Init();
        det.Init();
        det.Configure(rate, TCXMode(mode));
        fl.LoadCoefficients(LeadLagCoeffs[LeadLagRowIndex(TCXMode(mode), rate)]);
        fr.LoadCoefficients(LeadLagCoeffs[LeadLagRowIndex(TCXMode(mode), rate)]);
    }

    // Works through each frame in turn: normalise by level, filter each channel, let the detector
    // turn both filtered values into one gain, then divide and rescale. The filter and detector
    // state advance once per frame, so order matters.
    void Run(const double *inL, const double *inR, double *outL, double *outR, uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i) {
            normL[i] = inL[i] / level;
            normR[i] = inR[i] / level;
            sideL[i] = fl.Step(normL[i]);
            sideR[i] = fr.Step(normR[i]);
            gain[i] = det.Step(sideL[i], sideR[i]);
            // The filtered signal only drives the detector. The output divides the unfiltered,
            // normalised input by the gain.
            normL[i] = normL[i] / gain[i];
            outL[i] = normL[i] * level;
            normR[i] = normR[i] / gain[i];
            outR[i] = normR[i] * level;
        }
    }
};

// Noise with a slowly moving level envelope, reproducible.
Stereo NoiseWithEnvelope(size_t frames, uint32_t rate, unsigned seed)
{
    // The fixed seed makes every run produce the same noise.
    Stereo s(frames);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (size_t i = 0; i < frames; ++i) {
        // The envelope swings between 0.02 and 1.02 with a period of about 1.43 s, since 1/0.7 ≈
        // 1.43. This gives the detector both loud and quiet stretches.
        const double env = 0.02 + 0.5 * (1.0 + std::sin(2.0 * std::numbers::pi * 0.7 * i / rate));
        s.left[i] = env * u(gen);
        s.right[i] = env * u(gen);
    }
    return s;
}

// Runs a CX20 set-up on derived rows with a stereo 1 kHz sine of the given peak, in 100 ms blocks,
// and returns the action at the end. For example, 14 s is 140 blocks.
double SettledAction(uint32_t rate, double peak, double seconds)
{
    TCXCalc calc;
    calc.SetRateRows(TRateRows::Derived);
    calc.Setup(rate, 2, TCXMode::CX20);
    const uint32_t block = rate / 10;
    Stereo in(block), out(block);
    uint64_t n = 0;
    for (int b = 0; b < seconds * 10; ++b) {
        // n counts frames across blocks, so the sine keeps its phase from one block to the next.
        for (uint32_t i = 0; i < block; ++i, ++n) {
            in.left[i] = peak * std::sin(2.0 * std::numbers::pi * 1000.0 * n / rate);
            in.right[i] = in.left[i];
        }
        EXPECT_EQ(calc.Process(in.left.data(), in.right.data(), out.left.data(), out.right.data(),
                               block),
                  block);
    }
    return calc.GetAction();
}

} // namespace

// Before Setup the rate and the work size are 0, so every block is refused and the output stays at
// its preset 7.0. The level factor already defaults to 10^(-10/20).
TEST(CXCalc, CreatedStateRefusesEveryBlock)
{
    TCXCalc calc;
    EXPECT_EQ(calc.GetSampleRate(), 0u);
    EXPECT_EQ(calc.GetWorkBytes(), 0u);
    EXPECT_NEAR(calc.GetLevelFactor(), 0.31622776601683794, 1e-16);
    EXPECT_DOUBLE_EQ(calc.GetAction(), -20.0);
    Stereo in(10, 0.5), out(10, 7.0);
    EXPECT_EQ(calc.Process(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 10),
              0u);
    EXPECT_EQ(out.left[0], 7.0);
}

// Every case is refused: one channel, no frames, any null array, or 4801 frames against the 4800
// that 48000 Hz allows. A refused block must write nothing, report nothing and leave the detector
// where Setup put it.
TEST(CXCalc, RefusedBlocksChangeNothing)
{
    struct Case
    {
        const char *what;
        int channels;
        uint32_t count;
        // The value indexes arrays below: 0 InLeft, 1 InRight, 2 OutLeft, 3 OutRight.
        int absent; // which array is null, -1 none
    } cases[] = {
            {"mono", 1, 100, -1},           {"count 0", 2, 0, -1},     {"no InLeft", 2, 100, 0},
            {"no InRight", 2, 100, 1},      {"no OutLeft", 2, 100, 2}, {"no OutRight", 2, 100, 3},
            {"over capacity", 2, 4801, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TCXCalc calc;
        int reports = 0;
        calc.OnActionReport = [&](double) { ++reports; };
        calc.Setup(48000, c.channels, TCXMode::CX20);
        // The buffers hold 5000 frames, so even the 4801-frame case stays inside them.
        Stereo in(5000, 0.5), out(5000, 7.0);
        double *arrays[4] = {in.left.data(), in.right.data(), out.left.data(), out.right.data()};
        if (c.absent >= 0)
            arrays[c.absent] = nullptr;
        EXPECT_EQ(calc.Process(arrays[0], arrays[1], arrays[2], arrays[3], c.count), 0u);
        EXPECT_EQ(out.left[0], 7.0);
        EXPECT_EQ(out.right[0], 7.0);
        EXPECT_EQ(reports, 0);
        // Setup leaves V2 at 0.5, so any processing at all would show up here.
        EXPECT_EQ(calc.GetDetector().V2, 0.5) << "detector state untouched";
    }
}

// The bytes are the capacity in frames times 8, one double per frame. The tabled rates take 100
// ms, as 44100 Hz gives 4410 frames and 35280 bytes. Anything without a row keeps the fixed 9600
// frames, which is 76800 bytes.
TEST(CXCalc, SetupSizesTheWorkArraysAndLoadsTheRows)
{
    constexpr TRateRows T = TRateRows::Tabled, D = TRateRows::Derived;
    struct
    {
        TRateRows rows;
        int mode;
        uint32_t rate;
        uint32_t bytes;
        bool filters; // a row other than identity
    } cases[] = {
            // The table's rates are the same either way.
            {T, 1, 44100, 35280, true},
            {T, 1, 48000, 38400, true},
            {T, 1, 96000, 76800, true},
            {T, 2, 44100, 35280, true},
            {T, 2, 48000, 38400, true},
            {T, 2, 96000, 76800, true},
            {D, 2, 48000, 38400, true},
            {T, 3, 44100, 76800, false},
            {T, 0, 48000, 76800, false},
            {D, 0, 48000, 76800, false},
            // Tabled rows: any other rate keeps identity filters and 76800 bytes.
            {T, 1, 22050, 76800, false},
            {T, 2, 192000, 76800, false},
            {T, 1, 8000, 76800, false},
            {T, 3, 192000, 76800, false},
            // Derived rows: 100 ms at any rate in range for the CX modes;
            // other modes grow only above 96000 Hz; outside the range the
            // fixed size.
            {D, 1, 22050, 17640, true},
            {D, 2, 192000, 153600, true},
            {D, 1, 8000, 6400, true},
            {D, 2, 44025, 35216, true},
            {D, 1, 384000, 307200, true},
            {D, 3, 192000, 153600, false},
            {D, 0, 8000, 76800, false},
            {D, 1, 7999, 76800, false},
            {D, 2, 384001, 76800, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.rows == D ? "derived" : "tabled") << " mode "
                                        << c.mode << " " << c.rate);
        TCXCalc calc;
        calc.SetRateRows(c.rows);
        calc.Setup(c.rate, 2, TCXMode(c.mode));
        EXPECT_EQ(calc.GetWorkBytes(), c.bytes);
        EXPECT_EQ(calc.CapacityFrames(), c.bytes / 8);
        // An identity row has B0 equal to 1 and A1 equal to 0. Either differing shows that a real
        // row was loaded.
        EXPECT_EQ(calc.GetFilterLeft().B0 != 1.0, c.filters);
        EXPECT_EQ(calc.GetFilterRight().A1 != 0.0, c.filters);
        if (c.filters) {
            // The row is looked up only when the case expects filters, so the dereference never
            // meets an absent row.
            const TLeadLagRow row = *LeadLagRowFor(TCXMode(c.mode), c.rate);
            EXPECT_EQ(calc.GetFilterLeft().B0, row[0]);
            EXPECT_EQ(calc.GetFilterRight().A1, row[3]);
        }
    }
}

// At 22050 Hz the tabled set-up has no row: it keeps identity filters and 9600 frames. The derived
// set-up loads a row and takes 2205 frames. A block of 2205 fits both.
TEST(CXCalc, At22050HzThePlainSetupPassesAndTheDerivedRowsHighPass)
{
    // 0.4 s of a steady offset, in blocks that fit either set-up.
    const uint32_t block = 2205;
    const Stereo in(block, 0.25);
    TCXCalc plain, derived;
    derived.SetRateRows(TRateRows::Derived);
    plain.Setup(22050, 2, TCXMode::CX20);
    derived.Setup(22050, 2, TCXMode::CX20);
    Stereo out(block);
    for (int b = 0; b < 4; ++b) {
        ASSERT_EQ(plain.Process(in.left.data(), in.right.data(), out.left.data(), out.right.data(),
                                block),
                  block);
        ASSERT_EQ(derived.Process(in.left.data(), in.right.data(), out.left.data(),
                                  out.right.data(), block),
                  block);
    }
    // Identity filters hand the offset to the detector; the 100 Hz high-pass
    // (time constant 1.6 ms) has taken it out.
    const double offset = 0.25 / plain.GetLevelFactor();
    // An identity filter passes its input through, so Y1 holds the last normalised sample: 0.25 /
    // 0.31623 ≈ 0.7906.
    EXPECT_EQ(plain.GetFilterLeft().Y1, offset);
    EXPECT_EQ(plain.GetFilterRight().Y1, offset);
    // The derived filter still sees the offset at its input, X1, but its output has decayed below
    // 1e-30.
    EXPECT_EQ(derived.GetFilterLeft().X1, offset);
    EXPECT_LT(std::fabs(derived.GetFilterLeft().Y1), 1e-30);
    // Of the offset the detector keeps only the onset, which it is releasing.
    EXPECT_GT(plain.GetAction() - derived.GetAction(), 10.0);

    // The plain set-up keeps its 9600 frames; the derived one takes 100 ms
    // at the rate.
    Stereo big(9600, 0.25), bigOut(9600);
    // Plain accepts its full 9600 frames, while derived refuses 2206, one frame over its 2205.
    EXPECT_EQ(plain.Process(big.left.data(), big.right.data(), bigOut.left.data(),
                            bigOut.right.data(), 9600),
              9600u);
    EXPECT_EQ(derived.Process(big.left.data(), big.right.data(), bigOut.left.data(),
                              bigOut.right.data(), block + 1),
              0u);
}

// SetLevel keeps the dB value and a factor of 10^(db/20), which must match std::pow bit for bit.
// For example, -20 dB gives 0.1.
TEST(CXCalc, LevelFactor)
{
    struct
    {
        double db, factor;
    } cases[] = {{0.0, 1.0},
                 {-20.0, 0.1},
                 {-10.0, std::pow(10.0, -0.5)},
                 {-6.5, std::pow(10.0, -6.5 / 20.0)}};
    TCXCalc calc;
    for (const auto &c : cases) {
        calc.SetLevel(c.db);
        EXPECT_EQ(calc.GetLevelFactor(), c.factor) << c.db;
        EXPECT_EQ(calc.Level(), c.db);
    }
}

// Modes 0, 4 and the out-of-range -1 pass the input through unchanged. That holds down to the
// bits: -0.0, a NaN payload and a subnormal all come out as they went in.
TEST(CXCalc, PassThroughIsBitExact)
{
    for (int mode : {0, 4, -1}) {
        TCXCalc calc;
        calc.Setup(44100, 2, TCXMode(mode));
        const double odd[] = {-0.0, std::nan("0x123"), 1e-310, -1.0, 3.5, 0.1};
        Stereo out(6, 9.0);
        EXPECT_EQ(calc.Process(odd, odd, out.left.data(), out.right.data(), 6), 6u);
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(SameBits(out.left[i], odd[i])) << mode << " " << i;
            EXPECT_TRUE(SameBits(out.right[i], odd[i])) << mode << " " << i;
        }
    }
}

TEST(CXCalc, FilterOnlyMode)
{
    const Stereo in = NoiseWithEnvelope(4000, 48000, 3);
    {
        // Set up in mode 3: identity filters, exact copy.
        TCXCalc calc;
        calc.Setup(48000, 2, TCXMode::FilterOnly);
        Stereo out(4000);
        calc.Process(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 4000);
        EXPECT_EQ(out.left, in.left);
        EXPECT_EQ(out.right, in.right);
    }
    {
        // Mode 3 after a CX 15 setup: that mode's high-pass, no level, no detector.
        TCXCalc calc;
        int reports = 0;
        calc.OnActionReport = [&](double) { ++reports; };
        calc.SetLevel(-3.0);
        calc.Setup(48000, 2, TCXMode::CX15);
        // Switching to FilterOnly after a CX15 set-up keeps that set-up's filter row. The -3 dB
        // level plays no part in the output, and no action is reported.
        calc.SetMode(TCXMode::FilterOnly);
        Stereo out(4000);
        calc.Process(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 4000);
        TLeadLagFilter l, r;
        l.Init();
        r.Init();
        // LeadLagCoeffs[4] is the row this test expects the CX15 set-up at 48000 Hz to have
        // loaded.
        l.LoadCoefficients(LeadLagCoeffs[4]);
        r.LoadCoefficients(LeadLagCoeffs[4]);
        for (int i = 0; i < 4000; ++i) {
            ASSERT_EQ(out.left[i], l.Step(in.left[i])) << i;
            ASSERT_EQ(out.right[i], r.Step(in.right[i])) << i;
        }
        EXPECT_EQ(reports, 0);
    }
}

TEST(CXCalc, SilenceInBothModes)
{
    struct
    {
        int mode;
        double action;
    } cases[] = {{1, -20.0}, {2, -13.979400086720377}};
    for (const auto &c : cases) {
        TCXCalc calc;
        std::vector<double> reports;
        calc.OnActionReport = [&](double a) { reports.push_back(a); };
        calc.Setup(44100, 2, TCXMode(c.mode));
        // The output starts at 1.0, so zeros in it prove that Process wrote every frame. Three
        // blocks of 4410 frames make 0.3 s of silence.
        Stereo in(4410), out(4410, 1.0);
        for (int b = 0; b < 3; ++b)
            calc.Process(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 4410);
        for (double v : out.left)
            ASSERT_EQ(v, 0.0);
        // Each Process call reports the action exactly once.
        ASSERT_EQ(reports.size(), 3u) << "one report per block";
        EXPECT_NEAR(reports.back(), c.action, 1e-12);
    }
}

TEST(CXCalc, OptimisedLoopMatchesTheLiteralProcedureBitForBit)
{
    // Each mode and each tabled rate runs 20 blocks of 100 ms through both TCXCalc and the plain
    // procedure, compared bit for bit.
    for (int mode : {1, 2}) {
        for (uint32_t rate : {44100u, 48000u, 96000u}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " rate " << rate);
            const uint32_t block = rate / 10;
            const Stereo in = NoiseWithEnvelope(block * 20, rate, 7);
            TCXCalc calc;
            calc.Setup(rate, 2, TCXMode(mode));
            LiteralExpander ref(rate, mode);
            Stereo out(block), expected(block);
            for (int b = 0; b < 20; ++b) {
                // Level and mode move between blocks, as the window lets them.
                if (b == 7) {
                    calc.SetLevel(-17.3);
                    // The reference gets the same factor that SetLevel computes, as the
                    // LevelFactor test pins down.
                    ref.level = std::pow(10.0, -17.3 / 20.0);
                }
                if (b == 12) {
                    // 3 - mode swaps mode 1 with mode 2. Only the detector changes, so the filters
                    // stay as they were.
                    calc.SetMode(TCXMode(3 - mode));
                    ref.det.SetMode(TCXMode(3 - mode));
                }
                const double *l = in.left.data() + b * block;
                const double *r = in.right.data() + b * block;
                ASSERT_EQ(calc.Process(l, r, out.left.data(), out.right.data(), block), block);
                ref.Run(l, r, expected.left.data(), expected.right.data(), block);
                for (uint32_t i = 0; i < block; ++i) {
                    ASSERT_TRUE(SameBits(out.left[i], expected.left[i])) << b << ":" << i;
                    ASSERT_TRUE(SameBits(out.right[i], expected.right[i])) << b << ":" << i;
                }
            }
            // After both the level change and the mode swap, the final action must still match
            // exactly.
            EXPECT_EQ(calc.GetAction(), ref.det.GetAction());
        }
    }
}

// Silence after sound leaves the filters on a subnormal fixed point, which
// the processor steps over without subnormal arithmetic; outputs and every
// state must still be those of the plain procedure, also when only one channel
// is silent, the zeros carry either sign, and the sound comes back mid-block.
TEST(CXCalc, SilenceAfterSoundMatchesTheLiteralProcedureBitForBit)
{
    const uint32_t rate = 48000;
    const uint32_t block = rate / 10;
    const Stereo sound = NoiseWithEnvelope(block * 3, rate, 5);
    enum Silent { Both, LeftOnly, RightOnly };
    for (TCXMode mode : {TCXMode::CX20, TCXMode::CX15}) {
        for (Silent silent : {Both, LeftOnly, RightOnly}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " silent " << silent);
            // Sound, twenty blocks of silence (zeros of both signs, held from
            // about the second silent block on), then sound from mid-block.
            Stereo in(block * 24);
            std::copy(sound.left.begin(), sound.left.end(), in.left.begin());
            std::copy(sound.right.begin(), sound.right.end(), in.right.begin());
            for (size_t i = block * 3; i < in.left.size(); ++i) {
                // Sound returns halfway through block 23 on both channels.
                const bool back = i >= block * 23 + block / 2;
                // Silent frames alternate +0.0 and -0.0, so the sign of a zero cannot shift the
                // result.
                const double zero = (i % 2 == 1) ? -0.0 : 0.0;
                const double tone = 0.3 * std::sin(0.05 * double(i));
                // With RightOnly the left channel keeps the tone; with LeftOnly the right channel
                // keeps the negated tone.
                in.left[i] = back || silent == RightOnly ? tone : zero;
                in.right[i] = back || silent == LeftOnly ? -tone : zero;
            }
            TCXCalc calc;
            calc.Setup(rate, 2, mode);
            LiteralExpander ref(rate, int(mode));
            Stereo out(block), expected(block);
            bool held = false;
            for (uint32_t b = 0; b < 24; ++b) {
                const double *l = in.left.data() + b * block;
                const double *r = in.right.data() + b * block;
                ASSERT_EQ(calc.Process(l, r, out.left.data(), out.right.data(), block), block);
                ref.Run(l, r, expected.left.data(), expected.right.data(), block);
                for (uint32_t i = 0; i < block; ++i) {
                    ASSERT_TRUE(SameBits(out.left[i], expected.left[i])) << b << ":" << i;
                    ASSERT_TRUE(SameBits(out.right[i], expected.right[i])) << b << ":" << i;
                }
                // The hidden filter state, X0, X1 and Y1, must match bit for bit too, not just the
                // outputs.
                for (const auto &[got, want] : {std::pair(calc.GetFilterLeft(), ref.fl),
                                                std::pair(calc.GetFilterRight(), ref.fr)}) {
                    ASSERT_TRUE(SameBits(got.X0, want.X0)) << b;
                    ASSERT_TRUE(SameBits(got.X1, want.X1)) << b;
                    ASSERT_TRUE(SameBits(got.Y1, want.Y1)) << b;
                }
                const TCXGainLevelDetector &det = calc.GetDetector();
                ASSERT_TRUE(SameBits(det.Rect, ref.det.Rect)) << b;
                ASSERT_TRUE(SameBits(det.V1, ref.det.V1)) << b;
                ASSERT_TRUE(SameBits(det.V2, ref.det.V2)) << b;
                ASSERT_TRUE(SameBits(det.Gain, ref.det.Gain)) << b;
                // This is the silenced channel: the right one for RightOnly, otherwise the left.
                const TLeadLagFilter &quiet
                        = silent == RightOnly ? calc.GetFilterRight() : calc.GetFilterLeft();
                // The channel has reached its fixed point once Y1 is subnormal and the feedback
                // term alone, -(A1·Y1), reproduces Y1 exactly.
                held = held
                        || (std::fpclassify(quiet.Y1) == FP_SUBNORMAL
                            && -(quiet.A1 * quiet.Y1) == quiet.Y1);
            }
            EXPECT_TRUE(held) << "the silence must reach the fixed point";
        }
    }
}

// Processing 1000 frames and then 3800 must give the same output as one block of 4800, because
// state carries over between calls.
TEST(CXCalc, BlockSplitDoesNotChangeTheOutput)
{
    const Stereo in = NoiseWithEnvelope(4800, 48000, 11);
    TCXCalc whole, split;
    whole.Setup(48000, 2, TCXMode::CX20);
    split.Setup(48000, 2, TCXMode::CX20);
    Stereo a(4800), b(4800);
    whole.Process(in.left.data(), in.right.data(), a.left.data(), a.right.data(), 4800);
    split.Process(in.left.data(), in.right.data(), b.left.data(), b.right.data(), 1000);
    split.Process(in.left.data() + 1000, in.right.data() + 1000, b.left.data() + 1000,
                  b.right.data() + 1000, 3800);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

// The processor takes its blocks in chunks of frames and may write each
// chunk over its input: blocks of any length, in place (In == Out), through
// sound and the silence the filters hold on, give the bits of the plain
// blocks into separate buffers.
TEST(CXCalc, InPlaceAndUnevenBlocksGiveTheSameBits)
{
    const uint32_t rate = 48000;
    // 28 blocks of 4800 frames make 134400 frames. Silence runs from frame 14400 to frame 130834.
    const size_t frames = 4800 * 28;
    Stereo in = NoiseWithEnvelope(frames, rate, 19);
    // Sound, over two seconds of silence (zeros of both signs), sound again.
    for (size_t i = 4800 * 3; i < 4800 * 27 + 1234; ++i)
        in.left[i] = in.right[i] = (i % 3 == 0) ? -0.0 : 0.0;
    for (TCXMode mode : {TCXMode::CX20, TCXMode::CX15}) {
        SCOPED_TRACE(int(mode));
        TCXCalc plain, inPlace;
        plain.Setup(rate, 2, mode);
        inPlace.Setup(rate, 2, mode);
        Stereo expected(frames);
        // The reference runs in even 4800-frame blocks into separate buffers.
        for (size_t first = 0; first < frames; first += 4800)
            plain.Process(in.left.data() + first, in.right.data() + first,
                          expected.left.data() + first, expected.right.data() + first, 4800);
        Stereo work = in;
        bool held = false;
        // One pass through these sizes covers 13629 frames. The min below trims the last block to
        // the frames that remain.
        const uint32_t sizes[] = {4799, 1, 7, 4800, 13, 4000, 9};
        for (size_t first = 0, b = 0; first < frames; ++b) {
            const uint32_t n = uint32_t(std::min<size_t>(sizes[b % 7], frames - first));
            ASSERT_EQ(inPlace.Process(work.left.data() + first, work.right.data() + first,
                                      work.left.data() + first, work.right.data() + first, n),
                      n);
            first += n;
            const TLeadLagFilter &f = inPlace.GetFilterLeft();
            // This records whether the left filter reached its fixed point at any block boundary
            // during the silence.
            held = held || (std::fpclassify(f.Y1) == FP_SUBNORMAL && -(f.A1 * f.Y1) == f.Y1);
        }
        EXPECT_TRUE(held) << "the silence must reach the fixed point";
        for (size_t i = 0; i < frames; ++i) {
            ASSERT_TRUE(SameBits(work.left[i], expected.left[i])) << i;
            ASSERT_TRUE(SameBits(work.right[i], expected.right[i])) << i;
        }
        // Beyond the outputs, the filter state, the detector state and the action must also end up
        // identical.
        EXPECT_TRUE(SameBits(inPlace.GetFilterRight().X1, plain.GetFilterRight().X1));
        EXPECT_TRUE(SameBits(inPlace.GetDetector().V2, plain.GetDetector().V2));
        EXPECT_EQ(inPlace.GetAction(), plain.GetAction());
    }
}

TEST(CXCalc, OutputIsTheInputDividedByOneGainOnBothChannels)
{
    const Stereo in = NoiseWithEnvelope(4410, 44100, 5);
    TCXCalc calc;
    calc.Setup(44100, 2, TCXMode::CX20);
    Stereo out(4410);
    calc.Process(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 4410);
    // Every 97th frame is checked. Frames with a zero input are skipped because a ratio cannot be
    // formed there. Equal ratios mean both channels share one gain.
    for (int i = 0; i < 4410; i += 97) {
        if (in.left[i] == 0.0 || in.right[i] == 0.0)
            continue;
        EXPECT_NEAR(out.left[i] / in.left[i], out.right[i] / in.right[i], 1e-12) << i;
    }
}

TEST(CXCalc, SineSettlesAtTheExpectedAction)
{
    // Above the floor a 10 dB input change moves the action by about 10 dB
    // (and the output by 20 dB). The last stretch follows the 2 s band.
    // The untabled rates run on filter rows derived from the same model.
    for (uint32_t rate : {44100u, 48000u, 96000u, 8000u, 44025u, 88200u, 192000u}) {
        SCOPED_TRACE(rate);
        EXPECT_NEAR(SettledAction(rate, 0.1, 14.0), -8.2, 0.1);
        EXPECT_NEAR(SettledAction(rate, 0.316, 14.0), 1.7, 0.1);
    }
}

TEST(CXCalc, LowerReferenceLevelRaisesTheAction)
{
    const Stereo in = NoiseWithEnvelope(48000, 48000, 9);
    double previous = -100.0;
    // A lower reference level gives a smaller factor, and so a larger normalised input for the
    // detector. The action is therefore expected to rise at each step.
    for (double db : {0.0, -10.0, -20.0}) {
        TCXCalc calc;
        calc.SetLevel(db);
        calc.Setup(48000, 2, TCXMode::CX20);
        Stereo out(4800);
        for (int b = 0; b < 10; ++b)
            calc.Process(in.left.data() + b * 4800, in.right.data() + b * 4800, out.left.data(),
                         out.right.data(), 4800);
        EXPECT_GT(calc.GetAction(), previous) << db;
        previous = calc.GetAction();
    }
}

// SetMode sets the detector floor at once, here 1.0 for CX15, but keeps the loaded filter row.
TEST(CXCalc, SetModeBetweenBlocksMovesTheFloorButKeepsTheFilters)
{
    TCXCalc calc;
    calc.Setup(96000, 2, TCXMode::CX20);
    const double b0 = calc.GetFilterLeft().B0;
    calc.SetMode(TCXMode::CX15);
    EXPECT_EQ(calc.GetDetector().Floor, 1.0);
    EXPECT_EQ(calc.GetFilterLeft().B0, b0);
    EXPECT_EQ(calc.GetMode(), TCXMode::CX15);
    Stereo in(9600), out(9600);
    // No reset: the stages climb to the new floor, the last 0.5 with the 2 s band.
    for (int b = 0; b < 20; ++b)
        calc.Process(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 9600);
    // Starting from 0.5, two seconds of silence at 96000 Hz (20 blocks of 9600) bring V2 one time
    // constant closer to the floor: 1 − 0.5·e⁻¹ ≈ 0.816.
    EXPECT_NEAR(calc.GetDetector().V2, 1.0 - 0.5 * std::exp(-1.0), 0.01);
    for (int b = 0; b < 200; ++b)
        calc.Process(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 9600);
    // After a further 20 s, the action reaches the CX15 silence value from SilenceInBothModes.
    EXPECT_NEAR(calc.GetAction(), -13.98, 0.01);
}

TEST(CXCalc, ProcessingWithoutAHookIsTheSame)
{
    const Stereo in = NoiseWithEnvelope(4410, 44100, 13);
    TCXCalc hooked, plain;
    // An empty hook must not change the output.
    hooked.OnActionReport = [](double) {};
    hooked.Setup(44100, 2, TCXMode::CX15);
    plain.Setup(44100, 2, TCXMode::CX15);
    Stereo a(4410), b(4410);
    hooked.Process(in.left.data(), in.right.data(), a.left.data(), a.right.data(), 4410);
    plain.Process(in.left.data(), in.right.data(), b.left.data(), b.right.data(), 4410);
    EXPECT_EQ(a.left, b.left);
}

TEST(CXCalc, SetupStartsAfresh)
{
    const Stereo in = NoiseWithEnvelope(4800, 48000, 17);
    TCXCalc calc;
    calc.Setup(48000, 2, TCXMode::CX20);
    Stereo first(4800), second(4800);
    calc.Process(in.left.data(), in.right.data(), first.left.data(), first.right.data(), 4800);
    // A second Setup clears the filter and detector state, so the same input gives the same output
    // as the first run.
    calc.Setup(48000, 2, TCXMode::CX20);
    calc.Process(in.left.data(), in.right.data(), second.left.data(), second.right.data(), 4800);
    EXPECT_EQ(first.left, second.left);
}
