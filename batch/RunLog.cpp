// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/RunLog.h"

#include "base/FixedText.h"
#include "base/MessageBody.h"
#include "base/SystemReason.h"
#include "base/Utf8.h"
#include "batch/BatchTexts.h"
#include "open/InputAcceptance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace {

// One order for the CSV header, the CSV rows and the JSON keys. Cells gives the first 11 columns,
// and FormatLogRow takes "warnings" as ColumnNames[cells.size()], so it must stay last.
constexpr const char *ColumnNames[]
        = {"input", "output", "status",  "reason",  "mode",       "level_db",
           "cx",    "frames", "seconds", "clipped", "non_finite", "warnings"};
// A JSON Lines log is recognised by these first bytes, since every row opens with the input key
// that Cells puts first.
constexpr char JsonLogStart[] = "{\"input\":";

// Quotes a field holding a comma, quote, CR or LF, or one with a leading or trailing space,
// doubling inner quotes: a"b becomes "a""b".
std::string CsvField(const std::string &Text)
{
    const bool quote = Text.find_first_of(",\"\r\n") != std::string::npos
            || (!Text.empty() && (Text.front() == ' ' || Text.back() == ' '));
    if (!quote)
        return Text;
    std::string field = "\"";
    for (const char c : Text) {
        if (c == '"')
            field += '"';
        field += c;
    }
    return field + '"';
}

std::string JsonString(const std::string &Text)
{
    std::string json = "\"";
    for (size_t at = 0; at < Text.size();) {
        const TUtf8Step step = Utf8StepAt(Text, at);
        char escaped[8];
        if (!step.Valid) {
            std::snprintf(escaped, sizeof escaped, "\\udc%02x", unsigned(step.CodePoint));
            json += escaped;
        } else if (step.CodePoint == '"' || step.CodePoint == '\\') {
            json += '\\';
            json += char(step.CodePoint);
        } else if (step.CodePoint == '\n') {
            json += "\\n";
        } else if (step.CodePoint == '\r') {
            json += "\\r";
        } else if (step.CodePoint == '\t') {
            json += "\\t";
        } else if (step.CodePoint < 0x20 || step.CodePoint == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(step.CodePoint));
            json += escaped;
        } else {
            json.append(Text, at, step.Bytes);
        }
        at += step.Bytes;
    }
    return json + '"';
}

std::string WriteFault(int Error)
{
    return MessageBody(SCannotWriteLog) + SystemReason(Error);
}

// Used for the CSV's warnings field, which joins them with "; ".
std::string Joined(const std::vector<std::string> &Texts, const char *Between)
{
    std::string joined;
    for (size_t i = 0; i < Texts.size(); ++i) {
        if (i > 0)
            joined += Between;
        joined += Texts[i];
    }
    return joined;
}

// One value of a row, as text; Text is empty for a value not known.
struct TCell
{
    std::optional<std::string> Text;
    // Marks a value written bare in JSON rather than as a string; only count and fixed set it.
    bool Number = false;
};

// The row's values in column order, but for the warnings, a list of their own.
std::vector<TCell> Cells(const TRunLogRow &Row)
{
    const auto count = [](const std::optional<uint64_t> &Value) {
        return TCell {Value ? std::optional(std::to_string(*Value)) : std::nullopt, true};
    };
    const auto fixed = [](const std::optional<double> &Value, int Decimals) {
        // JSON has no infinity and no NaN: those are not known either.
        return TCell {Value && std::isfinite(*Value) ? std::optional(FixedText(*Value, Decimals))
                                                     : std::nullopt,
                      true};
    };
    // Same order as ColumnNames, without warnings. An empty Cx counts as not known, so it is null
    // in JSON and an empty field in CSV, like the other missing values.
    return {{Row.Input},
            {Row.Output},
            {RunStatusName(Row.Status)},
            {Row.Reason},
            {Row.Mode ? std::optional<std::string>(CXModeName(*Row.Mode)) : std::nullopt},
            fixed(Row.LevelDb, 1),
            {Row.Cx.empty() ? std::nullopt : std::optional(Row.Cx)},
            count(Row.Frames),
            fixed(Row.Seconds, 3),
            count(Row.ClippedSamples),
            count(Row.NonFiniteSamples)};
}

// The first line of Fd (up to its newline), at most Limit bytes of it.
std::string FirstLine(int Fd, size_t Limit)
{
    // pread reads from offset 0 without moving the file offset. A failed or empty read gives "".
    // The cut keeps the newline, so a CSV log matches its header line with its "\n".
    std::string line(Limit, '\0');
    const ssize_t n = ::pread(Fd, line.data(), Limit, 0);
    line.resize(n > 0 ? size_t(n) : 0);
    if (const size_t end = line.find('\n'); end != std::string::npos)
        line.resize(end + 1);
    return line;
}

bool WriteAll(int Fd, const std::string &Text)
{
    size_t done = 0;
    // Retries on EINTR and after short writes. A write of zero bytes is reported as ENOSPC, so the
    // caller always has an errno to give.
    while (done < Text.size()) {
        const ssize_t n = ::write(Fd, Text.data() + done, Text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Held for the check of a log's start and the header of a new one, so that
// two runs starting on one new log write one header.
class TFileLock
{
public:
    explicit TFileLock(int Fd)
        : Fd(Fd)
    {
        while (::flock(Fd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    ~TFileLock() { ::flock(Fd, LOCK_UN); }
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;

private:
    int Fd;
};

} // namespace

const char *RunStatusName(TRunStatus Status)
{
    switch (Status) {
    case TRunStatus::Decoded:
        return "decoded";
    case TRunStatus::Skipped:
        return "skipped";
    case TRunStatus::Failed:
        return "failed";
    case TRunStatus::Stopped:
        return "stopped";
    }
    // For a value outside the four cases.
    return "";
}

std::optional<TLogFormat> LogFormatOf(const std::string &Path)
{
    const std::string ext = ExtensionOf(Path);
    if (ext == ".csv")
        return TLogFormat::Csv;
    // ".json" is also taken as JSON Lines.
    if (ext == ".jsonl" || ext == ".json")
        return TLogFormat::JsonLines;
    return std::nullopt;
}

std::string LogNameRefusal(const std::string &Path)
{
    return LogFormatOf(Path) ? std::string() : MessageBody(SLogNameRefused);
}

std::string LogHeaderLine(TLogFormat Format)
{
    // JSON Lines has no header. Open relies on this empty string to check for JsonLogStart
    // instead.
    if (Format != TLogFormat::Csv)
        return {};
    std::string line;
    for (const char *name : ColumnNames)
        line += line.empty() ? std::string(name) : std::string(",") + name;
    return line + "\n";
}

std::string FormatLogRow(TLogFormat Format, const TRunLogRow &Row)
{
    const std::vector<TCell> cells = Cells(Row);
    std::string line;
    if (Format == TLogFormat::Csv) {
        // Each of the 11 cells is followed by a comma, and an unknown one stays empty. The joined
        // warnings form the twelfth field, with no comma after it.
        for (const TCell &cell : cells)
            line += (cell.Text ? CsvField(*cell.Text) : std::string()) + ",";
        return line + CsvField(Joined(Row.Warnings, "; ")) + "\n";
    }
    line = "{";
    for (size_t i = 0; i < cells.size(); ++i) {
        const TCell &cell = cells[i];
        line += JsonString(ColumnNames[i]) + ":";
        line += !cell.Text ? "null" : cell.Number ? *cell.Text : JsonString(*cell.Text);
        line += ",";
    }
    line += JsonString(ColumnNames[cells.size()]) + ":[";
    for (size_t i = 0; i < Row.Warnings.size(); ++i) {
        if (i > 0)
            line += ',';
        line += JsonString(Row.Warnings[i]);
    }
    return line + "]}\n";
}

TRunLog::~TRunLog()
{
    if (Fd >= 0)
        ::close(Fd);
}

bool TRunLog::Open(const std::string &LogPath, std::string &Error)
{
    const std::optional<TLogFormat> format = LogFormatOf(LogPath);
    if (!format) {
        Error = LogNameRefusal(LogPath);
        return false;
    }
    // Non-blocking, so that a FIFO cannot stall the open; refused below.
    const int fd = ::open(LogPath.c_str(),
                          O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        struct stat st
        {
        };
        if (error == ELOOP && ::lstat(LogPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            Error = MessageBody(SLogIsLink);
        else
            Error = MessageBody(SCannotWriteLog)
                    + OpenReason(LogPath, error == ENXIO ? EINVAL : error);
        return false;
    }
    struct stat st
    {
    };
    // fstat checks what was actually opened, so a FIFO, device or socket opened without blocking
    // is closed and refused here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Error = MessageBody(SCannotWriteLog) + ": it is " + FileKindText(st.st_mode)
                + SNotARegularFile;
        return false;
    }
    std::string fault;
    {
        TFileLock lock(fd);
        const std::string header = LogHeaderLine(*format);
        ::fstat(fd, &st);
        if (st.st_size == 0) {
            if (!WriteAll(fd, header))
                fault = WriteFault(errno);
        } else {
            const std::string first
                    = FirstLine(fd, header.empty() ? sizeof JsonLogStart - 1 : header.size());
            // A non-empty file that starts with anything else is refused, so rows are never
            // appended to a file that is not a log.
            const bool ours = header.empty() ? first == JsonLogStart : first == header;
            char last = '\n';
            if (!ours) {
                fault = MessageBody(SLogNotALog);
            } else if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n'
                       && !WriteAll(fd, "\n")) {
                fault = WriteFault(errno);
            }
        }
    }
    if (!fault.empty()) {
        ::close(fd);
        Error = fault;
        return false;
    }
    // Lock guards Fd against Append. A log already open is closed and replaced only after the new
    // one passed every check.
    std::lock_guard<std::mutex> guard(Lock);
    if (Fd >= 0)
        ::close(Fd);
    Fd = fd;
    Format = *format;
    Path = LogPath;
    return true;
}

bool TRunLog::Append(const TRunLogRow &Row, std::string &Error)
{
    // The line is formatted and written whole in one WriteAll under Lock, so rows from threads of
    // this run do not interleave.
    std::lock_guard<std::mutex> guard(Lock);
    const std::string line = FormatLogRow(Format, Row);
    // Append before a successful Open reports EBADF.
    if (Fd < 0) {
        Error = WriteFault(EBADF);
        return false;
    }
    if (!WriteAll(Fd, line)) {
        Error = WriteFault(errno);
        return false;
    }
    return true;
}
