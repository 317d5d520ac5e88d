// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/cxmode.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The run log (--log FILE): one row per input of a run, written when that
// input ends, so that a run stopped at any moment leaves rows that match the
// outputs that exist.
//
// The form follows the name: ".csv" is CSV with a header line, ".jsonl" and
// ".json" are JSON Lines (one object a line, no header); any other name is
// refused before the run starts. Columns, in this order:
//   input, output, status (decoded | skipped | failed | stopped), reason,
//   mode (cx20 | cx15), level_db, cx (a LaserDisc capture's CX segments, as
//   its metadata gives them), frames, seconds (the time the input took),
//   clipped, non_finite (sample counts), warnings
// A value not known for a row (the mode of a skipped input) is empty in CSV
// and null in JSON.
//
// Names are bytes and may hold anything. CSV quotes a field holding a comma,
// quote, line break or an outer space as RFC 4180 says ("" for a quote) and
// keeps every other byte as it is, so a name is recovered exactly; warnings
// are joined by "; ". JSON escapes quote, backslash and control characters,
// and writes each byte that is not part of valid UTF-8 as the lone surrogate
// \udcXX (XX its value), which keeps the line valid JSON and lets a reader
// get the bytes back (Python: os.fsencode on the decoded string).
//
// A log that exists is appended to, never replaced: a run again after an
// interruption adds its rows to those of the interrupted one, as rsync's
// --log-file and wget -a do, and --force (which is about outputs) has no say
// here. It is appended to only when it is a log of the same form (a CSV log
// starts with the header line, a JSON Lines log with {"input":); any other
// file is refused, so that a wrong name cannot damage a file of the user's.
// A last line cut short by a kill is ended before the first new row. The log
// is never written through a symbolic link, and must be a regular file.
// Rows are written with one write(2) each to a file opened for appending, so
// they are whole even when runs on several machines share one log on a
// local file system; they are not synced to the disk one by one.

enum class TLogFormat { Csv, JsonLines };

enum class TRunStatus { Decoded, Skipped, Failed, Stopped };

// "decoded", "skipped", "failed", "stopped".
const char *RunStatusName(TRunStatus Status);

struct TRunLogRow
{
    std::string Input;
    std::string Output; // empty when there is none
    TRunStatus Status = TRunStatus::Decoded;
    std::string Reason; // why it was skipped, failed or stopped
    std::optional<TCXMode> Mode;
    std::optional<double> LevelDb;
    std::string Cx; // "CX on 0:00:00.000–0:41:12.345, off …"; empty: no capture plan
    std::optional<uint64_t> Frames;
    std::optional<double> Seconds;
    std::optional<uint64_t> ClippedSamples;
    std::optional<uint64_t> NonFiniteSamples;
    std::vector<std::string> Warnings;
};

// The form Path's extension asks for, if any.
std::optional<TLogFormat> LogFormatOf(const std::string &Path);

// Why Path cannot name a log (a refusal before the run starts), or empty.
// The texts here are about the log and do not name it.
std::string LogNameRefusal(const std::string &Path);

// The line that starts a log of Format (CSV's header), with its newline;
// empty for JSON Lines.
std::string LogHeaderLine(TLogFormat Format);

// Row as one line of Format, with its newline.
std::string FormatLogRow(TLogFormat Format, const TRunLogRow &Row);

class TRunLog
{
public:
    TRunLog() = default;
    ~TRunLog();
    TRunLog(const TRunLog &) = delete;
    TRunLog &operator=(const TRunLog &) = delete;

    // Opens Path (made when missing, with CSV's header) for appending rows,
    // under the rules above. False, with the user text, when refused.
    bool Open(const std::string &Path, std::string &Error);

    // Appends Row as one line. Safe to call from any thread; the rows of
    // threads never mix. False, with the user text, when the line could not
    // be written whole (a full disk).
    bool Append(const TRunLogRow &Row, std::string &Error);

private:
    std::mutex Lock;
    int Fd = -1;
    TLogFormat Format = TLogFormat::Csv;
    std::string Path;
};
