#include "Material.h"
#include "calib/Alignment.h"
#include "cx/cxmode.h"
#include "support/MemorySource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using calibtest::Chain;
using calibtest::Encode;
using calibtest::Programme;

constexpr double kSeconds = 36.0;
constexpr double kMaxDrift = 0.0005;

// Excerpts of 5 s every 7 s, from 1 s on.
std::vector<int64_t> Starts(uint32_t Rate)
{
    std::vector<int64_t> starts;
    for (int k = 0; k < 4; ++k)
        starts.push_back(int64_t(Rate) * (1 + 7 * k));
    return starts;
}

// Speech captured at 44.1 kHz against a reference at 48 kHz that starts
// 4.3 s later and runs 0.03 % fast, inverted or not: the coarse step finds
// the offset to a few milliseconds, the fine step to a fraction of a frame
// and the clock difference to a few millionths.
TEST(Aligner, FindsOffsetAndClockOfSpeech)
{
    constexpr uint32_t rate = 44100, referenceRate = 48000;
    constexpr double shift = 4.3, speed = 1.0003;
    const TStereoSignal &speech = Programme("speech", rate, kSeconds, 5);
    ASSERT_GT(speech.Frames(), 0u);
    const TStereoSignal capture = Encode(speech, rate, int(TCXMode::CX20), -11.0);
    TStereoSignal reference = Chain(speech, rate, shift, -3.0, speed, referenceRate);
    ASSERT_GT(reference.Frames(), 0u);
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "as is");
        if (inverted)
            for (size_t i = 0; i < reference.Frames(); ++i) {
                reference.Left[i] = -reference.Left[i];
                reference.Right[i] = -reference.Right[i];
            }
        const TCalibSource ref = MemorySource(reference, referenceRate);
        const TCalibSource in = MemorySource(capture, rate);
        TAligner aligner(ref, in);
        TAlignment line;
        ASSERT_EQ(aligner.FindCoarse(10.0, kMaxDrift, line), TAligner::TCoarse::Found);
        EXPECT_NEAR(line.OffsetSeconds, shift / speed, 0.003);
        EXPECT_NEAR(line.Scale, 1.0 / speed, 5e-5);
        EXPECT_GE(aligner.AgreeingBlocks(), aligner.SoundBlocks() - 1);

        std::vector<TAligner::TLocated> located;
        ASSERT_TRUE(aligner.Refine(Starts(rate), 5 * rate, rate / 40, kMaxDrift, line, located));
        EXPECT_NEAR(line.OffsetSeconds, shift / speed, 5e-5);
        EXPECT_NEAR(line.Scale, 1.0 / speed, 2e-6);
        for (const TAligner::TLocated &l : located) {
            EXPECT_GE(l.Strength, 12.0);
            EXPECT_TRUE(l.Agrees);
        }
    }
}

// Sustained chords give the waveform correlation no clear peak: the fine
// step keeps the coarse line, which the chord changes place (a minute holds
// enough of them).
TEST(Aligner, KeepsTheCoarseLineOnSustainedTones)
{
    constexpr uint32_t rate = 44100;
    const TStereoSignal &swell = Programme("swell", rate, 60.0, 5);
    ASSERT_GT(swell.Frames(), 0u);
    const TStereoSignal capture = Encode(swell, rate, int(TCXMode::CX15), -7.0);
    const TStereoSignal reference = Chain(swell, rate, -2.2, 1.0, 0.9997, rate);
    const TCalibSource ref = MemorySource(reference, rate);
    const TCalibSource in = MemorySource(capture, rate);
    TAligner aligner(ref, in);
    TAlignment line;
    ASSERT_EQ(aligner.FindCoarse(10.0, kMaxDrift, line), TAligner::TCoarse::Found);
    const TAlignment coarse = line;
    EXPECT_NEAR(line.OffsetSeconds, -2.2 / 0.9997, 0.005);
    std::vector<TAligner::TLocated> located;
    ASSERT_TRUE(aligner.Refine(Starts(rate), 5 * rate, rate / 40, kMaxDrift, line, located));
    EXPECT_EQ(line.OffsetSeconds, coarse.OffsetSeconds);
    EXPECT_EQ(line.Scale, coarse.Scale);
}

TEST(Aligner, DifferentProgrammesHaveNoCommonOffset)
{
    constexpr uint32_t rate = 44100;
    const TStereoSignal &speech = Programme("speech", rate, kSeconds, 5);
    const TStereoSignal &music = Programme("fast", rate, kSeconds, 5);
    ASSERT_GT(speech.Frames(), 0u);
    ASSERT_GT(music.Frames(), 0u);
    const TCalibSource ref = MemorySource(music, rate);
    const TCalibSource in = MemorySource(speech, rate);
    TAligner aligner(ref, in);
    TAlignment line;
    EXPECT_EQ(aligner.FindCoarse(10.0, kMaxDrift, line), TAligner::TCoarse::NoMatch);
}

} // namespace
