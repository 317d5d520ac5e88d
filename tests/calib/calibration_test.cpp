// SPDX-License-Identifier: GPL-3.0-or-later
// The calibration on programmes it was not designed on: speech from espeak-ng
// and music from sox, captured through TCXEncoder, against references through
// a second playback chain (material.sh: shift, gain, speed, 30 Hz high-pass,
// 15 kHz low-pass, noise at -70 dBFS, 16-bit dither).

#include "Material.h"
#include "calib/Calibration.h"
#include "support/MemorySource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using calibtest::Chain;
using calibtest::Encode;
using calibtest::Programme;
using calibtest::Sox;

constexpr double kSeconds = 36.0;

// Short excerpts keep the sanitizer build quick; the matrix in
// bench/calib/calibration_matrix.sh runs the defaults on longer programmes.
TCalibOptions TestOptions()
{
    TCalibOptions options;
    options.Excerpts = 5;
    options.ExcerptSeconds = 5.0;
    return options;
}

enum class TLayout { AsIs, Mono, SwappedRightInverted };

struct TPairCase
{
    const char *Difficulty;
    const char *Kind;
    uint32_t Rate;
    uint32_t ReferenceRate;
    TCXMode Mode;
    double LevelDb;
    double ShiftSeconds; // the reference later (+) or earlier (-)
    double GainDb;
    double Speed; // of the reference
    double Seconds = kSeconds;
    std::vector<std::string> Master = {}; // sox effects before the reference's chain
    TLayout Layout = TLayout::AsIs; // of the reference's channels
    double CaptureFromSeconds = 0.0; // where the capture starts in the programme
    double OtherBeforeSeconds = 0.0; // other music on the capture before the programme
    bool MayRefuse = false; // unsure is an answer too
    // Sustained tones place the two only as well as their chord changes do:
    // to 20 ms and the clock to 0.03 %, not to a fraction of a frame.
    bool AlignedLoosely = false;
};

// The reference's channels laid out as Layout says.
TStereoSignal LaidOut(TStereoSignal Signal, TLayout Layout)
{
    for (size_t i = 0; i < Signal.Frames(); ++i) {
        const double left = Signal.Left[i], right = Signal.Right[i];
        if (Layout == TLayout::Mono)
            Signal.Left[i] = Signal.Right[i] = 0.5 * (left + right);
        if (Layout == TLayout::SwappedRightInverted) { // the file's right inverted
            Signal.Left[i] = right;
            Signal.Right[i] = -left;
        }
    }
    return Signal;
}

// The capture's programme: Clean from FromSeconds on, after Other's first
// BeforeSeconds.
TStereoSignal CaptureOf(const TStereoSignal &Clean, uint32_t Rate, double FromSeconds,
                        const TStereoSignal &Other, double BeforeSeconds)
{
    const auto from = long(FromSeconds * Rate), before = long(BeforeSeconds * Rate);
    TStereoSignal out;
    out.Left.assign(Other.Left.begin(), Other.Left.begin() + before);
    out.Right.assign(Other.Right.begin(), Other.Right.begin() + before);
    out.Left.insert(out.Left.end(), Clean.Left.begin() + from, Clean.Left.end());
    out.Right.insert(out.Right.end(), Clean.Right.begin() + from, Clean.Right.end());
    return out;
}

// Named in test listings instead of as its bytes.
void PrintTo(const TPairCase &Case, std::ostream *Out)
{
    *Out << Case.Kind << " at " << Case.Rate << " Hz against " << Case.ReferenceRate << " Hz, "
         << (Case.Mode == TCXMode::CX15 ? "cx15 " : "cx20 ") << Case.LevelDb << " dB";
}

std::string Name(const ::testing::TestParamInfo<TPairCase> &Info)
{
    return Info.param.Difficulty;
}

class CalibratesPair : public ::testing::TestWithParam<TPairCase>
{
};

TEST_P(CalibratesPair, RightModeAndLevelFromTheTable)
{
    const TPairCase c = GetParam();
    const TStereoSignal &clean = Programme(c.Kind, c.Rate, c.Seconds, 5);
    ASSERT_GT(clean.Frames(), 0u);
    const TStereoSignal &other = Programme("fast", c.Rate, c.Seconds, 5);
    const TStereoSignal capture
            = Encode(CaptureOf(clean, c.Rate, c.CaptureFromSeconds, other, c.OtherBeforeSeconds),
                     c.Rate, int(c.Mode), c.LevelDb);
    const TStereoSignal mastered = c.Master.empty() ? clean : Sox(clean, c.Rate, c.Master);
    const TStereoSignal reference = LaidOut(
            Chain(mastered, c.Rate, c.ShiftSeconds, c.GainDb, c.Speed, c.ReferenceRate), c.Layout);
    ASSERT_GT(reference.Frames(), 0u);

    TCalibOptions options = TestOptions();
    std::vector<TCalibStep> steps;
    options.OnStep = [&](TCalibStep Step) { steps.push_back(Step); };
    const TCalibResult r = Calibrate(MemorySource(reference, c.ReferenceRate),
                                     MemorySource(capture, c.Rate), options);
    EXPECT_EQ(steps,
              (std::vector<TCalibStep> {TCalibStep::Aligning, TCalibStep::Excerpts,
                                        TCalibStep::Levels}));
    EXPECT_EQ(r.Mode, c.Mode);
    if (c.MayRefuse && r.Status != TCalibStatus::Matched) {
        // No answer, and for being unsure: an uncertainty that covers the error.
        EXPECT_EQ(r.Status, TCalibStatus::Uncertain) << int(r.Status);
        EXPECT_TRUE(r.Doubts.Wide);
        EXPECT_LE(std::fabs(r.LevelDb - c.LevelDb), r.UncertaintyDb);
        return;
    }
    ASSERT_EQ(r.Status, TCalibStatus::Matched) << int(r.Status) << ", best " << r.LevelDb;
    EXPECT_NEAR(r.LevelDb, c.LevelDb, 0.2 + 1e-9);
    // The level reported was tried, and its error is the one reported.
    const auto tried = std::find_if(r.Table.begin(), r.Table.end(), [&](const TCalibPoint &p) {
        return p.Mode == r.Mode && std::lround(p.LevelDb * 10) == std::lround(r.LevelDb * 10);
    });
    ASSERT_NE(tried, r.Table.end());
    EXPECT_EQ(tried->ErrorDb, r.ErrorDb);
    for (const TCalibPoint &p : r.Table)
        EXPECT_GE(p.ErrorDb, r.ErrorDb) << p.LevelDb;
    EXPECT_LE(r.UncertaintyDb, 0.2);
    // The printed uncertainty covers the level's error.
    EXPECT_LE(std::fabs(r.LevelDb - c.LevelDb),
              std::ceil(r.UncertaintyDb * 10.0 - 1e-9) / 10.0 + 1e-9);
    EXPECT_LT(r.ErrorDb, r.UndecodedErrorDb);
    // Where the programme sits in the reference: the chain delays it by the
    // shift and plays it Speed times as fast.
    const double offset = c.ShiftSeconds + c.CaptureFromSeconds - c.OtherBeforeSeconds;
    EXPECT_NEAR(r.Alignment.OffsetSeconds, offset / c.Speed, c.AlignedLoosely ? 0.02 : 0.002);
    EXPECT_NEAR(r.Alignment.Scale, 1.0 / c.Speed, c.AlignedLoosely ? 3e-4 : 1e-5);
    // The passage the two share begins, within a second and a half, where
    // both hold the programme.
    EXPECT_NEAR(r.Overlap.InputFirstSeconds, std::max(c.OtherBeforeSeconds, -offset), 1.5);
    // The reference's channels as laid out (speech is mono already).
    if (c.Layout == TLayout::Mono) {
        EXPECT_TRUE(r.Channels.Mono);
    }
    EXPECT_EQ(r.Channels.Swapped, c.Layout == TLayout::SwappedRightInverted);
    EXPECT_EQ(r.Channels.RightInverted, c.Layout == TLayout::SwappedRightInverted);
    EXPECT_FALSE(r.Channels.LeftInverted);
}

// One row per kind of difficulty.
const TPairCase kPairs[] = {
        {.Difficulty = "SpeechWithPauses",
         .Kind = "speech",
         .Rate = 44100,
         .ReferenceRate = 44100,
         .Mode = TCXMode::CX20,
         .LevelDb = -14.3,
         .ShiftSeconds = 6.1,
         .GainDb = -4.2,
         .Speed = 1.0003},
        {.Difficulty = "MusicWithSilencesReferenceAtOtherRate",
         .Kind = "pluck",
         .Rate = 48000,
         .ReferenceRate = 44100,
         .Mode = TCXMode::CX15,
         .LevelDb = -3.6,
         .ShiftSeconds = -7.5,
         .GainDb = 2.5,
         .Speed = 0.9997},
        {.Difficulty = "NoiseBurstsAndBrownCrescendos",
         .Kind = "noise",
         .Rate = 44100,
         .ReferenceRate = 44100,
         .Mode = TCXMode::CX20,
         .LevelDb = -9.1,
         .ShiftSeconds = 2.7,
         .GainDb = -6.0,
         .Speed = 1.0003},
        // Only chord changes place sustained tones in time (a minute holds
        // enough of them), and their flat match places the level loosely:
        // unsure, with an uncertainty that covers the error, is right too.
        {.Difficulty = "SustainedCrescendosAndFades",
         .Kind = "swell",
         .Rate = 44100,
         .ReferenceRate = 48000,
         .Mode = TCXMode::CX15,
         .LevelDb = -12.4,
         .ShiftSeconds = -3.3,
         .GainDb = 0.0,
         .Speed = 0.9997,
         .Seconds = 60.0,
         .MayRefuse = true,
         .AlignedLoosely = true},
        {.Difficulty = "LevelWanderingSlowly",
         .Kind = "slow",
         .Rate = 48000,
         .ReferenceRate = 48000,
         .Mode = TCXMode::CX20,
         .LevelDb = -17.8,
         .ShiftSeconds = 7.8,
         .GainDb = 1.5,
         .Speed = 1.0003},
        {.Difficulty = "LevelJumpingEveryHalfSecond",
         .Kind = "fast",
         .Rate = 44100,
         .ReferenceRate = 44100,
         .Mode = TCXMode::CX15,
         .LevelDb = -6.7,
         .ShiftSeconds = -1.2,
         .GainDb = -2.2,
         .Speed = 0.9997},
        // A treble shelf at 3 kHz lies inside the 1.6-4 kHz band.
        {.Difficulty = "ShelvesInsideABandOnSpeech",
         .Kind = "speech",
         .Rate = 44100,
         .ReferenceRate = 48000,
         .Mode = TCXMode::CX15,
         .LevelDb = -16.0,
         .ShiftSeconds = 1.3,
         .GainDb = -1.0,
         .Speed = 1.0003,
         .Master = {"bass", "3", "treble", "-2"}},
        // 46 s in common.
        {.Difficulty = "CaptureStartsFourteenSecondsIntoTheReference",
         .Kind = "speech",
         .Rate = 44100,
         .ReferenceRate = 44100,
         .Mode = TCXMode::CX20,
         .LevelDb = -12.2,
         .ShiftSeconds = 0.0,
         .GainDb = 0.0,
         .Speed = 0.9997,
         .Seconds = 60.0,
         .CaptureFromSeconds = 14.0},
        {.Difficulty = "OtherMusicBeforeTheCapture",
         .Kind = "speech",
         .Rate = 44100,
         .ReferenceRate = 44100,
         .Mode = TCXMode::CX20,
         .LevelDb = -5.5,
         .ShiftSeconds = 1.0,
         .GainDb = 0.0,
         .Speed = 1.0003,
         .OtherBeforeSeconds = 12.0},
        {.Difficulty = "MonoReference",
         .Kind = "pluck",
         .Rate = 44100,
         .ReferenceRate = 44100,
         .Mode = TCXMode::CX15,
         .LevelDb = -10.9,
         .ShiftSeconds = 2.0,
         .GainDb = -3.0,
         .Speed = 1.0003,
         .Layout = TLayout::Mono},
        {.Difficulty = "ReferenceChannelsSwappedOneInverted",
         .Kind = "pluck",
         .Rate = 44100,
         .ReferenceRate = 44100,
         .Mode = TCXMode::CX20,
         .LevelDb = -14.4,
         .ShiftSeconds = -2.0,
         .GainDb = 0.0,
         .Speed = 0.9997,
         .Layout = TLayout::SwappedRightInverted},
};

INSTANTIATE_TEST_SUITE_P(Material, CalibratesPair, ::testing::ValuesIn(kPairs), Name);

// Pairs that hold no answer give none, each with its own status.
TEST(CalibrationRefuses, PairsWithoutAnAnswer)
{
    constexpr uint32_t rate = 44100;
    const TStereoSignal &speech = Programme("speech", rate, kSeconds, 5);
    const TStereoSignal &music = Programme("pluck", rate, kSeconds, 5);
    ASSERT_GT(speech.Frames(), 0u);
    ASSERT_GT(music.Frames(), 0u);
    const TStereoSignal capture = Encode(speech, rate, int(TCXMode::CX20), -8.0);
    const TStereoSignal otherReference = Chain(music, rate, 1.5, 0.0, 1.0003, rate);
    TStereoSignal silence;
    silence.Left.assign(speech.Frames(), 0.0);
    silence.Right.assign(speech.Frames(), 0.0);
    TStereoSignal clip = speech;
    clip.Left.resize(3 * rate);
    clip.Right.resize(3 * rate);
    // Other music, 12 s of the programme, other music again.
    TStereoSignal shortOverlap = CaptureOf(music, rate, 30.0, music, 10.0);
    {
        const TStereoSignal middle = CaptureOf(capture, rate, 10.0, capture, 0.0);
        shortOverlap.Left.insert(shortOverlap.Left.begin() + long(10 * rate), middle.Left.begin(),
                                 middle.Left.begin() + long(12 * rate));
        shortOverlap.Right.insert(shortOverlap.Right.begin() + long(10 * rate),
                                  middle.Right.begin(), middle.Right.begin() + long(12 * rate));
    }
    TCalibSource failing = MemorySource(capture, rate);
    failing.Read = [](uint64_t, size_t Frames, double *Left, double *Right) -> size_t {
        std::fill_n(Left, Frames, 0.0);
        std::fill_n(Right, Frames, 0.0);
        return Frames / 2;
    };

    struct TRefusal
    {
        const char *What;
        TCalibSource Reference;
        TCalibSource Input;
        TCalibStatus Expected;
    };
    const TRefusal cases[] = {
            {"another programme", MemorySource(otherReference, rate), MemorySource(capture, rate),
             TCalibStatus::NotSameProgramme},
            {"a file against itself", MemorySource(capture, rate), MemorySource(capture, rate),
             TCalibStatus::NotEncoded},
            {"the clean programme as the input", MemorySource(speech, rate),
             MemorySource(speech, rate), TCalibStatus::NotEncoded},
            {"a silent input", MemorySource(speech, rate), MemorySource(silence, rate),
             TCalibStatus::InputSilent},
            {"a silent reference", MemorySource(silence, rate), MemorySource(capture, rate),
             TCalibStatus::ReferenceSilent},
            {"silence against silence", MemorySource(silence, rate), MemorySource(silence, rate),
             TCalibStatus::InputSilent},
            {"no rate", MemorySource(speech, 0), MemorySource(capture, rate), TCalibStatus::NoRate},
            {"an input shorter than an excerpt", MemorySource(speech, rate),
             MemorySource(clip, rate), TCalibStatus::TooShort},
            {"12 s in common, other music around them", MemorySource(speech, rate),
             MemorySource(shortOverlap, rate), TCalibStatus::TooShort},
            {"an input that fails to read", MemorySource(speech, rate), failing,
             TCalibStatus::ReadFailed},
    };
    for (const TRefusal &c : cases) {
        SCOPED_TRACE(c.What);
        const TCalibResult r = Calibrate(c.Reference, c.Input, TestOptions());
        EXPECT_EQ(r.Status, c.Expected) << int(r.Status);
        if (r.Status == TCalibStatus::NotEncoded) {
            EXPECT_LT(r.UndecodedErrorDb, 0.05);
        }
    }
}

// A reference from a compressed master (1.5:1 above -20 dB) leaves the
// decode's dynamics unmatched at every level: no answer, and that reason.
TEST(CalibrationRefuses, ACompressedMaster)
{
    constexpr uint32_t rate = 44100;
    const TStereoSignal &speech = Programme("speech", rate, kSeconds, 5);
    ASSERT_GT(speech.Frames(), 0u);
    const TStereoSignal compressed
            = Sox(speech, rate, {"compand", "0.02,0.25", "6:-90,-90,-20,-20,0,-6.67"});
    const TCalibResult r = Calibrate(
            MemorySource(Chain(compressed, rate, 1.1, -2.0, 1.0003, 48000), 48000),
            MemorySource(Encode(speech, rate, int(TCXMode::CX15), -14.0), rate), TestOptions());
    EXPECT_EQ(r.Status, TCalibStatus::OtherDynamics) << int(r.Status) << ", best " << r.LevelDb;
}

// A best level at the edge of the range is no answer: Uncertain, and the
// doubt named. (A programme that gives the level no hold at all leaves the
// expander a constant gain: the undecoded input matches as well, NotEncoded.)
TEST(CalibrationDoubts, ABestLevelAtTheEdgeIsNoAnswer)
{
    constexpr uint32_t rate = 44100;
    const TStereoSignal &speech = Programme("speech", rate, kSeconds, 5);
    ASSERT_GT(speech.Frames(), 0u);
    const TStereoSignal reference = Chain(speech, rate, 0.8, 0.0, 1.0, rate);
    // Encoded 4 dB under the lowest level a user can set (and so beyond CX
    // 15's range too, which matches CX 20 some 6 dB lower).
    const TCalibResult below = Calibrate(
            MemorySource(reference, rate),
            MemorySource(Encode(speech, rate, int(TCXMode::CX20), -24.0), rate), TestOptions());
    EXPECT_EQ(below.Status, TCalibStatus::Uncertain);
    EXPECT_TRUE(below.Doubts.AtEdge);
    EXPECT_EQ(below.LevelDb, -20.0);
}

// A capture clipped at full scale decodes as if the reference were limited
// there: the excerpts come from where it is not, while such passages remain.
TEST(CalibrationExcerpts, KeepAwayFromAClippedCapture)
{
    constexpr uint32_t rate = 44100;
    const TStereoSignal &speech = Programme("speech", rate, kSeconds, 5);
    ASSERT_GT(speech.Frames(), 0u);
    TStereoSignal capture = Encode(speech, rate, int(TCXMode::CX20), -8.0);
    // A clipped sample every half second, but from 10 s to 26 s.
    constexpr size_t cleanFrom = 10 * rate, cleanTo = 26 * rate;
    for (size_t i = 0; i < capture.Frames(); i += rate / 2)
        if (i < cleanFrom || i >= cleanTo)
            capture.Left[i] = 1.0;
    TCalibOptions options = TestOptions();
    options.Excerpts = 2;
    const TCalibResult r
            = Calibrate(MemorySource(Chain(speech, rate, 1.7, -2.0, 1.0003, rate), rate),
                        MemorySource(capture, rate), options);
    ASSERT_EQ(r.Excerpts.size(), 2u) << int(r.Status);
    const auto excerptFrames = size_t(options.ExcerptSeconds * rate);
    for (const TCalibExcerpt &ex : r.Excerpts) {
        EXPECT_GE(ex.InputFrame, cleanFrom);
        EXPECT_LE(ex.InputFrame + excerptFrames, cleanTo);
    }
}

// A capture whose level changes by 2 dB half way (another setting, a new
// side) has no one answer: the excerpts disagree.
TEST(CalibrationDoubts, ACaptureThatChangesLevelHalfWayIsNoAnswer)
{
    constexpr uint32_t rate = 44100;
    const TStereoSignal &speech = Programme("speech", rate, kSeconds, 5);
    ASSERT_GT(speech.Frames(), 0u);
    TStereoSignal capture = Encode(speech, rate, int(TCXMode::CX20), -8.0);
    const TStereoSignal second = Encode(speech, rate, int(TCXMode::CX20), -10.0);
    const size_t half = speech.Frames() / 2;
    std::copy(second.Left.begin() + long(half), second.Left.end(),
              capture.Left.begin() + long(half));
    std::copy(second.Right.begin() + long(half), second.Right.end(),
              capture.Right.begin() + long(half));
    const TCalibResult r
            = Calibrate(MemorySource(Chain(speech, rate, 1.7, -2.0, 1.0003, rate), rate),
                        MemorySource(capture, rate), TestOptions());
    // A level step is a gain that follows the programme's course, which a
    // compressor's gain may take up too: either refusal will do.
    EXPECT_TRUE(r.Status == TCalibStatus::Uncertain || r.Status == TCalibStatus::OtherDynamics)
            << int(r.Status);
    EXPECT_TRUE(r.Doubts.Wide);
    EXPECT_GT(r.UncertaintyDb, r.UsefulDb);
}

} // namespace
