// SPDX-License-Identifier: GPL-3.0-or-later
// LaserDisc captures as the tool chain leaves them, decoded by cxdecode with
// no format option: NAME.pcm beside NAME.tbc.db or NAME.tbc.json.

#include "capture/CaptureMaker.h"
#include "cli/RunCxdecode.h"
#include "support/ReferenceDecode.h"
#include "support/TempDir.h"
#include "support/TestSignal.h"
#include "support/WavBuilder.h"
#include "tags/Provenance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace testkit;

constexpr size_t kFrameBytes = 4; // 16-bit stereo

std::string TextOf(const Bytes &Data)
{
    return std::string(Data.begin(), Data.end());
}

bool Contains(const std::string &Text, const std::string &Part)
{
    return Text.find(Part) != std::string::npos;
}

struct TCapture
{
    TCaptureMeta Meta;
    Bytes Samples;
    // The first frame of each field, and the total behind the last.
    std::vector<uint64_t> FieldStarts;
};

// Dir/NAME.pcm with NAME.tbc.db and NAME.tbc.json from Flags (see
// FieldsFromFlags), NTSC at 44100 Hz unless given.
TCapture MakeCapture(const TTempDir &Dir, const std::string &Name, const std::string &Flags,
                     bool WithVbi = true)
{
    TCapture capture;
    TMadeCapture made;
    made.Meta.System = TVideoSystem::NTSC;
    made.Meta.Pcm.SampleRateHz = 44100.0;
    made.Meta.Fields = FieldsFromFlags(Flags, TVideoSystem::NTSC, {44100, 1}, 1);
    made.Meta.HasVbi = WithVbi;
    uint64_t frames = 0;
    for (const TCaptureField &field : made.Meta.Fields) {
        capture.FieldStarts.push_back(frames);
        frames += *field.AudioFrames;
    }
    capture.FieldStarts.push_back(frames);
    capture.Samples = Stereo16(uint32_t(frames));
    WriteFile(Dir / (Name + ".pcm"), capture.Samples);
    EXPECT_TRUE(WriteCaptureDb(Dir / (Name + ".tbc.db"), made));
    EXPECT_TRUE(WriteCaptureJson(Dir / (Name + ".tbc.json"), made));
    capture.Meta = made.Meta;
    return capture;
}

// Three minutes that switch CX on -> off -> on, with misread and unread
// fields on the way: decoded in one command with no format option, the
// segments said to the millisecond, the bytes those of the expander switched
// at the same frames; both forms of the metadata alike, the trace saying
// each block's state.
TEST(CaptureCli, ThreeMinutesOnOffOnDecodeInOneCommand)
{
    TTempDir dir;
    std::string flags = std::string(3600, 'N') + std::string(3600, 'F') + std::string(3590, 'N');
    flags[1000] = 'F';
    flags.replace(3598, 4, "--oF"); // off from field 3601
    flags[5000] = 'N';
    flags.replace(7200, 3, "o-N"); // on from field 7202
    const TCapture capture = MakeCapture(dir, "side", flags);
    const uint64_t off = capture.FieldStarts[3601], on = capture.FieldStarts[7202];

    TReference reference;
    reference.Mode = TCXMode::CX15;
    reference.Rows = TRateRows::Derived;
    reference.ModeChanges = {{uint32_t(off), TCXMode::Copy}, {uint32_t(on), TCXMode::CX15}};
    const Bytes expected = ReferenceDecode(capture.Samples, reference);

    const TResult r = RunCxdecode(dir, {"--trace", "t.csv", "side.pcm"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const Bytes decoded = ReadFile(dir / "side_dec.pcm");
    ASSERT_EQ(decoded.size(), expected.size());
    EXPECT_TRUE(decoded == expected) << "not the expander switched at the same frames";
    EXPECT_TRUE(Contains(r.Out, "CX on 0:00:00.000\u20130:01:00.0")) << r.Out;
    EXPECT_TRUE(Contains(r.Out, ", off 0:01:00.0")) << r.Out;
    EXPECT_TRUE(Contains(r.Err, "16-bit signed little-endian, 44100 Hz")) << r.Err;
    const std::vector<std::string> rows = Lines(TextOf(ReadFile(dir / "t.csv")));
    ASSERT_GT(rows.size(), 1000u);
    EXPECT_EQ(rows[0].substr(rows[0].rfind(',')), ",cx");
    EXPECT_EQ(rows[1].substr(rows[1].rfind(',')), ",on");
    EXPECT_EQ(rows[700].substr(rows[700].rfind(',')), ",off"); // 70 s
    EXPECT_EQ(rows.back().substr(rows.back().rfind(',')), ",on");

    // The older form, named, gives the same bytes.
    std::filesystem::remove(dir / "side.tbc.db");
    const TResult json = RunCxdecode(dir, {"-o", "json.pcm", "side.pcm"});
    ASSERT_EQ(json.Status, 0) << json.Err;
    EXPECT_TRUE(ReadFile(dir / "json.pcm") == expected);

    // The run log and the note of the decode carry the segments too.
    const TResult noted = RunCxdecode(
            dir, {"--log", "log.jsonl", "--keep-metadata", "-o", "noted.wav", "side.pcm"});
    ASSERT_EQ(noted.Status, 0) << noted.Err;
    const std::optional<TProvenance> note = ReadProvenance(dir / "noted.wav");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->Mode, TCXMode::CX15);
    EXPECT_TRUE(Contains(note->Cx, "CX on 0:00:00.000\u20130:01:00.0")) << note->Cx;
    EXPECT_TRUE(Contains(note->Cx, ", off 0:01:00.0")) << note->Cx;
    const Bytes log = ReadFile(dir / "log.jsonl");
    EXPECT_TRUE(Contains(std::string(log.begin(), log.end()), "\"cx\":\"" + note->Cx + "\""))
            << std::string(log.begin(), log.end());
}

// What a capture's metadata makes of the command: --cx forces the state,
// the format comes from the metadata and disagreeing options are refused,
// metadata that is damaged or from another capture is an error, one without
// status codes a note.
TEST(CaptureCli, TheMetadataDecidesOrIsRefused)
{
    TTempDir dir;
    const TCapture capture = MakeCapture(dir, "a", std::string(600, 'N') + std::string(600, 'F'));
    TReference cx15;
    cx15.Mode = TCXMode::CX15;
    cx15.Rows = TRateRows::Derived;

    const TResult on = RunCxdecode(dir, {"--cx", "on", "-o", "on.pcm", "a.pcm"});
    ASSERT_EQ(on.Status, 0) << on.Err;
    EXPECT_TRUE(ReadFile(dir / "on.pcm") == ReferenceDecode(capture.Samples, cx15));
    const TResult off = RunCxdecode(dir, {"--cx", "off", "-o", "off.pcm", "a.pcm"});
    ASSERT_EQ(off.Status, 0) << off.Err;
    EXPECT_TRUE(ReadFile(dir / "off.pcm") == capture.Samples) << "copied through";

    const TResult agrees
            = RunCxdecode(dir, {"--raw", "s16le", "--rate", "44100", "-o", "same.pcm", "a.pcm"});
    EXPECT_EQ(agrees.Status, 0) << agrees.Err;
    const TResult disagrees = RunCxdecode(dir, {"--raw", "s16le", "--rate", "48000", "a.pcm"});
    EXPECT_EQ(disagrees.Status, 1);
    EXPECT_TRUE(Contains(disagrees.Err,
                         "--raw s16le --rate 48000 disagrees with its capture "
                         "metadata a.tbc.db: --raw s16le --rate 44100"))
            << disagrees.Err;

    // Another capture's metadata: a .pcm far shorter than its fields.
    WriteFile(dir / "b.pcm", Slice(capture.Samples, 0, capture.Samples.size() / 2));
    std::filesystem::copy_file(dir / "a.tbc.db", dir / "b.tbc.db");
    const TResult other = RunCxdecode(dir, {"b.pcm"});
    EXPECT_EQ(other.Status, 1);
    EXPECT_TRUE(Contains(other.Err, "Capture metadata from another capture")) << other.Err;
    EXPECT_FALSE(std::filesystem::exists(dir / "b_dec.pcm"));

    WriteFile(dir / "c.pcm", capture.Samples);
    WriteFile(dir / "c.tbc.db", AsBytes(std::string_view("SQLite format 3\0 but cut short", 31)));
    const TResult damaged = RunCxdecode(dir, {"c.pcm"});
    EXPECT_EQ(damaged.Status, 1);
    EXPECT_TRUE(Contains(damaged.Err, "Capture metadata damaged: c.tbc.db")) << damaged.Err;

    TTempDir plain;
    const TCapture noVbi = MakeCapture(plain, "d", std::string(300, '-'), false);
    const TResult said = RunCxdecode(plain, {"d.pcm"});
    ASSERT_EQ(said.Status, 0) << said.Err;
    EXPECT_TRUE(Contains(said.Err, "holds no VBI codes")) << said.Err;
    EXPECT_TRUE(ReadFile(plain / "d_dec.pcm") == ReferenceDecode(noVbi.Samples, cx15))
            << "CX 15 throughout where the disc says nothing";
}

} // namespace

// --calibrate reads a capture by its metadata too: no --raw or --rate for
// the .pcm, and the level it finds is the one encoded.
TEST(CaptureCli, ACaptureCalibratesByItsMetadata)
{
    TTempDir dir;
    ASSERT_EQ(RunProgram(CXENCODE_PATH, dir,
                         {"--demo-signal", "24", "--demo-clean", "clean.wav", "--mode", "cx15",
                          "--level", "-12.3", "--sample-format", "s16", "-o", "enc.wav"})
                      .Status,
              0);
    const Bytes encoded = ReadFile(dir / "enc.wav");
    // 24 s of NTSC fields, CX on throughout; the .pcm holds what they count.
    TMadeCapture made;
    made.Meta.System = TVideoSystem::NTSC;
    made.Meta.Pcm.SampleRateHz = 44100.0;
    made.Meta.Fields = FieldsFromFlags(std::string(1430, 'N'), TVideoSystem::NTSC, {44100, 1});
    made.Meta.HasVbi = true;
    uint64_t frames = 0;
    for (const TCaptureField &field : made.Meta.Fields)
        frames += *field.AudioFrames;
    ASSERT_GE(encoded.size(), 44 + frames * 4);
    ASSERT_TRUE(WriteFile(dir / "disc.pcm", Slice(encoded, 44, frames * 4)));
    ASSERT_TRUE(WriteCaptureJson(dir / "disc.tbc.json", made));

    const TResult r = RunCxdecode(dir, {"--calibrate", "clean.wav", "disc.pcm"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    const size_t at = r.Out.find("calibrated: --mode cx15 --level ");
    ASSERT_NE(at, std::string::npos) << r.Out << r.Err;
    EXPECT_NEAR(std::stod(r.Out.substr(at + 32)), -12.3, 0.2 + 1e-9) << r.Out;
    EXPECT_TRUE(Contains(r.Err, "16-bit signed little-endian, 44100 Hz")) << r.Err;

    // Metadata that disagrees with --raw is refused as in a decode.
    const TResult disagrees = RunCxdecode(
            dir, {"--calibrate", "clean.wav", "--raw", "s24le", "--rate", "44100", "disc.pcm"});
    EXPECT_EQ(disagrees.Status, 1);
    EXPECT_TRUE(Contains(disagrees.Err, "disagrees with its capture metadata")) << disagrees.Err;
}
