// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureDb.h"

#include "base/LockedFile.h"
#include "base/QuoteName.h"
#include "capture/MetaValues.h"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct TCloseDb
{
    void operator()(sqlite3 *Db) const { sqlite3_close(Db); }
};
struct TFinalize
{
    void operator()(sqlite3_stmt *Statement) const { sqlite3_finalize(Statement); }
};
using TDb = std::unique_ptr<sqlite3, TCloseDb>;
using TStatement = std::unique_ptr<sqlite3_stmt, TFinalize>;

// Path for a file: URI, every byte but letters, digits and "/._-~" as %HH.
std::string UriPath(const std::string &Path)
{
    // Hex digits for the %HH escape: the high nibble picks the first digit, the low nibble the
    // second. A space (0x20) becomes "%20" and '%' (0x25) becomes "%25", so "/a b/x%.db" turns
    // into "/a%20b/x%25.db".
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri;
    for (const char c : Path) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // std::strchr would match the terminating NUL of "/._-~" when c is '\0', so that byte is
        // excluded here and escaped as "%00" instead of being copied raw.
        if (std::isalnum(byte) || (c != '\0' && std::strchr("/._-~", c))) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 15];
        }
    }
    return uri;
}

// One read of one file: the open database and the first error met.
class TDbReader
{
public:
    // Only stores the path: nothing is opened before Read is called.
    explicit TDbReader(const std::string &Path)
        : Path(Path)
    { }

    // Opens the file, checks that the needed tables exist and reads them in order. On any failure
    // it returns the first error with Meta reset to empty, never a partly filled Meta.
    TCaptureMetaResult Read();

private:
    bool Open();
    // Keeps only the first error: once Result holds a failure, later calls leave it as it is. It
    // always returns false, so callers can write "return Fail(...)".
    bool Fail(TCaptureMetaError Error, const std::string &Detail);
    // SQLite's verdict on its last call: the file is no database or damaged,
    // a table or column is missing (Incomplete), or it could not be read.
    bool FailFromSqlite();
    // Returns null with the error recorded when SQLite refuses the query, so callers only test the
    // pointer and return.
    TStatement Prepare(const std::string &Sql);
    // One sqlite3_step: true with a row, false at the end or on an error
    // (Failed() then says which).
    bool Step(sqlite3_stmt *Statement);
    // Names of every table in sqlite_master. The set is empty when the query fails, and Failed()
    // then tells that apart from a file with no tables.
    std::set<std::string> Tables();
    bool HasColumn(const std::string &Table, const std::string &Column);
    // " WHERE capture_id = N" where Table keys its rows by capture.
    std::string OfCapture(const std::string &Table);

    // The order matters. ReadCapture sets CaptureId, which OfCapture uses in every later query,
    // and ReadPcmParameters fills the sample rate that ReadFields checks each field's
    // audio_samples against.
    bool ReadCapture();
    bool ReadPcmParameters();
    bool ReadFields();
    bool ReadVbi();

    bool Failed() const { return !Result.Ok(); }

    const std::string Path;
    TDb Db;
    // Empty when table capture has no capture_id column or its value is not an integer; OfCapture
    // then filters nothing.
    std::optional<int64_t> CaptureId;
    // Holds both the Meta being filled and the first error; Ok() on it is what Failed() tests.
    TCaptureMetaResult Result;
};

bool TDbReader::Fail(TCaptureMetaError Error, const std::string &Detail)
{
    if (!Failed())
        Result = MetaFailure(Error, Path, Detail);
    return false;
}

bool TDbReader::FailFromSqlite()
{
    // The low 8 bits of an extended result code are its primary code, so, for example,
    // SQLITE_IOERR_READ compares equal to SQLITE_IOERR here.
    const int code = sqlite3_extended_errcode(Db.get()) & 0xFF;
    const std::string message = sqlite3_errmsg(Db.get());
    // These codes mean the bytes themselves are wrong, not the access to them, so they are
    // reported as damage.
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_FORMAT
        || code == SQLITE_RANGE || code == SQLITE_MISMATCH)
        return Fail(TCaptureMetaError::Damaged, message);
    // Preparing a query on a table or column that does not exist yields SQLITE_ERROR, which is why
    // it counts as Incomplete.
    if (code == SQLITE_ERROR)
        return Fail(TCaptureMetaError::Incomplete, message);
    // All remaining codes, such as I/O, permission or busy errors, are reported as a file that
    // could not be opened.
    return Fail(TCaptureMetaError::CannotOpen, message);
}

TStatement TDbReader::Prepare(const std::string &Sql)
{
    sqlite3_stmt *statement = nullptr;
    // On failure SQLite leaves the statement null or partly built; finalizing it either way is
    // harmless, and the TStatement is never built from it.
    if (sqlite3_prepare_v2(Db.get(), Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        FailFromSqlite();
        return nullptr;
    }
    return TStatement(statement);
}

bool TDbReader::Step(sqlite3_stmt *Statement)
{
    const int code = sqlite3_step(Statement);
    if (code == SQLITE_ROW)
        return true;
    // SQLITE_DONE is the normal end of rows. Any other code is an error that is recorded here, so
    // a caller's loop ends the same way and checks Failed() afterwards.
    if (code != SQLITE_DONE)
        FailFromSqlite();
    return false;
}

bool TDbReader::Open()
{
    // A FIFO or device at the name must not stall SQLite's open.
    const int fd = OpenLockedRegularFile(Path, O_RDONLY, TLockMode::Shared);
    // Nothing can have failed before Open, so Result is set directly from errno instead of through
    // Fail.
    if (fd < 0) {
        Result = MetaOpenFailure(Path, errno);
        return false;
    }
    ::close(fd);
    // A database whose last writer closed it has no journal beside it: opened
    // as immutable, SQLite neither locks it nor creates a -shm and -wal
    // beside a WAL-mode file (a read-only connection could not remove them
    // again). Where a journal is left (the writer is still at work or died),
    // SQLite must see it: the WAL's transactions are part of the data, a
    // rollback journal makes the file unreadable until a writer rolls back.
    std::error_code error;
    // The error_code overloads do not throw: an exists() that cannot check returns false, and the
    // file is then opened as if it had no journal.
    const bool journal = std::filesystem::exists(Path + "-wal", error)
            || std::filesystem::exists(Path + "-journal", error);
    // The URI form is used only for the immutable case. For a plain path SQLITE_OPEN_URI is not
    // set, so a name starting with "file:" is not parsed as a URI.
    const std::string name = journal ? Path : "file:" + UriPath(Path) + "?immutable=1";
    sqlite3 *db = nullptr;
    const int code = sqlite3_open_v2(
            name.c_str(), &db, SQLITE_OPEN_READONLY | (journal ? 0 : SQLITE_OPEN_URI), nullptr);
    // The handle is taken over before the code is checked, because SQLite may return a handle
    // together with an error; TDb must still close it, and FailFromSqlite reads its message.
    Db.reset(db);
    if (code != SQLITE_OK) {
        // A null handle means SQLite could not even allocate a connection, so there is no errmsg
        // and the text comes from the code alone.
        if (!Db)
            return Fail(TCaptureMetaError::CannotOpen, sqlite3_errstr(code));
        return FailFromSqlite();
    }
    return true;
}

std::set<std::string> TDbReader::Tables()
{
    std::set<std::string> tables;
    TStatement list = Prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
    // A failed prepare leaves list null and the loop does not run. A failing step ends the loop
    // with the error already recorded.
    while (list && Step(list.get()))
        if (const unsigned char *name = sqlite3_column_text(list.get(), 0))
            tables.insert(reinterpret_cast<const char *>(name));
    return tables;
}

bool TDbReader::HasColumn(const std::string &Table, const std::string &Column)
{
    TStatement info = Prepare("SELECT 1 FROM pragma_table_info('" + Table + "') WHERE name = '"
                              + Column + "'");
    return info && Step(info.get());
}

std::string TDbReader::OfCapture(const std::string &Table)
{
    // Without a known capture or a capture_id column in Table, no filter is added and every row of
    // the table is read.
    if (!CaptureId || !HasColumn(Table, "capture_id"))
        return {};
    // With CaptureId 7 this gives " WHERE capture_id = 7".
    return " WHERE capture_id = " + std::to_string(*CaptureId);
}

bool TDbReader::ReadCapture()
{
    // Files without a capture_id column are read by system alone, and CaptureId then stays empty.
    const bool keyed = HasColumn("capture", "capture_id");
    TStatement capture = Prepare(keyed ? "SELECT system, capture_id FROM capture"
                                       : "SELECT system FROM capture");
    if (!capture)
        return false;
    int rows = 0;
    std::string system;
    bool systemIsText = false;
    while (Step(capture.get())) {
        // A second row is refused at once, so system and CaptureId always come from the one
        // capture row.
        if (++rows > 1)
            return Fail(TCaptureMetaError::Inconsistent,
                        "table capture holds more than one capture");
        systemIsText = sqlite3_column_type(capture.get(), 0) == SQLITE_TEXT;
        if (systemIsText)
            system = reinterpret_cast<const char *>(sqlite3_column_text(capture.get(), 0));
        // A capture_id that is NULL or not an integer leaves CaptureId empty, and the later tables
        // are then read unfiltered.
        if (keyed && sqlite3_column_type(capture.get(), 1) == SQLITE_INTEGER)
            CaptureId = sqlite3_column_int64(capture.get(), 1);
    }
    // The loop may have ended on a SQLite error rather than at the end of the rows.
    if (Failed())
        return false;
    if (rows == 0)
        return Fail(TCaptureMetaError::Incomplete, "table capture is empty");
    // Covers NULL as well as a number stored in the system column.
    if (!systemIsText)
        return Fail(TCaptureMetaError::Incomplete, "capture.system is not given");
    const std::optional<TVideoSystem> parsed = ParseVideoSystem(system);
    if (!parsed)
        return Fail(TCaptureMetaError::BadValue, "capture.system is \"" + QuoteName(system) + "\"");
    Result.Meta.System = *parsed;
    return true;
}

bool TDbReader::ReadPcmParameters()
{
    TStatement pcm = Prepare("SELECT bits, is_signed, is_little_endian, sample_rate FROM "
                             "pcm_audio_parameters"
                             + OfCapture("pcm_audio_parameters"));
    if (!pcm)
        return false;
    // No row is either a step error, already recorded, or a table that is really empty.
    if (!Step(pcm.get())) {
        if (Failed())
            return false;
        return Fail(TCaptureMetaError::Incomplete,
                    "table pcm_audio_parameters is empty: a capture without analog audio");
    }
    static constexpr const char *kColumns[]
            = {"bits", "is_signed", "is_little_endian", "sample_rate"};
    // All four columns must be non-NULL integers before any is converted; only sample_rate (column
    // 3) may also be a real number.
    for (int column = 0; column < 4; ++column) {
        const int type = sqlite3_column_type(pcm.get(), column);
        if (type == SQLITE_NULL)
            return Fail(TCaptureMetaError::Incomplete,
                        std::string("pcm_audio_parameters.") + kColumns[column] + " is not given");
        const bool number = type == SQLITE_INTEGER || (column == 3 && type == SQLITE_FLOAT);
        if (!number)
            return Fail(TCaptureMetaError::BadValue,
                        std::string("pcm_audio_parameters.") + kColumns[column]
                                + " is not a number");
    }
    const int64_t bits = sqlite3_column_int64(pcm.get(), 0);
    const int64_t isSigned = sqlite3_column_int64(pcm.get(), 1);
    const int64_t littleEndian = sqlite3_column_int64(pcm.get(), 2);
    // Flags other than exactly 0 or 1, such as 2 or -1, are refused rather than read as true.
    if ((isSigned != 0 && isSigned != 1) || (littleEndian != 0 && littleEndian != 1))
        return Fail(TCaptureMetaError::BadValue,
                    "pcm_audio_parameters.is_signed or is_little_endian is neither 0 nor 1");
    // The range is checked on the 64-bit value before it is narrowed to uint32_t, so a huge value
    // cannot wrap into a valid one.
    if (bits < 1 || bits > 64)
        return Fail(TCaptureMetaError::BadValue,
                    "pcm_audio_parameters: " + std::to_string(bits) + " bits a sample");
    TPcmAudioParameters &params = Result.Meta.Pcm;
    params.Bits = uint32_t(bits);
    params.IsSigned = isSigned == 1;
    params.IsLittleEndian = littleEndian == 1;
    // sqlite3_column_double also converts an integer sample_rate, which the type check above
    // allows.
    params.SampleRateHz = sqlite3_column_double(pcm.get(), 3);
    if (const std::optional<std::string> wrong = CheckPcmParameters(params))
        return Fail(TCaptureMetaError::BadValue, "pcm_audio_parameters: " + *wrong);
    // A second row for the same capture is an inconsistency. If this step fails instead, Failed()
    // is already set and the return below reports it.
    if (Step(pcm.get()))
        return Fail(TCaptureMetaError::Inconsistent,
                    "table pcm_audio_parameters holds more than one row for the capture");
    return !Failed();
}

bool TDbReader::ReadFields()
{
    TStatement fields = Prepare("SELECT field_id, audio_samples FROM field_record"
                                + OfCapture("field_record") + " ORDER BY field_id");
    if (!fields)
        return false;
    std::vector<TCaptureField> &list = Result.Meta.Fields;
    while (Step(fields.get())) {
        const int64_t expected = int64_t(list.size());
        if (sqlite3_column_type(fields.get(), 0) != SQLITE_INTEGER)
            return Fail(TCaptureMetaError::BadValue, "a field_id is not a whole number");
        const int64_t id = sqlite3_column_int64(fields.get(), 0);
        if (id != expected)
            return Fail(TCaptureMetaError::Inconsistent,
                        id < expected ? "field_id " + std::to_string(id) + " is given twice"
                                      : "field_id " + std::to_string(expected) + " is missing");
        TCaptureField field;
        const int type = sqlite3_column_type(fields.get(), 1);
        // A NULL audio_samples leaves AudioFrames empty for this field.
        if (type != SQLITE_NULL) {
            const int64_t frames = sqlite3_column_int64(fields.get(), 1);
            // A real or text value counts as Invalid without calling the check. Any outcome other
            // than Valid or Invalid leaves AudioFrames empty.
            const TMetaNumber check = type == SQLITE_INTEGER
                    ? CheckAudioFrames(frames, Result.Meta.Pcm.SampleRateHz)
                    : TMetaNumber::Invalid;
            if (check == TMetaNumber::Invalid)
                return Fail(TCaptureMetaError::BadValue,
                            "field_id " + std::to_string(id) + ": audio_samples is "
                                    + (type == SQLITE_INTEGER ? std::to_string(frames)
                                                              : "not a whole number"));
            if (check == TMetaNumber::Valid)
                field.AudioFrames = uint32_t(frames);
        }
        list.push_back(field);
    }
    if (Failed())
        return false;
    // A table that holds no field at all is refused, even though the loop itself met no error.
    if (list.empty())
        return Fail(TCaptureMetaError::Incomplete, "table field_record is empty");
    return true;
}

bool TDbReader::ReadVbi()
{
    TStatement vbi
            = Prepare("SELECT field_id, vbi0 FROM vbi" + OfCapture("vbi") + " ORDER BY field_id");
    if (!vbi)
        return false;
    std::vector<TCaptureField> &list = Result.Meta.Fields;
    // Ids are non-negative, so -1 never matches the first row. Because of ORDER BY a repeated id
    // comes right after its twin, so comparing with the previous row finds every duplicate.
    int64_t previous = -1;
    while (Step(vbi.get())) {
        if (sqlite3_column_type(vbi.get(), 0) != SQLITE_INTEGER)
            return Fail(TCaptureMetaError::BadValue,
                        "a field_id of table vbi is not a whole number");
        const int64_t id = sqlite3_column_int64(vbi.get(), 0);
        // vbi rows may only refer to fields that field_record gave; the range is checked before
        // the id is used as an index into list.
        if (id < 0 || id >= int64_t(list.size()))
            return Fail(TCaptureMetaError::Inconsistent,
                        "table vbi holds field_id " + std::to_string(id)
                                + ", which field_record lacks");
        if (id == previous)
            return Fail(TCaptureMetaError::Inconsistent,
                        "table vbi holds field_id " + std::to_string(id) + " twice");
        previous = id;
        // Any valid row marks the capture as having VBI data, even one whose vbi0 is NULL.
        Result.Meta.HasVbi = true;
        const int type = sqlite3_column_type(vbi.get(), 1);
        if (type == SQLITE_NULL)
            continue;
        const int64_t code = sqlite3_column_int64(vbi.get(), 1);
        const TMetaNumber check
                = type == SQLITE_INTEGER ? CheckVbiCode(code) : TMetaNumber::Invalid;
        if (check == TMetaNumber::Invalid)
            return Fail(TCaptureMetaError::BadValue,
                        "field_id " + std::to_string(id) + ": vbi0 is "
                                + (type == SQLITE_INTEGER ? std::to_string(code)
                                                          : "not a whole number"));
        // Codes that pass neither as Valid nor as Invalid leave Line16Code empty.
        if (check == TMetaNumber::Valid)
            list[size_t(id)].Line16Code = uint32_t(code);
    }
    return !Failed();
}

TCaptureMetaResult TDbReader::Read()
{
    if (!Open())
        return Result;
    const std::set<std::string> tables = Tables();
    if (Failed())
        return Result;
    // Every table in the list is tested, but Fail keeps only the first missing one, in this order.
    for (const char *needed : {"capture", "pcm_audio_parameters", "field_record"})
        if (!tables.count(needed))
            Fail(TCaptureMetaError::Incomplete, std::string("no table ") + needed);
    // The && chain stops at the first read that fails. vbi is optional and is read only when the
    // table exists.
    if (!Failed() && ReadCapture() && ReadPcmParameters() && ReadFields() && tables.count("vbi"))
        ReadVbi();
    // Clearing Meta here means a caller never sees the fields read before the error.
    if (Failed())
        Result.Meta = TCaptureMeta();
    return Result;
}

} // namespace

TCaptureMetaResult ReadCaptureDb(const std::string &Path)
{
    try {
        // The reader lives only for this one call.
        return TDbReader(Path).Read();
    } catch (const std::bad_alloc &) {
        return MetaFailure(TCaptureMetaError::CannotOpen, Path, "not enough memory");
    }
}
