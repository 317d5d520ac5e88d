// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureDb.h"
#include "capture/CaptureJson.h"
#include "capture/CaptureMaker.h"
#include "capture/CaptureMeta.h"
#include "capture/CaptureTexts.h"
#include "open/AcceptanceTexts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>

using namespace testkit;

namespace {

// The three rates the tests write. The locked one is 44100000/1001, about 44055.944 Hz. That is
// exactly 735 frames per NTSC field, because the field rate is 60000/1001 and 44100000/1001
// divided by 60000/1001 gives 735.
constexpr TRateFraction kRate44100 {44100, 1};
constexpr TRateFraction kRate48000 {48000, 1};
constexpr TRateFraction kLockedRate {44100000, 1001};

// Builds a capture from Flags the way the decode tests do, with HasVbi set so every field carries
// a VBI record. Callers change the result afterwards for the cases that need something else, such
// as no VBI, missing counts or other PCM parameters.
TMadeCapture Capture(const std::string &Flags, TVideoSystem System, TRateFraction Rate,
                     uint32_t Wobble = 0)
{
    TMadeCapture made;
    made.Meta.System = System;
    made.Meta.Pcm.SampleRateHz = Rate.Hz();
    made.Meta.Fields = FieldsFromFlags(Flags, System, Rate, Wobble);
    made.Meta.HasVbi = true;
    return made;
}

class CaptureMetaTest : public TempDirTest
{
protected:
    // Writes both forms of Made under Name and returns the database's path;
    // the JSON's is the same with .json for .db.
    std::string WriteBoth(const std::string &Name, const TMadeCapture &Made)
    {
        // WriteCaptureDb fills error with SQLite's reason, so a failed write shows why in the test
        // output. The JSON writer gives no reason.
        std::string error;
        EXPECT_TRUE(WriteCaptureDb(Path(Name + ".tbc.db"), Made, &error)) << error;
        EXPECT_TRUE(WriteCaptureJson(Path(Name + ".tbc.json"), Made));
        return Path(Name + ".tbc.db");
    }
};

// Every case written in both forms reads back as written, from either form.
TEST_F(CaptureMetaTest, BothFormsReadBackWhatWasWritten)
{
    // Each case is a name for the trace and a capture to write and read back.
    struct TCase
    {
        const char *Name;
        TMadeCapture Made;
    };
    // The changes below pick cases by their place in this list. Inserting or reordering a case
    // here moves those changes onto the wrong capture.
    std::vector<TCase> cases = {
            {"all on, NTSC 44100",
             Capture(std::string(40, 'N'), TVideoSystem::NTSC, kRate44100, 2)},
            {"all off, PAL 48000", Capture(std::string(40, 'F'), TVideoSystem::PAL, kRate48000)},
            {"switch mid-run, NTSC 735 frames a field",
             Capture(std::string(20, 'N') + std::string(20, 'F'), TVideoSystem::NTSC, kLockedRate)},
            {"a misread field, PAL-M",
             Capture("NNNNNNNFNNNNNNN", TVideoSystem::PAL_M, kRate44100, 1)},
            {"codes without status and none read",
             Capture("NNo--oFFo-", TVideoSystem::NTSC, kRate44100)},
            {"no VBI", Capture(std::string(30, '-'), TVideoSystem::PAL, kRate44100)},
            {"oldest JSON (isSourcePal)", Capture("FFFFFNNNNN", TVideoSystem::PAL, kRate44100)},
            {"fields without audio frames", Capture("NNNNNFFFFF", TVideoSystem::NTSC, kRate44100)},
            {"24-bit unsigned big-endian", Capture("NNNN", TVideoSystem::NTSC, kRate48000)},
    };
    // Without HasVbi no field gets a VBI record. The reader must then report HasVbi false, not a
    // record with no code.
    cases[5].Made.Meta.HasVbi = false;
    // This only changes the JSON, which then holds isSourcePal instead of system. Both forms must
    // still read back as PAL.
    cases[6].Made.OldestJson = true;
    // Fields 3 and 4 are written without a count, as NULL in the database or with no audioSamples
    // key in the JSON. Reading must keep them empty and not fill in the system's share.
    cases[7].Made.Meta.Fields[3].AudioFrames.reset();
    cases[7].Made.Meta.Fields[4].AudioFrames.reset();
    // The fields are bits, signed, little-endian and rate, matching the order in the PcmParameters
    // cases below. No samples are decoded here, so an encoding the decoder lacks is only stored
    // and compared.
    cases[8].Made.Meta.Pcm = {24, false, false, 48000.0};
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        // A distinct name per case keeps each write on a fresh path, which WriteCaptureDb
        // requires.
        const std::string db = WriteBoth("case" + std::to_string(i), cases[i].Made);
        const std::string json = Path("case" + std::to_string(i) + ".tbc.json");
        for (const std::string &path : {db, json}) {
            SCOPED_TRACE(path);
            const TCaptureMetaResult read = ReadCaptureMeta(path);
            ASSERT_TRUE(read.Ok()) << read.Message;
            // The whole metadata is compared, including system, PCM parameters, VBI flag and every
            // field. So either form dropping or changing any value fails here.
            EXPECT_EQ(read.Meta, cases[i].Made.Meta);
        }
    }
}

TEST_F(CaptureMetaTest, TheFormIsToldByContentNotByName)
{
    // The database is written under the .json name and the JSON under the .db name.
    // ReadCaptureMeta must choose the reader from the bytes.
    const TMadeCapture made = Capture("NNNFFF", TVideoSystem::NTSC, kRate44100);
    ASSERT_TRUE(WriteCaptureDb(Path("swapped.tbc.json"), made));
    ASSERT_TRUE(WriteCaptureJson(Path("swapped.tbc.db"), made));
    for (const char *name : {"swapped.tbc.json", "swapped.tbc.db"}) {
        const TCaptureMetaResult read = ReadCaptureMeta(Path(name));
        ASSERT_TRUE(read.Ok()) << read.Message;
        EXPECT_EQ(read.Meta, made.Meta);
    }
}

// All the stray rows use capture_id 99, while the capture table still names only the made capture.
// A reader that ignored the key would see field 10 with 5000 frames, a second field 0, an extra
// VBI row and other PCM parameters, and the comparison would fail.
TEST_F(CaptureMetaTest, RowsOfAnotherCaptureAreNotRead)
{
    const TMadeCapture made = Capture("NNNNNFFFFF", TVideoSystem::NTSC, kRate44100);
    const std::string db = WriteBoth("keyed", made);
    // The capture table still holds one capture; stray rows under another key.
    ASSERT_TRUE(ExecSql(db,
                        "INSERT INTO field_record (capture_id, field_id, audio_samples) "
                        "VALUES (99, 10, 5000), (99, 0, 1);"
                        "INSERT INTO vbi VALUES (99, 3, 9289728, 0, 0);"
                        "INSERT INTO pcm_audio_parameters VALUES (99, 8, 0, 0, 8000.0)"));
    const TCaptureMetaResult read = ReadCaptureMeta(db);
    ASSERT_TRUE(read.Ok()) << read.Message;
    EXPECT_EQ(read.Meta, made.Meta);
}

// A WAL-mode database whose writer closed it is read without a -shm or
// -wal appearing beside it (a read-only reader could not remove them), also
// under a name SQLite would take for part of a URI.
TEST_F(CaptureMetaTest, ReadingLeavesTheFolderAsItWas)
{
    // The second name holds a space, '?', '#' and '%'. These would be split or unescaped if the
    // path were handed to SQLite as a URI.
    const TMadeCapture made = Capture("NNNNNNFFFFFF", TVideoSystem::PAL, kRate48000);
    for (const std::string name : {"wal.tbc.db", "a b?c#d%41e.tbc.db"}) {
        SCOPED_TRACE(name);
        const std::string db = Path(name);
        ASSERT_TRUE(WriteCaptureDb(db, made));
        // Switching to WAL records the mode in the file itself, so any later open uses WAL. The
        // check below sees whether reading creates the side files.
        ASSERT_TRUE(ExecSql(db, "PRAGMA journal_mode = WAL"));
        const Bytes before = Read(db);
        const TCaptureMetaResult read = ReadCaptureMeta(db);
        ASSERT_TRUE(read.Ok()) << read.Message;
        EXPECT_EQ(read.Meta, made.Meta);
        // The main file must come back byte for byte, so reading may neither checkpoint nor
        // rewrite the header.
        EXPECT_EQ(Read(db), before);
        EXPECT_FALSE(std::filesystem::exists(db + "-wal"));
        EXPECT_FALSE(std::filesystem::exists(db + "-shm"));
        std::filesystem::remove(db);
    }
}

// A writer still at work: what it committed is in the WAL, and is read.
TEST_F(CaptureMetaTest, TheWalOfAWriterAtWorkIsRead)
{
    // The writer stays open below, holding its WAL, while the capture is read.
    TMadeCapture made = Capture("NNNNNNFFFFFF", TVideoSystem::NTSC, kRate44100);
    const std::string db = Path("open.tbc.db");
    ASSERT_TRUE(WriteCaptureDb(db, made));
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    // The unique_ptr closes the writer only when the test ends. That is after ReadCaptureMeta, so
    // the WAL is still live during the read.
    const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> writer(raw, sqlite3_close);
    // wal_autocheckpoint = 0 keeps the committed update in the -wal file instead of copying it
    // into the main database. A reader that looked at the main file alone would then still see
    // field 0's old count.
    ASSERT_EQ(sqlite3_exec(raw,
                           "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                           "UPDATE field_record SET audio_samples = 700 WHERE field_id = 0",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(std::filesystem::exists(db + "-wal"));
    // The committed change is what the reader must return.
    made.Meta.Fields[0].AudioFrames = 700;
    const TCaptureMetaResult read = ReadCaptureMeta(db);
    ASSERT_TRUE(read.Ok()) << read.Message;
    EXPECT_EQ(read.Meta, made.Meta);
}

// Fields without audio frames get the system's share at the rate: exactly
// 735 a field at the NTSC-locked rate, 735.735 on average NTSC at 44100 Hz,
// whole shares PAL; the recorded ones count as recorded.
TEST(FieldStartFrames, FieldsWithoutAudioFramesGetTheSystemsShare)
{
    // Total is the end frame of 2000 fields without counts, and the shares bound each field's
    // length. At NTSC 44100 a field averages 44100 × 1001 / 60000 = 735.735 frames, so the total
    // is 2000 × 735.735 = 1471470. PAL-M at 48000 gives 800.8 a field and 1601600. PAL at 44100
    // gives exactly 882 and 1764000.
    struct TCase
    {
        TVideoSystem System;
        double RateHz;
        uint64_t Total; // of 2000 fields without counts
        uint32_t LowestShare, HighestShare;
    } const cases[] = {
            {TVideoSystem::NTSC, 44100000.0 / 1001.0, 1470000, 735, 735},
            {TVideoSystem::NTSC, 44100.0, 1471470, 735, 736},
            {TVideoSystem::PAL_M, 48000.0, 1601600, 800, 801},
            {TVideoSystem::PAL, 44100.0, 1764000, 882, 882},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(VideoSystemName(c.System)) + " at " + std::to_string(c.RateHz));
        TCaptureMeta meta;
        meta.System = c.System;
        meta.Pcm.SampleRateHz = c.RateHz;
        // Fields default to no AudioFrames, so every one gets the system's share.
        meta.Fields.resize(2000);
        const std::vector<uint64_t> starts = FieldStartFrames(meta);
        // The starts hold one entry per field plus the end of the last field, so 2000 fields give
        // 2001 values.
        ASSERT_EQ(starts.size(), 2001u);
        EXPECT_EQ(starts.front(), 0u);
        EXPECT_EQ(starts.back(), c.Total);
        for (size_t i = 1; i < starts.size(); ++i) {
            EXPECT_GE(starts[i] - starts[i - 1], c.LowestShare) << i;
            EXPECT_LE(starts[i] - starts[i - 1], c.HighestShare) << i;
        }
        // Field 0 is given 1 frame and field 1 is given 0. A recorded count is used as it stands,
        // even a zero. Field 2, the first without a count after them, gets the same share the
        // first field got when none were recorded.
        meta.Fields[0].AudioFrames = 1;
        meta.Fields[1].AudioFrames = 0;
        const std::vector<uint64_t> mixed = FieldStartFrames(meta);
        EXPECT_EQ(mixed[1], 1u);
        EXPECT_EQ(mixed[2], 1u);
        EXPECT_EQ(mixed[3] - mixed[2], starts[1]);
    }
}

TEST(CheckPcmLength, MoreThanAFieldApartIsAnotherCapture)
{
    TCaptureMeta meta;
    meta.System = TVideoSystem::PAL;
    meta.Pcm.SampleRateHz = 44100.0;
    // 100 PAL fields of 882 frames make 88200 frames in all. At 44100 Hz that is two seconds.
    meta.Fields.assign(100, TCaptureField {882, std::nullopt});
    const uint64_t frames = 88200;
    struct TCase
    {
        uint64_t PcmFrames;
        TPcmLengthMatch Match;
    } const cases[] = {
            {frames, TPcmLengthMatch::Exact},
            {frames - 1, TPcmLengthMatch::WithinAField},
            {frames + 882, TPcmLengthMatch::WithinAField},
            {frames - 882, TPcmLengthMatch::WithinAField},
            {frames + 883, TPcmLengthMatch::OtherCapture},
            {frames - 883, TPcmLengthMatch::OtherCapture},
            {0, TPcmLengthMatch::OtherCapture},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.PcmFrames);
        const TPcmLengthCheck check = CheckPcmLength(meta, c.PcmFrames);
        EXPECT_EQ(check.Match, c.Match);
        EXPECT_EQ(check.MetaFrames, frames);
        EXPECT_EQ(check.PcmFrames, c.PcmFrames);
    }
    // An exact match gives no text. The other matches start with their own message constant, then
    // name both files and both counts.
    EXPECT_EQ(PcmLengthText(CheckPcmLength(meta, frames), "a.tbc.db", "a.pcm"), "");
    EXPECT_EQ(PcmLengthText(CheckPcmLength(meta, 4000), "b.tbc.db", "a.pcm"),
              std::string(SCaptureMetaOtherCapture)
                      + "b.tbc.db counts 88200 frames, a.pcm holds 4000");
    EXPECT_EQ(PcmLengthText(CheckPcmLength(meta, frames + 5), "a.tbc.json", "a.pcm"),
              std::string(SCaptureMetaLengthNear)
                      + "a.tbc.json counts 88200 frames, a.pcm holds 88205");
}

TEST(PcmParameters, EncodingWholeRateAndText)
{
    struct TCase
    {
        // The TPcmAudioParameters fields are bits, signed, little-endian and rate in Hz.
        TPcmAudioParameters Pcm;
        std::optional<TSampleEncoding> Encoding;
        uint32_t WholeHz;
        const char *Text;
    } const cases[] = {
            {{16, true, true, 44100.0},
             TSampleEncoding::S16,
             44100,
             "16-bit signed little-endian, 44100 Hz"},
            {{16, true, true, 44100000.0 / 1001.0},
             TSampleEncoding::S16,
             44056,
             "16-bit signed little-endian, 44055.944 Hz (44056 Hz in the output's head)"},
            {{24, true, true, 48000.0},
             TSampleEncoding::S24,
             48000,
             "24-bit signed little-endian, 48000 Hz"},
            {{32, true, true, 96000.0},
             TSampleEncoding::S32,
             96000,
             "32-bit signed little-endian, 96000 Hz"},
            {{16, true, false, 44100.0}, std::nullopt, 44100, "16-bit signed big-endian, 44100 Hz"},
            {{8, false, true, 22050.0},
             std::nullopt,
             22050,
             "8-bit unsigned little-endian, 22050 Hz"},
            {{20, true, true, 48000.4},
             std::nullopt,
             48000,
             "20-bit signed little-endian, 48000.400 Hz (48000 Hz in the output's head)"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(SampleEncodingOf(c.Pcm), c.Encoding);
        // The whole rate is the nearest integer: 44055.944 becomes 44056 and 48000.4 becomes
        // 48000. When the rate is not whole, the text shows three decimals and adds the whole rate
        // written to the output's head.
        EXPECT_EQ(WholeRateHz(c.Pcm.SampleRateHz), c.WholeHz);
        EXPECT_EQ(PcmParametersText(c.Pcm), c.Text);
    }
}

// Damage to order, one case per way a file can be wrong: the error it gives,
// and what its message names (the file, what was found).
TEST_F(CaptureMetaTest, DamagedDatabasesGiveTheErrorThatSaysWhy)
{
    // Each case runs Sql on a fresh copy of the made database. It then checks the error kind and a
    // part of the message that names what was found.
    struct TCase
    {
        const char *Sql;
        TCaptureMetaError Error;
        const char *Found;
    } const cases[] = {
            {"DROP TABLE field_record", TCaptureMetaError::Incomplete, "no table field_record"},
            {"DROP TABLE capture", TCaptureMetaError::Incomplete, "no table capture"},
            {"ALTER TABLE field_record DROP COLUMN audio_samples", TCaptureMetaError::Incomplete,
             "no such column: audio_samples"},
            {"DELETE FROM pcm_audio_parameters", TCaptureMetaError::Incomplete,
             "pcm_audio_parameters is empty"},
            {"DELETE FROM field_record", TCaptureMetaError::Incomplete, "field_record is empty"},
            {"UPDATE pcm_audio_parameters SET sample_rate = NULL", TCaptureMetaError::Incomplete,
             "sample_rate is not given"},
            {"PRAGMA ignore_check_constraints = ON; UPDATE capture SET system = 'SECAM'",
             TCaptureMetaError::BadValue, "capture.system is \"SECAM\""},
            {"UPDATE pcm_audio_parameters SET sample_rate = 0", TCaptureMetaError::BadValue,
             "sample rate of 0 Hz"},
            {"UPDATE pcm_audio_parameters SET bits = 99", TCaptureMetaError::BadValue,
             "99 bits a sample"},
            {"UPDATE pcm_audio_parameters SET sample_rate = 'fast'", TCaptureMetaError::BadValue,
             "sample_rate is not a number"},
            {"UPDATE field_record SET audio_samples = -5 WHERE field_id = 3",
             TCaptureMetaError::BadValue, "field_id 3: audio_samples is -5"},
            {"UPDATE field_record SET audio_samples = 44101 WHERE field_id = 3",
             TCaptureMetaError::BadValue, "field_id 3: audio_samples is 44101"},
            {"UPDATE field_record SET audio_samples = 735.5 WHERE field_id = 4",
             TCaptureMetaError::BadValue, "field_id 4: audio_samples is not a whole number"},
            {"UPDATE vbi SET vbi0 = 16777216 WHERE field_id = 2", TCaptureMetaError::BadValue,
             "field_id 2: vbi0 is 16777216"},
            {"DELETE FROM field_record WHERE field_id = 5", TCaptureMetaError::Inconsistent,
             "field_id 5 is missing"},
            {"INSERT INTO vbi VALUES (7, 40, 9289728, 0, 0)", TCaptureMetaError::Inconsistent,
             "table vbi holds field_id 40, which field_record lacks"},
            {"INSERT INTO capture (capture_id, system, decoder) VALUES (8, 'PAL', 'ld-decode')",
             TCaptureMetaError::Inconsistent, "more than one capture"},
    };
    const TMadeCapture made
            = Capture(std::string(20, 'N') + std::string(20, 'F'), TVideoSystem::NTSC, kRate44100);
    // A new file per case, because WriteCaptureDb needs a path that does not exist yet.
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Sql);
        const std::string db = Path("damaged" + std::to_string(n++) + ".tbc.db");
        ASSERT_TRUE(WriteCaptureDb(db, made));
        ASSERT_TRUE(ExecSql(db, c.Sql));
        const TCaptureMetaResult read = ReadCaptureMeta(db);
        EXPECT_EQ(read.Error, c.Error);
        EXPECT_NE(read.Message.find(db), std::string::npos) << read.Message;
        EXPECT_NE(read.Message.find(c.Found), std::string::npos) << read.Message;
        // On any error the metadata comes back with no fields, so a caller cannot go on with part
        // of a capture.
        EXPECT_TRUE(read.Meta.Fields.empty());
    }
}

TEST_F(CaptureMetaTest, CutOrOverwrittenDatabasesAreDamaged)
{
    // 4000 fields make the file larger than 16384 bytes, as asserted below. Cutting it in half
    // then drops whole pages rather than a few bytes.
    const TMadeCapture made = Capture(std::string(4000, 'N'), TVideoSystem::NTSC, kRate44100, 1);
    const std::string db = Path("whole.tbc.db");
    ASSERT_TRUE(WriteCaptureDb(db, made));
    const Bytes whole = Read(db);
    ASSERT_GT(whole.size(), 16384u);

    Bytes cut(whole.begin(), whole.begin() + whole.size() / 2);
    Bytes scrambled = whole;
    // Starting at byte 4096 leaves SQLite's default first page as written, so the file still opens
    // as SQLite. Every seventh byte after that is flipped, which damages the later pages.
    for (size_t i = 4096; i < scrambled.size(); i += 7)
        scrambled[i] ^= 0x5A;
    // The first 100 bytes are SQLite's file header with no pages after it.
    Bytes headOnly(whole.begin(), whole.begin() + 100);
    for (const auto &[name, bytes] :
         {std::pair {"cut.tbc.db", cut}, std::pair {"scrambled.tbc.db", scrambled},
          std::pair {"head.tbc.db", headOnly}}) {
        SCOPED_TRACE(name);
        const TCaptureMetaResult read = ReadCaptureDb(Write(name, bytes));
        EXPECT_EQ(read.Error, TCaptureMetaError::Damaged) << read.Message;
        // The message must begin with the damaged-file text; rfind at 0 tests the prefix.
        EXPECT_EQ(read.Message.rfind(SCaptureMetaDamaged, 0), 0u) << read.Message;
    }
    // Never modified, not even by reading it.
    EXPECT_EQ(Read(db), whole);
    // The whole file is read once after the damaged copies, and its bytes must not change.
    EXPECT_TRUE(ReadCaptureMeta(db).Ok());
    EXPECT_EQ(Read(db), whole);
}

// Replaces the first match only. A missing From fails the test but returns Text unchanged, so that
// case would go on to test the good JSON.
std::string Replaced(std::string Text, const std::string &From, const std::string &To)
{
    const size_t at = Text.find(From);
    EXPECT_NE(at, std::string::npos) << From;
    if (at != std::string::npos)
        Text.replace(at, From.size(), To);
    return Text;
}

TEST_F(CaptureMetaTest, DamagedJsonGivesTheErrorThatSaysWhy)
{
    TMadeCapture made = Capture("NNNNNFFFFF", TVideoSystem::NTSC, kRate44100);
    // Each case below is built from this good text of ten NTSC fields at 44100 Hz. Field seqNo 1
    // has 735 frames and seqNo 2 has 736, so the first "audioSamples":736 is field 2.
    const std::string good = CaptureJsonText(made);
    struct TCase
    {
        const char *Name;
        std::string Text;
        TCaptureMetaError Error;
        const char *Found;
    } const cases[] = {
            {"empty", "", TCaptureMetaError::Damaged, "an empty file"},
            {"cut short", good.substr(0, good.size() * 2 / 3), TCaptureMetaError::Damaged,
             "neither SQLite nor valid JSON"},
            {"a stray comma", Replaced(good, "\"seqNo\":4", "\"seqNo\":4,"),
             TCaptureMetaError::Damaged, "neither SQLite nor valid JSON"},
            {"a list", "[1, 2]", TCaptureMetaError::Damaged, "not an object"},
            {"no audio parameters", Replaced(good, "\"pcmAudioParameters\"", "\"pcmAudio\""),
             TCaptureMetaError::Incomplete, "no pcmAudioParameters"},
            {"no fields", Replaced(good, "\"fields\"", "\"field\""), TCaptureMetaError::Incomplete,
             "no fields"},
            {"no system", Replaced(good, "\"system\"", "\"standard\""),
             TCaptureMetaError::Incomplete, "neither system nor isSourcePal"},
            {"no bits", Replaced(good, "\"bits\"", "\"bitz\""), TCaptureMetaError::Incomplete,
             "pcmAudioParameters.bits is not given"},
            {"rate as a text", Replaced(good, "\"sampleRate\":44100", "\"sampleRate\":\"44100\""),
             TCaptureMetaError::BadValue, "sampleRate is not a number"},
            {"signedness as a number", Replaced(good, "\"isSigned\":true", "\"isSigned\":1"),
             TCaptureMetaError::BadValue, "isSigned is not true or false"},
            {"unknown system", Replaced(good, "\"NTSC\"", "\"SECAM\""), TCaptureMetaError::BadValue,
             "videoParameters.system is \"SECAM\""},
            {"negative rate", Replaced(good, "\"sampleRate\":44100", "\"sampleRate\":-44100"),
             TCaptureMetaError::BadValue, "sample rate of -44100 Hz"},
            {"negative audio samples",
             Replaced(good, "\"audioSamples\":736", "\"audioSamples\":-5"),
             TCaptureMetaError::BadValue, "field seqNo 2: audioSamples is -5"},
            {"more than a second of audio samples",
             Replaced(good, "\"audioSamples\":736", "\"audioSamples\":44101"),
             TCaptureMetaError::BadValue, "field seqNo 2: audioSamples is 44101"},
            {"fractional audio samples",
             Replaced(good, "\"audioSamples\":736", "\"audioSamples\":736.5"),
             TCaptureMetaError::BadValue, "field seqNo 2: audioSamples is not a whole number"},
            {"a field that is no object",
             Replaced(good, "\n{\"audioSamples\":735,", "\n[0],{\"audioSamples\":735,"),
             TCaptureMetaError::BadValue, "field seqNo 1 is not an object"},
            {"two lines of VBI", Replaced(good, std::to_string(kCxOffCode) + ",", ""),
             TCaptureMetaError::BadValue, "vbi.vbiData is not a list of the three lines' codes"},
            {"a 25-bit code",
             Replaced(good, std::to_string(kCxOnCode), std::to_string(kCxOnCode | 0x1000000)),
             TCaptureMetaError::BadValue, "field seqNo 1: the line-16 code is 26068387"},
            {"more after the end", good + "}", TCaptureMetaError::Damaged,
             "more after the end of the JSON object"},
            {"fields twice",
             Replaced(good, "\"pcmAudioParameters\"", "\"fields\":[],\"pcmAudioParameters\""),
             TCaptureMetaError::Inconsistent, "fields is given twice"},
            {"fields out of order", Replaced(good, "\"seqNo\":4", "\"seqNo\":5"),
             TCaptureMetaError::Inconsistent, "the field in place 4 has seqNo 5"},
            {"an empty list of fields",
             "{\"pcmAudioParameters\":{\"bits\":16,\"isSigned\":true,"
             "\"isLittleEndian\":true,\"sampleRate\":44100},"
             "\"videoParameters\":{\"system\":\"PAL\"},\"fields\":[]}",
             TCaptureMetaError::Incomplete, "the list of fields is empty"},
    };
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Path("damaged" + std::to_string(n++) + ".tbc.json");
        {
            // The temporary stream is closed at the end of this block, so the text is on disk
            // before it is read.
            std::ofstream(path, std::ios::binary) << c.Text;
        }
        const TCaptureMetaResult read = ReadCaptureMeta(path);
        EXPECT_EQ(read.Error, c.Error);
        EXPECT_NE(read.Message.find(path), std::string::npos) << read.Message;
        EXPECT_NE(read.Message.find(c.Found), std::string::npos) << read.Message;
        EXPECT_TRUE(read.Meta.Fields.empty());
    }
}

TEST_F(CaptureMetaTest, WhatIsNoReadableFileCannotBeOpened)
{
    const std::string fifo = Path("fifo.tbc.json");
    // A FIFO that exists. Each reader must refuse it by its kind, like the folder below.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(Path("folder.tbc.db"));
    struct TCase
    {
        std::string Path;
        const char *Found;
    } const cases[] = {
            {Path("missing.tbc.db"), "No such file or directory"},
            {Path("folder.tbc.db"), "it is a folder"},
            {fifo, "it is a FIFO"},
    };
    // All three readers must turn down each path the same way: with CannotOpen, and a message that
    // starts with the open-failure text and the path and then names the cause.
    for (const TCase &c : cases)
        for (auto read : {ReadCaptureMeta, ReadCaptureDb, ReadCaptureJson}) {
            SCOPED_TRACE(c.Path);
            const TCaptureMetaResult result = read(c.Path);
            EXPECT_EQ(result.Error, TCaptureMetaError::CannotOpen);
            EXPECT_EQ(result.Message.rfind(std::string(SCannotOpen) + c.Path, 0), 0u)
                    << result.Message;
            EXPECT_NE(result.Message.find(c.Found), std::string::npos) << result.Message;
            // Advice for sample inputs does not fit metadata.
            EXPECT_EQ(result.Message.find("--raw"), std::string::npos) << result.Message;
        }
}

} // namespace
