// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureMaker.h"

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace testkit {

namespace {

// Deleter that lets a unique_ptr own the connection. Because the owner is declared right after the
// open call, a handle that sqlite3_open_v2 hands back even on failure is still closed on every
// return path.
struct TCloseDb
{
    void operator()(sqlite3 *Db) const { sqlite3_close(Db); }
};
// Deleter for prepared statements. In WriteCaptureDb the statement owners are declared after the
// connection's owner, so they are destroyed first and each statement is finalized before the
// connection closes.
struct TFinalize
{
    void operator()(sqlite3_stmt *Statement) const { sqlite3_finalize(Statement); }
};

// The schema of the tool chain's current releases, with the columns this
// reader does not use left in, as real files have them; written without
// waiting for the disk (test files).
constexpr char kSchema[] = R"(
PRAGMA user_version = 1;
PRAGMA synchronous = OFF;
CREATE TABLE capture (
    capture_id INTEGER PRIMARY KEY,
    system TEXT NOT NULL CHECK (system IN ('NTSC','PAL','PAL_M')),
    decoder TEXT NOT NULL CHECK (decoder IN ('ld-decode','vhs-decode')),
    git_branch TEXT,
    git_commit TEXT,
    video_sample_rate REAL,
    active_video_start INTEGER,
    active_video_end INTEGER,
    field_width INTEGER,
    field_height INTEGER,
    number_of_sequential_fields INTEGER,
    colour_burst_start INTEGER,
    colour_burst_end INTEGER,
    is_mapped INTEGER CHECK (is_mapped IN (0,1)),
    is_subcarrier_locked INTEGER CHECK (is_subcarrier_locked IN (0,1)),
    is_widescreen INTEGER CHECK (is_widescreen IN (0,1)),
    white_16b_ire INTEGER,
    black_16b_ire INTEGER,
    capture_notes TEXT);
CREATE TABLE pcm_audio_parameters (
    capture_id INTEGER PRIMARY KEY REFERENCES capture(capture_id) ON DELETE CASCADE,
    bits INTEGER,
    is_signed INTEGER CHECK (is_signed IN (0,1)),
    is_little_endian INTEGER CHECK (is_little_endian IN (0,1)),
    sample_rate REAL);
CREATE TABLE field_record (
    capture_id INTEGER NOT NULL REFERENCES capture(capture_id) ON DELETE CASCADE,
    field_id INTEGER NOT NULL,
    audio_samples INTEGER,
    decode_faults INTEGER,
    disk_loc REAL,
    efm_t_values INTEGER,
    field_phase_id INTEGER,
    file_loc INTEGER,
    is_first_field INTEGER CHECK (is_first_field IN (0,1)),
    median_burst_ire REAL,
    pad INTEGER CHECK (pad IN (0,1)),
    sync_conf INTEGER,
    PRIMARY KEY (capture_id, field_id));
CREATE TABLE vbi (
    capture_id INTEGER NOT NULL,
    field_id INTEGER NOT NULL,
    vbi0 INTEGER,
    vbi1 INTEGER,
    vbi2 INTEGER,
    PRIMARY KEY (capture_id, field_id),
    FOREIGN KEY (capture_id, field_id) REFERENCES field_record(capture_id, field_id)
        ON DELETE CASCADE);
)";

// The capture's row key: not 0, so that a reader keying by it is seen to.
constexpr int kCaptureId = 7;

// Frames a field of line 17 and 18 codes: a frame number and a chapter.
uint32_t Line17Code(size_t Field)
{
    // Both fields of a frame share one code, whose low part counts frames and wraps after 0x10000
    // of them: fields 4 and 5 give 0xF00002, and field 131072 gives 0xF00000 again.
    return 0xF00000u + uint32_t(Field / 2 % 0x10000);
}

// SQLITE_DONE also counts as success, so the same check serves both sqlite3_exec and a step of an
// INSERT; on failure the connection's message goes to Error when one is given.
bool Fails(sqlite3 *Db, int Code, std::string *Error)
{
    if (Code == SQLITE_OK || Code == SQLITE_DONE)
        return false;
    if (Error)
        *Error = sqlite3_errmsg(Db);
    return true;
}

std::string Number(double Value)
{
    char text[40];
    // Seventeen significant digits let any double be read back unchanged, so a fractional sample
    // rate keeps every bit in both the database and the JSON.
    std::snprintf(text, sizeof text, "%.17g", Value);
    return text;
}

} // namespace

std::vector<TCaptureField> FieldsFromFlags(const std::string &Flags, TVideoSystem System,
                                           TRateFraction Rate, uint32_t Wobble)
{
    // Fields a second, as a fraction.
    const uint64_t fieldNum = System == TVideoSystem::PAL ? 50 : 60000;
    const uint64_t fieldDen = System == TVideoSystem::PAL ? 1 : 1001;
    // Cumulative audio frame at which a field starts, rounded down; taking differences of these
    // keeps the sum over n fields exactly start(n). At 44100/1 Hz for NTSC, start(1) = 44144100 /
    // 60000 = 735 and start(2) = 1471, so the first two fields get 735 and 736 frames.
    const auto start
            = [&](uint64_t Field) { return Field * Rate.Num * fieldDen / (Rate.Den * fieldNum); };
    std::vector<TCaptureField> fields(Flags.size());
    for (size_t i = 0; i < Flags.size(); ++i) {
        // Even fields gain Wobble and the odd field after each loses it again; an even last field
        // with no partner keeps its plain share.
        int64_t frames = int64_t(start(i + 1) - start(i));
        // Only in pairs, so that the total stays the exact share.
        if (Wobble > 0 && (i % 2 == 1 || i + 1 < Flags.size()))
            frames += i % 2 == 0 ? int64_t(Wobble) : -int64_t(Wobble);
        fields[i].AudioFrames = uint32_t(frames);
        switch (Flags[i]) {
        case 'N':
            fields[i].Line16Code = kCxOnCode;
            break;
        case 'F':
            fields[i].Line16Code = kCxOffCode;
            break;
        case 'o':
            fields[i].Line16Code = kOtherCode;
            break;
        // Any other flag leaves Line16Code empty, which becomes a NULL column in the database and
        // -1 in the JSON.
        default:
            break;
        }
    }
    return fields;
}

bool WriteCaptureDb(const std::string &Path, const TMadeCapture &Capture, std::string *Error)
{
    sqlite3 *raw = nullptr;
    // READWRITE with CREATE makes the file if it is missing; on a file that already holds the
    // tables, the plain CREATE TABLE statements in kSchema fail, so each call needs a fresh path.
    const int opened = sqlite3_open_v2(Path.c_str(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const std::unique_ptr<sqlite3, TCloseDb> db(raw);
    if (Fails(db.get(), opened, Error))
        return false;
    const TCaptureMeta &meta = Capture.Meta;
    const std::string pageSize = "PRAGMA page_size = " + std::to_string(Capture.PageBytes);
    // The page size is set before the schema because SQLite fixes it once the first table is
    // written; a PageBytes of 0 keeps the library's default. BEGIN then puts every row that
    // follows into one transaction.
    if ((Capture.PageBytes > 0
         && Fails(db.get(), sqlite3_exec(db.get(), pageSize.c_str(), nullptr, nullptr, nullptr),
                  Error))
        || Fails(db.get(), sqlite3_exec(db.get(), kSchema, nullptr, nullptr, nullptr), Error)
        || Fails(db.get(), sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), Error))
        return false;
    // The system name must be one the CHECK accepts (NTSC, PAL or PAL_M), or this insert fails;
    // the decoder and the 40 MHz video rate are fixed.
    const std::string capture = "INSERT INTO capture (capture_id, system, decoder, "
                                "number_of_sequential_fields, video_sample_rate) VALUES ("
            + std::to_string(kCaptureId) + ", '" + VideoSystemName(meta.System) + "', 'ld-decode', "
            + std::to_string(meta.Fields.size()) + ", 40000000.0)";
    const TPcmAudioParameters &pcm = meta.Pcm;
    // No column list is given, so the values go in the table's column order; the signedness and
    // byte-order booleans become 0 or 1 to pass the CHECKs.
    const std::string params = "INSERT INTO pcm_audio_parameters VALUES ("
            + std::to_string(kCaptureId) + ", " + std::to_string(pcm.Bits) + ", "
            + std::to_string(int(pcm.IsSigned)) + ", " + std::to_string(int(pcm.IsLittleEndian))
            + ", " + Number(pcm.SampleRateHz) + ")";
    if (Fails(db.get(), sqlite3_exec(db.get(), capture.c_str(), nullptr, nullptr, nullptr), Error)
        || Fails(db.get(), sqlite3_exec(db.get(), params.c_str(), nullptr, nullptr, nullptr),
                 Error))
        return false;

    sqlite3_stmt *fieldRaw = nullptr;
    sqlite3_stmt *vbiRaw = nullptr;
    sqlite3_prepare_v2(db.get(),
                       "INSERT INTO field_record (capture_id, field_id, audio_samples, "
                       "is_first_field, sync_conf, median_burst_ire, field_phase_id, "
                       "decode_faults, disk_loc, file_loc, efm_t_values, pad) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &fieldRaw, nullptr);
    const std::unique_ptr<sqlite3_stmt, TFinalize> field(fieldRaw);
    sqlite3_prepare_v2(db.get(), "INSERT INTO vbi VALUES (?, ?, ?, ?, ?)", -1, &vbiRaw, nullptr);
    const std::unique_ptr<sqlite3_stmt, TFinalize> vbi(vbiRaw);
    // The results of the prepare calls are not kept, so a null statement is the only sign of
    // failure; passing SQLITE_ERROR to Fails still copies the connection's message.
    if (!field || !vbi) {
        Fails(db.get(), SQLITE_ERROR, Error);
        return false;
    }
    for (size_t i = 0; i < meta.Fields.size(); ++i) {
        const TCaptureField &f = meta.Fields[i];
        // A reset lets the statement run again. Bound values survive a reset, so every column is
        // bound again on each pass, with NULL where there is no value.
        sqlite3_reset(field.get());
        sqlite3_bind_int(field.get(), 1, kCaptureId);
        sqlite3_bind_int64(field.get(), 2, int64_t(i));
        if (f.AudioFrames)
            sqlite3_bind_int64(field.get(), 3, *f.AudioFrames);
        else
            sqlite3_bind_null(field.get(), 3);
        // Even field ids are first fields, matching isFirstField in the JSON.
        sqlite3_bind_int(field.get(), 4, i % 2 == 0);
        // Rich captures fill the remaining columns with the same made-up values the JSON writer
        // uses: field 5, for example, gets disk_loc 2.5, file_loc 2400000, efm_t_values 15 and
        // phase id 2.
        if (Capture.Rich) {
            sqlite3_bind_int(field.get(), 5, 100);
            sqlite3_bind_double(field.get(), 6, 19.96);
            sqlite3_bind_int64(field.get(), 7, int64_t(i % 4 + 1));
            sqlite3_bind_int(field.get(), 8, 0);
            sqlite3_bind_double(field.get(), 9, double(i / 2) + 0.5);
            sqlite3_bind_int64(field.get(), 10, int64_t(i) * 480000);
            sqlite3_bind_int64(field.get(), 11, int64_t(i * 3 % 9000));
            sqlite3_bind_int(field.get(), 12, 0);
        } else {
            for (int column = 5; column <= 12; ++column)
                sqlite3_bind_null(field.get(), column);
        }
        if (Fails(db.get(), sqlite3_step(field.get()), Error))
            return false;
        // Without VBI the vbi table stays empty, but the field row above is already written.
        if (!meta.HasVbi)
            continue;
        sqlite3_reset(vbi.get());
        sqlite3_bind_int(vbi.get(), 1, kCaptureId);
        sqlite3_bind_int64(vbi.get(), 2, int64_t(i));
        if (f.Line16Code)
            sqlite3_bind_int64(vbi.get(), 3, *f.Line16Code);
        else
            sqlite3_bind_null(vbi.get(), 3);
        sqlite3_bind_int64(vbi.get(), 4, Line17Code(i));
        sqlite3_bind_int64(vbi.get(), 5, Line17Code(i));
        if (Fails(db.get(), sqlite3_step(vbi.get()), Error))
            return false;
    }
    // Only the commit makes the rows lasting; after any earlier return the transaction is left
    // open, and closing the connection rolls it back.
    return !Fails(db.get(), sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), Error);
}

// Builds the JSON form of the same capture that WriteCaptureDb stores, with the same per-field
// values, so either reader can be checked against one TMadeCapture; fields here carry a 1-based
// seqNo, where the database uses a 0-based field_id.
std::string CaptureJsonText(const TMadeCapture &Capture)
{
    // Keys in alphabetical order, as Qt writes them: the fields come first.
    const TCaptureMeta &meta = Capture.Meta;
    std::string text;
    text.reserve(meta.Fields.size() * (Capture.Rich ? 380 : 90) + 1024);
    text += "{\"fields\":[";
    for (size_t i = 0; i < meta.Fields.size(); ++i) {
        const TCaptureField &f = meta.Fields[i];
        // Every object after the first is preceded by a comma, and each starts on its own line.
        text += i ? ",\n{" : "\n{";
        if (f.AudioFrames)
            text += "\"audioSamples\":" + std::to_string(*f.AudioFrames) + ",";
        // Ends in a comma, as audioSamples does, because isFirstField always follows. dropOuts is
        // fixed apart from its first line number, which cycles from 10 to 259.
        if (Capture.Rich)
            text += "\"decodeFaults\":0,\"diskLoc\":" + std::to_string(i / 2) + ".5"
                    + ",\"dropOuts\":{\"endx\":[412,530],\"fieldLine\":["
                    + std::to_string(i % 250 + 10)
                    + ",201],\"startx\":[380,511]},\"efmTValues\":" + std::to_string(i * 3 % 9000)
                    + ",\"fieldPhaseID\":" + std::to_string(i % 4 + 1)
                    + ",\"fileLoc\":" + std::to_string(i * 480000) + ",";
        text += std::string("\"isFirstField\":") + (i % 2 == 0 ? "true" : "false");
        if (Capture.Rich)
            text += ",\"medianBurstIRE\":19.96,\"ntsc\":{\"isFmCodeDataValid\":false}";
        text += ",\"seqNo\":" + std::to_string(i + 1);
        if (Capture.Rich)
            text += ",\"syncConf\":100";
        if (meta.HasVbi)
            text += ",\"vbi\":{\"vbiData\":["
                    + (f.Line16Code ? std::to_string(*f.Line16Code) : std::string("-1")) + ","
                    + std::to_string(Line17Code(i)) + "," + std::to_string(Line17Code(i)) + "]}";
        if (Capture.Rich)
            text += ",\"vitsMetrics\":{\"bPSNR\":41.3,\"wSNR\":45.1}";
        text += "}";
    }
    text += "\n],\n\"pcmAudioParameters\":{\"bits\":" + std::to_string(meta.Pcm.Bits)
            + ",\"isLittleEndian\":" + (meta.Pcm.IsLittleEndian ? "true" : "false")
            + ",\"isSigned\":" + (meta.Pcm.IsSigned ? "true" : "false")
            + ",\"sampleRate\":" + Number(meta.Pcm.SampleRateHz) + "},\n";
    // Field height and width are written as fixed values whatever the system.
    text += "\"videoParameters\":{\"fieldHeight\":263,\"fieldWidth\":910,";
    // The oldest layout marks the system with an isSourcePal boolean, which sorts before
    // numberOfSequentialFields, in place of a system string after sampleRate; a PAL_M capture then
    // reads as not PAL.
    if (Capture.OldestJson)
        text += std::string("\"isSourcePal\":")
                + (meta.System == TVideoSystem::PAL ? "true" : "false") + ",";
    text += "\"numberOfSequentialFields\":" + std::to_string(meta.Fields.size())
            + ",\"sampleRate\":40000000";
    if (!Capture.OldestJson)
        text += std::string(",\"system\":\"") + VideoSystemName(meta.System) + "\"";
    text += "}}\n";
    return text;
}

bool WriteCaptureJson(const std::string &Path, const TMadeCapture &Capture)
{
    // Binary mode keeps the newlines as written, and trunc replaces any earlier file.
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out << CaptureJsonText(Capture);
    // A file that could not be opened leaves the stream failed, so the result is false, as it is
    // for a failed write.
    return bool(out.flush());
}

bool ExecSql(const std::string &Path, const std::string &Sql)
{
    sqlite3 *raw = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file fails instead of becoming an empty database, and
    // the && below then skips the SQL; the connection is closed either way.
    const int opened = sqlite3_open_v2(Path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, TCloseDb> db(raw);
    // synchronous is a per-connection setting that is not stored in the file, so it is set again
    // here; Sql may hold several statements, which sqlite3_exec runs in order until one fails.
    const std::string sql = "PRAGMA synchronous = OFF;" + Sql;
    return opened == SQLITE_OK
            && sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace testkit
