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

namespace {

using calibtest::Chain;
using calibtest::Encode;
using calibtest::Programme;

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
};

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
    const TStereoSignal capture = Encode(clean, c.Rate, int(c.Mode), c.LevelDb);
    const TStereoSignal reference
            = Chain(clean, c.Rate, c.ShiftSeconds, c.GainDb, c.Speed, c.ReferenceRate);
    ASSERT_GT(reference.Frames(), 0u);

    TCalibOptions options = TestOptions();
    std::vector<TCalibStep> steps;
    options.OnStep = [&](TCalibStep Step) { steps.push_back(Step); };
    const TCalibResult r = Calibrate(MemorySource(reference, c.ReferenceRate),
                                     MemorySource(capture, c.Rate), options);
    ASSERT_EQ(r.Status, TCalibStatus::Matched) << int(r.Status) << ", best " << r.LevelDb;
    EXPECT_EQ(steps,
              (std::vector<TCalibStep> {TCalibStep::Aligning, TCalibStep::Excerpts,
                                        TCalibStep::Levels}));
    EXPECT_EQ(r.Mode, c.Mode);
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
    EXPECT_LT(r.ErrorDb, r.UndecodedErrorDb);
    // Where the programme sits in the reference: the chain delays it by the
    // shift and plays it Speed times as fast.
    EXPECT_NEAR(r.Alignment.OffsetSeconds, c.ShiftSeconds / c.Speed, 0.002);
    EXPECT_NEAR(r.Alignment.Scale, 1.0 / c.Speed, 1e-5);
}

// One row per kind of difficulty.
INSTANTIATE_TEST_SUITE_P(
        Material, CalibratesPair,
        ::testing::Values(TPairCase {"SpeechWithPauses", "speech", 44100, 44100, TCXMode::CX20,
                                     -14.3, 6.1, -4.2, 1.0003},
                          TPairCase {"MusicWithSilencesReferenceAtOtherRate", "pluck", 48000, 44100,
                                     TCXMode::CX15, -3.6, -7.5, 2.5, 0.9997},
                          TPairCase {"NoiseBurstsAndBrownCrescendos", "noise", 44100, 44100,
                                     TCXMode::CX20, -9.1, 2.7, -6.0, 1.0003},
                          // Only chord changes place sustained tones in time: a minute
                          // holds enough of them.
                          TPairCase {"SustainedCrescendosAndFades", "swell", 44100, 48000,
                                     TCXMode::CX15, -12.4, -3.3, 0.0, 0.9997, 60.0},
                          TPairCase {"LevelWanderingSlowly", "slow", 48000, 48000, TCXMode::CX20,
                                     -17.8, 7.8, 1.5, 1.0003},
                          TPairCase {"LevelJumpingEveryHalfSecond", "fast", 44100, 44100,
                                     TCXMode::CX15, -6.7, -1.2, -2.2, 0.9997}),
        Name);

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
    EXPECT_EQ(r.Status, TCalibStatus::Uncertain);
    EXPECT_TRUE(r.Doubts.ExcerptsDisagree);
    EXPECT_GT(r.UncertaintyDb, 0.15);
}

} // namespace
