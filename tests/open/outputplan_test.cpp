// SPDX-License-Identifier: GPL-3.0-or-later
// The output's container: the RF64 switch counts what a WAV output will hold
// (the input's file, not its head's claim; a stretch; kept chunks; in the
// output's sample format).
#include "open/CommandLineInput.h"
#include "open/OutputPlan.h"

#include "sndfile/SoundFixture.h"
#include "support/TempDir.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <unistd.h>

namespace {

using namespace testkit;

// A stereo WAV at 44100 Hz (16-bit, or 32-bit float) whose data chunk claims
// DataSize and whose file is Length bytes long (sparse beyond its head:
// nothing is written).
std::string SparseWav(const TTempDir &Dir, const char *Name, uint32_t DataSize, uint64_t Length,
                      bool Float = false)
{
    const std::string path = Dir / Name;
    Bytes head = BuildWav({.FormatTag = uint16_t(Float ? 3 : 1),
                           .BitsPerSample = uint16_t(Float ? 32 : 16),
                           .Data = {},
                           .DataSize = DataSize});
    EXPECT_TRUE(WriteFile(path, head));
    EXPECT_EQ(::truncate(path.c_str(), off_t(Length)), 0);
    return path;
}

TEST(PlanOutput, TheFourGigabyteSwitchCountsWhatTheOutputWillHold)
{
    TTempDir dir;
    const uint64_t fiveGb = uint64_t(5) << 30;
    const uint64_t justUnder = 44 + (uint64_t(0xFFFFFFFF) - 36 - 100);
    // A FLAC whose head claims 2^36 - 1 frames and holds 4410.
    ASSERT_TRUE(soundfixture::WriteWithLibsndfile(
            dir / "claims.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, TSampleEncoding::S16, 44100,
            soundfixture::Signal(TSampleEncoding::S16, 4410, 44100)));
    Bytes flac = ReadFile(dir / "claims.flac");
    flac.at(21) |= 0x0F;
    for (int i = 22; i < 26; ++i)
        flac.at(i) = 0xFF;
    ASSERT_TRUE(WriteFile(dir / "claims.flac", flac));
    struct Case
    {
        const char *What;
        std::string Input;
        uint64_t KeptBytes;
        std::optional<uint64_t> WrittenFrames;
        TOutputKind Kind;
        const char *SampleFormat = "same";
    } cases[] = {
            {"a streamed WAV of 5 GB",
             SparseWav(dir, "stream.wav", 0xFFFFFFFF, fiveGb),
             0,
             {},
             TOutputKind::Rf64},
            {"a stretch of it", dir / "stream.wav", 0, 44100, TOutputKind::Wav},
            {"a head that claims 4 GB, a file of 1 KB",
             SparseWav(dir, "claims.wav", 0xFFFFFFF0, 1024),
             0,
             {},
             TOutputKind::Wav},
            {"a FLAC head that claims 2^36 - 1 frames",
             dir / "claims.flac",
             0,
             {},
             TOutputKind::Wav},
            {"just under 4 GB",
             SparseWav(dir, "under.wav", 0xFFFFFFFF - 36 - 100, justUnder),
             0,
             {},
             TOutputKind::Wav},
            {"just under, with kept chunks after the data",
             dir / "under.wav",
             200,
             {},
             TOutputKind::Rf64},
            // The output's frames, not the input's, count.
            {"3 GB of 16-bit samples written as float: 6 GB",
             SparseWav(dir, "three.wav", 0xFFFFFFFF, 44 + (uint64_t(3) << 30)),
             0,
             {},
             TOutputKind::Rf64,
             "f32"},
            {"5 GB of float samples written as 16-bit: 2.5 GB",
             SparseWav(dir, "float.wav", 0xFFFFFFFF, 44 + fiveGb, true),
             0,
             {},
             TOutputKind::Wav,
             "s16"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const std::unique_ptr<TOpenedInput> input = OpenInput(c.Input, {});
        ASSERT_TRUE(input->Source) << input->Error;
        const TOutputTarget target {"out.wav", TTargetKind::File, dir / "out.partial.wav"};
        const TOutputPlan plan
                = PlanOutput(target, *input, c.SampleFormat, c.KeptBytes, c.WrittenFrames);
        EXPECT_TRUE(plan.Error.empty()) << plan.Error;
        EXPECT_EQ(plan.Kind, c.Kind);
        EXPECT_EQ(plan.Note.empty(), c.Kind == TOutputKind::Wav) << plan.Note;
    }
}

} // namespace
