// SPDX-License-Identifier: GPL-3.0-or-later
#include "Material.h"
#include "calib/Alignment.h"
#include "calib/Fft.h"
#include "cx/cxmode.h"
#include "musicsignal/MusicSignal.h"
#include "support/MemorySource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <utility>
#include <vector>

namespace {

using calibtest::Chain;
using calibtest::Encode;
using calibtest::Programme;

constexpr double kSeconds = 36.0;
constexpr double kMaxDrift = 0.0005;

// The whole input, searched +-10 s around the same time in the reference.
TOverlap Everywhere(const TCalibSource &Input)
{
    TOverlap all;
    all.InputLastSeconds = double(Input.Frames) / Input.SampleRate;
    return all;
}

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
        ASSERT_EQ(aligner.FindCoarse(Everywhere(in), 10.0, kMaxDrift, line),
                  TAligner::TCoarse::Found);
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
    ASSERT_EQ(aligner.FindCoarse(Everywhere(in), 10.0, kMaxDrift, line), TAligner::TCoarse::Found);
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
    EXPECT_EQ(aligner.FindCoarse(Everywhere(in), 10.0, kMaxDrift, line),
              TAligner::TCoarse::NoMatch);
}

// The fine step places a reference delayed by a fraction of a frame to a
// small part of one: the peak between lags comes from a parabola's vertex.
TEST(Aligner, PlacesAFractionalDelayToAFewHundredthsOfAFrame)
{
    constexpr uint32_t rate = 44100;
    const TStereoSignal music = MakeMusicSignal(rate, 30.0, 7);
    for (double delayFrames : {57.37, 57.5, 57.81}) {
        SCOPED_TRACE(delayFrames);
        // The reference: the same samples delayed in the frequency domain.
        const size_t n = TFft::SizeFor(music.Frames() + 4096);
        const TFft fft(n);
        TStereoSignal reference;
        std::vector<std::complex<double>> z(n);
        for (size_t i = 0; i < music.Frames(); ++i)
            z[i] = {music.Left[i], music.Right[i]};
        fft.Forward(z.data());
        for (size_t k = 0; k < n; ++k) {
            const double f = double(k <= n / 2 ? int64_t(k) : int64_t(k) - int64_t(n)) / double(n);
            // The Nyquist bin of a real signal gets a real factor.
            const double phase = k == n / 2 ? 0.0 : -2.0 * std::numbers::pi * f * delayFrames;
            z[k] *= std::polar(1.0 / double(n), phase);
        }
        fft.Inverse(z.data());
        for (size_t i = 0; i < music.Frames(); ++i) {
            reference.Left.push_back(z[i].real());
            reference.Right.push_back(z[i].imag());
        }
        const TCalibSource ref = MemorySource(reference, rate);
        const TCalibSource in = MemorySource(music, rate);
        const TAligner aligner(ref, in);
        TAlignment line {57.0 / rate, 1.0};
        std::vector<TAligner::TLocated> located;
        ASSERT_TRUE(aligner.Refine(Starts(rate), 5 * rate, rate / 40, kMaxDrift, line, located));
        EXPECT_NEAR(line.OffsetSeconds * rate, delayFrames, 0.03);
        const std::vector<int64_t> starts = Starts(rate);
        for (size_t k = 0; k < located.size(); ++k) {
            EXPECT_TRUE(located[k].Agrees);
            EXPECT_NEAR(located[k].ReferenceFrame, double(starts[k]) + delayFrames, 0.03);
        }
    }
}

// How the reference's channels hold the capture's: found per channel from
// the waveforms, whatever the expander did to both.
TEST(Aligner, FindsSwappedInvertedAndMonoChannels)
{
    constexpr uint32_t rate = 44100;
    const TStereoSignal &pluck = Programme("pluck", rate, kSeconds, 5);
    ASSERT_GT(pluck.Frames(), 0u);
    const TStereoSignal capture = Encode(pluck, rate, int(TCXMode::CX20), -10.0);
    struct TCase
    {
        const char *What;
        TChannelMap Map;
    };
    const TCase cases[] = {
            {"as they are", {}},
            {"swapped", {.Swapped = true}},
            {"right inverted", {.RightInverted = true}},
            {"left inverted", {.LeftInverted = true}},
            {"swapped, the file's left inverted", {.Swapped = true, .LeftInverted = true}},
            {"both inverted", {.LeftInverted = true, .RightInverted = true}},
            {"mono", {.Mono = true}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        TStereoSignal reference = pluck;
        for (size_t i = 0; i < pluck.Frames(); ++i) {
            double left = pluck.Left[i], right = pluck.Right[i];
            // As the file holds them: swapped, then each inverted.
            if (c.Map.Mono)
                left = right = 0.5 * (left + right);
            if (c.Map.Swapped)
                std::swap(left, right);
            if (c.Map.LeftInverted)
                left = -left;
            if (c.Map.RightInverted)
                right = -right;
            reference.Left[i] = left;
            reference.Right[i] = right;
        }
        const TCalibSource ref = MemorySource(reference, rate);
        const TCalibSource in = MemorySource(capture, rate);
        const TAligner aligner(ref, in);
        TChannelMap found;
        ASSERT_TRUE(aligner.FindChannels({}, 0.0, kSeconds, rate / 10, found));
        EXPECT_EQ(found.Mono, c.Map.Mono);
        EXPECT_EQ(found.Swapped, c.Map.Swapped);
        EXPECT_EQ(found.LeftInverted, c.Map.LeftInverted);
        EXPECT_EQ(found.RightInverted, c.Map.RightInverted);
        // The mapped reference holds the capture's channels again.
        if (!c.Map.Mono) {
            const TCalibSource mapped = MappedSource(ref, found);
            double left = 0.0, right = 0.0;
            ASSERT_EQ(mapped.Read(rate, 1, &left, &right), 1u);
            EXPECT_EQ(left, pluck.Left[rate]);
            EXPECT_EQ(right, pluck.Right[rate]);
        }
    }
}

} // namespace
