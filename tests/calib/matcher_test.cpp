// SPDX-License-Identifier: GPL-3.0-or-later
// The matcher's model on physics it can be held to: a known noise floor
// added to the reference is taken off again, and a mono reference is
// matched by the input's mid.

#include "Material.h"
#include "calib/Matcher.h"
#include "support/MemorySource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using calibtest::Programme;

constexpr uint32_t kRate = 44100;
constexpr double kSeconds = 36.0;

// The input (as it is, undecoded) against Reference, lined up frame for
// frame, in five excerpts of 5 s.
TMatcher::TMatch MatchAsItIs(const TStereoSignal &Reference, const TStereoSignal &Input,
                             bool MidOnly = false)
{
    const TCalibSource ref = MemorySource(Reference, kRate);
    const TCalibSource in = MemorySource(Input, kRate);
    const TAligner aligner(ref, in);
    TMatchLayout layout;
    layout.SampleRate = kRate;
    layout.WindowFrames = kRate / 50;
    layout.ExcerptFrames = 5 * kRate;
    layout.PrerollFrames = kRate / 10;
    layout.LeadInFrames = 5 * kRate;
    layout.MidOnly = MidOnly;
    std::vector<int64_t> starts;
    for (int k = 0; k < 5; ++k)
        starts.push_back(int64_t(kRate) * (1 + 7 * k));
    TMatcher matcher;
    EXPECT_TRUE(matcher.Prepare(ref, in, aligner, TAlignment {}, starts, layout));
    return matcher.Evaluate(TCXMode {}, 0.0);
}

// White noise at NoiseDbfs RMS added to Signal, each channel its own.
TStereoSignal WithNoise(const TStereoSignal &Signal, double NoiseDbfs, uint32_t Seed)
{
    std::mt19937 gen(Seed);
    std::normal_distribution<double> normal(0.0, std::pow(10.0, NoiseDbfs / 20.0));
    TStereoSignal noisy = Signal;
    for (size_t i = 0; i < noisy.Frames(); ++i) {
        noisy.Left[i] += normal(gen);
        noisy.Right[i] += normal(gen);
    }
    return noisy;
}

// Speech with its pauses of digital silence, and the same with a faint hiss
// that leaves none (the noise is then fitted rather than measured): a
// reference with noise 45 dB under the speech's peaks matches the input at
// the same gain and with the same dynamics as a clean one, once its noise is
// taken off.
TEST(Matcher, TakesTheReferencesNoiseFloorOff)
{
    const TStereoSignal &speech = Programme("speech", kRate, kSeconds, 5);
    ASSERT_GT(speech.Frames(), 0u);
    size_t silent = 0;
    for (size_t i = 0; i < speech.Frames(); ++i)
        silent += speech.Left[i] == 0.0 && speech.Right[i] == 0.0;
    ASSERT_GT(silent, speech.Frames() / 20) << "the speech has no pauses of digital silence";
    for (bool hiss : {false, true}) {
        SCOPED_TRACE(hiss ? "noise fitted" : "noise measured in the pauses");
        const TStereoSignal input = hiss ? WithNoise(speech, -110.0, 3) : speech;
        const TMatcher::TMatch clean = MatchAsItIs(speech, input);
        const TMatcher::TMatch noisy = MatchAsItIs(WithNoise(speech, -51.0, 4), input);
        EXPECT_LT(clean.ErrorDb(), 0.01);
        // What is left is the noise's own unsteadiness in 20 ms windows: at
        // 10 dB under the quietest windows counted, some 0.07 dB; left on,
        // the noise would lift the quiet windows by up to 0.4 dB.
        EXPECT_LT(noisy.ErrorDb(), 0.08);
        EXPECT_NEAR(noisy.GainDb, 0.0, 0.03);
        EXPECT_NEAR(noisy.SlopeOfDynamics(), 1.0, 0.005);
    }
}

// A mono reference holds the mid of a stereo input: matched by the mid,
// not by the mean power of the two channels.
TEST(Matcher, MatchesAMonoReferenceByTheMid)
{
    const TStereoSignal &pluck = Programme("pluck", kRate, kSeconds, 5);
    ASSERT_GT(pluck.Frames(), 0u);
    TStereoSignal mono = pluck;
    for (size_t i = 0; i < mono.Frames(); ++i)
        mono.Left[i] = mono.Right[i] = 0.5 * (pluck.Left[i] + pluck.Right[i]);
    EXPECT_LT(MatchAsItIs(mono, pluck, true).ErrorDb(), 0.02);
    EXPECT_GT(MatchAsItIs(mono, pluck, false).ErrorDb(), 0.2);
}

} // namespace
