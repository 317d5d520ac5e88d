// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/RunLog.h"

#include "BatchMaterial.h"
#include "base/Utf8.h"
#include "support/InChild.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <thread>

namespace {

using namespace testkit;

// RFC 4180 records from Text, quoted fields with line breaks included.
std::vector<std::vector<std::string>> CsvRecords(const std::string &Text)
{
    // Collects finished records; a record is pushed only when an unquoted newline ends it.
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    // Walks the text byte by byte with one quoted flag. Inside quotes a doubled quote adds one
    // quote and a lone quote ends quoting, so commas and line breaks there stay in the field. For
    // example, "a,""b""" in quotes gives the field a,"b".
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (quoted) {
            // The bounds check keeps a quote at the very end from reading past the text.
            if (c == '"' && i + 1 < Text.size() && Text[i + 1] == '"')
                field += Text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
        } else if (c == '\n') {
            record.push_back(field);
            records.push_back(record);
            record.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    // Text that does not end in a newline, or ends inside quotes, leaves a partial record that is
    // not returned, and this check then fails the test.
    EXPECT_TRUE(record.empty() && field.empty() && !quoted) << "a last line without its end";
    return records;
}

// A strict reader of one JSON Lines row: an object of strings, numbers,
// null and arrays of strings. Strings come back as bytes, a lone \udcXX as
// byte XX. Empty when Line is not such JSON.
struct TJsonValue
{
    // Kind says which member holds the value: Text for String and Number, Items for Array, and
    // neither for Null.
    enum { String, Number, Null, Array } Kind = Null;
    std::string Text; // a string's bytes, a number's text
    std::vector<std::string> Items;
};

// Reads forward by moving At through Line. Each private reader returns false on anything it does
// not accept, and Parse then gives up without backtracking. No whitespace is skipped anywhere, so
// only compact JSON passes.
class TJsonRow
{
public:
    // Line is kept by reference, so the caller's string must outlive the reader.
    explicit TJsonRow(const std::string &Line)
        : Line(Line)
    { }

    // Members keep their order and any duplicates, so tests can check keys and values by position.
    // An empty object fails because at least one key is required.
    std::optional<std::vector<std::pair<std::string, TJsonValue>>> Parse()
    {
        std::vector<std::pair<std::string, TJsonValue>> members;
        if (!Take('{'))
            return std::nullopt;
        do {
            std::string key;
            TJsonValue value;
            if (!String(key) || !Take(':') || !Value(value))
                return std::nullopt;
            members.emplace_back(key, value);
        } while (Take(','));
        // At must reach the end of Line, so any byte after the closing brace makes the row
        // invalid.
        if (!Take('}') || At != Line.size())
            return std::nullopt;
        return members;
    }

private:
    // Moves past C only when it is the next byte, so callers can test for optional punctuation.
    bool Take(char C)
    {
        if (At < Line.size() && Line[At] == C) {
            ++At;
            return true;
        }
        return false;
    }
    // Encodes one code point as UTF-8 by its range. For example, 0xE9 is below 0x800 and gives
    // 0xC0|(0xE9>>6)=0xC3 followed by 0x80|(0xE9&0x3F)=0xA9.
    static void PutUtf8(std::string &To, char32_t C)
    {
        if (C < 0x80) {
            To += char(C);
        } else if (C < 0x800) {
            To += char(0xC0 | (C >> 6));
            To += char(0x80 | (C & 0x3F));
        } else if (C < 0x10000) {
            To += char(0xE0 | (C >> 12));
            To += char(0x80 | ((C >> 6) & 0x3F));
            To += char(0x80 | (C & 0x3F));
        } else {
            To += char(0xF0 | (C >> 18));
            To += char(0x80 | ((C >> 12) & 0x3F));
            To += char(0x80 | ((C >> 6) & 0x3F));
            To += char(0x80 | (C & 0x3F));
        }
    }
    // Reads exactly four hex digits of either case, most significant first, so "00e9" gives 0xE9.
    // It fails if fewer than four bytes remain or a byte is not a digit.
    bool Hex4(char32_t &Code)
    {
        if (At + 4 > Line.size())
            return false;
        Code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = Line[At++];
            const int digit = c >= '0' && c <= '9' ? c - '0'
                    : c >= 'a' && c <= 'f'         ? c - 'a' + 10
                    : c >= 'A' && c <= 'F'         ? c - 'A' + 10
                                                   : -1;
            if (digit < 0)
                return false;
            Code = Code * 16 + char32_t(digit);
        }
        return true;
    }
    bool String(std::string &Out)
    {
        if (!Take('"'))
            return false;
        // Each raw step must be a valid UTF-8 sequence as judged by Utf8StepAt, so the writer has
        // to escape both invalid bytes and controls.
        while (At < Line.size() && Line[At] != '"') {
            const TUtf8Step step = Utf8StepAt(Line, At);
            if (!step.Valid || step.CodePoint < 0x20)
                return false; // raw bytes must be valid UTF-8, controls escaped
            if (Line[At] != '\\') {
                Out.append(Line, At, step.Bytes);
                At += step.Bytes;
                continue;
            }
            ++At;
            if (At >= Line.size())
                return false;
            const char e = Line[At++];
            // The eight single-character escapes that map straight to one byte.
            const std::map<char, char> simple
                    = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'b', '\b'},
                       {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'}};
            if (simple.count(e)) {
                Out += simple.at(e);
                continue;
            }
            char32_t code = 0;
            if (e != 'u' || !Hex4(code))
                return false;
            if (code >= 0xD800 && code <= 0xDBFF) { // a pair
                char32_t low = 0;
                if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else if (code >= 0xDC80 && code <= 0xDCFF) { // an escaped byte
                Out += char(code - 0xDC00);
                continue;
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
                return false;
            }
            PutUtf8(Out, code);
        }
        return Take('"');
    }
    // The first byte picks the kind: a quote starts a string, the literal null is null, a bracket
    // starts an array of strings that may be empty, and anything else is read as a number.
    bool Value(TJsonValue &Out)
    {
        if (At < Line.size() && Line[At] == '"') {
            Out.Kind = TJsonValue::String;
            return String(Out.Text);
        }
        if (Line.compare(At, 4, "null") == 0) {
            At += 4;
            Out.Kind = TJsonValue::Null;
            return true;
        }
        if (Take('[')) {
            Out.Kind = TJsonValue::Array;
            if (Take(']'))
                return true;
            do {
                std::string item;
                if (!String(item))
                    return false;
                Out.Items.push_back(item);
            } while (Take(','));
            return Take(']');
        }
        // A number is an optional minus followed by digits and dots, and its text is kept exactly
        // as written. It fails when nothing was read or only a minus was.
        const size_t start = At;
        Take('-');
        while (At < Line.size() && ((Line[At] >= '0' && Line[At] <= '9') || Line[At] == '.'))
            ++At;
        Out.Kind = TJsonValue::Number;
        Out.Text = Line.substr(start, At - start);
        return At > start && Out.Text != "-";
    }

    const std::string &Line;
    // Index of the next unread byte in Line.
    size_t At = 0;
};

// A complete decoded row that tests copy and then change field by field.
TRunLogRow DecodedRow()
{
    TRunLogRow row;
    row.Input = "cap/disc1/side1.wav";
    row.Output = "out/disc1/side1_dec.wav";
    row.Status = TRunStatus::Decoded;
    row.Mode = TCXMode::CX20;
    row.LevelDb = -8.5;
    row.Frames = 2646000;
    row.Seconds = 1.25;
    row.ClippedSamples = 12;
    row.NonFiniteSamples = 0;
    return row;
}

// Unknown values show as empty CSV cells and JSON null, an empty reason is written as "" in JSON,
// and a NaN Seconds becomes empty or null. Warnings are joined with "; " in CSV and written as an
// array in JSON. Seconds gets three decimals, so 1.25 becomes "1.250".
TEST(FormatLogRow, WritesEachColumnInBothForms)
{
    TRunLogRow skipped;
    skipped.Input = "cap/a.wav";
    skipped.Status = TRunStatus::Skipped;
    skipped.Reason = "output exists";
    TRunLogRow failed = DecodedRow();
    failed.Status = TRunStatus::Failed;
    failed.Mode = TCXMode::CX15;
    failed.LevelDb = -0.04; // rounds to 0.0, not -0.0
    failed.Reason = "Error: Output file incomplete";
    // Cx holds a comma, so its CSV cell must come out quoted.
    failed.Cx = "CX on 0:00:00.000–0:01:00.000, off 0:01:00.000–0:02:00.000";
    failed.Warnings = {"12 samples clipped, try -6.0", "a head that disagrees"};
    failed.Seconds = std::numeric_limits<double>::quiet_NaN();
    TRunLogRow stopped = DecodedRow();
    stopped.Status = TRunStatus::Stopped;
    struct Case
    {
        const char *What;
        TRunLogRow Row;
        std::string Csv, Json;
    };
    const Case cases[] = {
            {"decoded", DecodedRow(),
             "cap/disc1/side1.wav,out/disc1/"
             "side1_dec.wav,decoded,,cx20,-8.5,,2646000,1.250,12,0,\n",
             R"({"input":"cap/disc1/side1.wav","output":"out/disc1/side1_dec.wav","status":"decoded",)"
             R"("reason":"","mode":"cx20","level_db":-8.5,"cx":null,"frames":2646000,"seconds":1.250,)"
             R"("clipped":12,"non_finite":0,"warnings":[]})"
             "\n"},
            {"skipped: nothing known", skipped, "cap/a.wav,,skipped,output exists,,,,,,,,\n",
             R"({"input":"cap/a.wav","output":"","status":"skipped","reason":"output exists",)"
             R"("mode":null,"level_db":null,"cx":null,"frames":null,"seconds":null,"clipped":null,)"
             R"("non_finite":null,"warnings":[]})"
             "\n"},
            {"failed, with warnings", failed,
             "cap/disc1/side1.wav,out/disc1/side1_dec.wav,failed,Error: Output file incomplete,"
             "cx15,0.0,\"CX on 0:00:00.000–0:01:00.000, off "
             "0:01:00.000–0:02:00.000\",2646000,,12,0,\"12 samples clipped, try -6.0; a head that "
             "disagrees\"\n",
             R"({"input":"cap/disc1/side1.wav","output":"out/disc1/side1_dec.wav","status":"failed",)"
             R"("reason":"Error: Output file incomplete","mode":"cx15","level_db":0.0,)"
             R"("cx":"CX on 0:00:00.000–0:01:00.000, off 0:01:00.000–0:02:00.000",)"
             R"("frames":2646000,"seconds":null,"clipped":12,"non_finite":0,)"
             R"("warnings":["12 samples clipped, try -6.0","a head that disagrees"]})"
             "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(FormatLogRow(TLogFormat::Csv, c.Row), c.Csv);
        EXPECT_EQ(FormatLogRow(TLogFormat::JsonLines, c.Row), c.Json);
    }
    EXPECT_NE(FormatLogRow(TLogFormat::Csv, stopped).find(",stopped,"), std::string::npos);
    // The CSV header lists the twelve columns in the same order as the JSON keys. JSON Lines has
    // no header line.
    EXPECT_EQ(LogHeaderLine(TLogFormat::Csv),
              "input,output,status,reason,mode,level_db,cx,frames,seconds,clipped,non_finite,"
              "warnings\n");
    EXPECT_EQ(LogHeaderLine(TLogFormat::JsonLines), "");
}

// Whatever bytes a name holds, the line reads back to exactly those bytes,
// and a JSON line stays one line of valid JSON.
TEST(FormatLogRow, NamesOfAnyBytesReadBackExactly)
{
    // The names mix CSV specials, JSON specials, control bytes, non-ASCII bytes and the empty
    // name.
    const std::string names[] = {
            "plain.wav",
            "a,b.wav",
            "say \"hi\".wav",
            "two\nlines.wav",
            "carriage\r.wav",
            " outer spaces ",
            "tab\t.wav",
            "Latin-1 \xE4\xFC.wav",
            "cut \xE6\x97.wav",
            "controls \x01\x1B\x7F.wav",
            "G\xC3\xBC\xC3\x9F\xE6\x97\xA5\xF0\x9F\x98\x80.wav",
            "back\\slash/and \"\" two quotes",
            "",
    };
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        TRunLogRow row = DecodedRow();
        row.Input = name;
        row.Reason = name;
        row.Warnings = {name, "second"};

        // Each name goes into three columns: input (0), reason (3) and warnings (11), where it
        // joins "second" with "; " in CSV.
        const std::vector<std::vector<std::string>> records
                = CsvRecords(FormatLogRow(TLogFormat::Csv, row));
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(records[0].size(), 12u);
        EXPECT_EQ(records[0][0], name);
        EXPECT_EQ(records[0][3], name);
        EXPECT_EQ(records[0][11], name + "; second");

        const std::string json = FormatLogRow(TLogFormat::JsonLines, row);
        // The first newline being the last byte proves that line breaks inside names were escaped.
        ASSERT_EQ(json.find('\n'), json.size() - 1) << "one line";
        const std::string line = json.substr(0, json.size() - 1);
        const auto members = TJsonRow(line).Parse();
        ASSERT_TRUE(members) << line;
        ASSERT_EQ(members->size(), 12u);
        EXPECT_EQ((*members)[0].first, "input");
        EXPECT_EQ((*members)[0].second.Text, name);
        EXPECT_EQ((*members)[3].second.Text, name);
        EXPECT_EQ((*members)[11].second.Items, (std::vector<std::string> {name, "second"}));
    }
    TRunLogRow row = DecodedRow();
    row.Input = "\xFF";
    EXPECT_NE(FormatLogRow(TLogFormat::JsonLines, row).find(R"("input":"\udcff")"),
              std::string::npos);
}

// The suffix is matched regardless of case and only the last extension counts, so "run.csv.bak"
// and a folder named ".csv" are rejected.
TEST(LogFormatOf, ChoosesTheFormByTheNamesEnd)
{
    EXPECT_EQ(LogFormatOf("run.csv"), TLogFormat::Csv);
    EXPECT_EQ(LogFormatOf("logs/RUN.CSV"), TLogFormat::Csv);
    EXPECT_EQ(LogFormatOf("run.jsonl"), TLogFormat::JsonLines);
    EXPECT_EQ(LogFormatOf("run.json"), TLogFormat::JsonLines);
    for (const char *name : {"run.txt", "run", "run.csv.bak", "run.tsv", "csv/run", ".csv/x"}) {
        EXPECT_EQ(LogFormatOf(name), std::nullopt) << name;
        // LogNameRefusal gives this message for every name LogFormatOf rejects, and "" for a name
        // it accepts.
        EXPECT_EQ(LogNameRefusal(name),
                  "The log's name must end in .csv (CSV) or .jsonl or .json (JSON Lines)");
    }
    EXPECT_EQ(LogNameRefusal("run.csv"), "");
}

class RunLog : public BatchTest
{
protected:
    std::string At(const std::string &Relative) const { return (Dir / Relative).string(); }
    // Appends DecodedRow under another Input and fails the test if Append reports an error.
    static void Append(TRunLog &Log, const std::string &Input)
    {
        TRunLogRow row = DecodedRow();
        row.Input = Input;
        std::string error;
        EXPECT_TRUE(Log.Append(row, error)) << error;
        EXPECT_EQ(error, "");
    }
    static std::string Text(const std::string &Path)
    {
        const Bytes bytes = ReadFile(Path);
        return std::string(bytes.begin(), bytes.end());
    }
};

// A run again after an interruption adds its rows to the log.
TEST_F(RunLog, MakesANewLogAndAppendsToItsOwn)
{
    // Each format is opened, appended to and closed, then opened again and appended to. The file
    // must hold exactly one header and both rows, so reopening one's own log appends without
    // writing the header again.
    for (const char *name : {"run.csv", "run.jsonl"}) {
        SCOPED_TRACE(name);
        const std::string path = At(name);
        const TLogFormat format = *LogFormatOf(path);
        std::string error;
        {
            TRunLog log;
            ASSERT_TRUE(log.Open(path, error)) << error;
            Append(log, "first.wav");
        }
        {
            TRunLog again;
            ASSERT_TRUE(again.Open(path, error)) << error;
            Append(again, "second.wav");
        }
        TRunLogRow first = DecodedRow(), second = DecodedRow();
        first.Input = "first.wav";
        second.Input = "second.wav";
        EXPECT_EQ(Text(path),
                  LogHeaderLine(format) + FormatLogRow(format, first)
                          + FormatLogRow(format, second));
    }
}

TEST_F(RunLog, RefusesAFileThatIsNoLogOfItsForm)
{
    struct Case
    {
        const char *Name;
        std::string Content;
    };
    // Each content is either another file of the same extension or a log of the other form. The
    // header-only "input" case shows that a partial header is also refused.
    const Case cases[] = {
            {"results.csv", "disc,level\nside1,-8.5\n"},
            {"short.csv", "input\n"},
            {"jsonl-as.csv", "{\"input\":\"a.wav\"}\n"},
            {"other.json", "{\"name\": \"a config\"}\n"},
            {"csv-as.jsonl", LogHeaderLine(TLogFormat::Csv)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Put(c.Name, c.Content);
        TRunLog log;
        std::string error;
        EXPECT_FALSE(log.Open(path, error));
        EXPECT_EQ(error, "Log exists and is not a run log of this form, not appended to");
        EXPECT_EQ(Text(path), c.Content) << "left as it was";
    }
}

TEST_F(RunLog, NeverWritesThroughALinkNorIntoAnythingButAFile)
{
    // One link points at a valid log and the other at nothing. Both are refused alike, and the
    // checks at the end confirm the target is unchanged and the dangling link's target was not
    // created.
    const std::string target = Put("target.csv", LogHeaderLine(TLogFormat::Csv));
    ASSERT_EQ(::symlink(target.c_str(), At("link.csv").c_str()), 0);
    ASSERT_EQ(::symlink(At("nothing.csv").c_str(), At("dangling.csv").c_str()), 0);
    ASSERT_EQ(::mkfifo(At("fifo.csv").c_str(), 0600), 0);
    Mkdir("folder.csv");
    struct Case
    {
        std::string Name, Error;
    };
    const Case cases[] = {
            {"link.csv", "Log is a symbolic link, not written through"},
            {"dangling.csv", "Log is a symbolic link, not written through"},
            {"fifo.csv", "Cannot write the log: it is a FIFO, not a regular file"},
            {"folder.csv", "Cannot write the log: it is a folder"},
            {"no-folder/run.csv", "Cannot write the log: No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TRunLog log;
        std::string error;
        EXPECT_FALSE(log.Open(At(c.Name), error));
        EXPECT_EQ(error, c.Error);
    }
    EXPECT_EQ(Text(target), LogHeaderLine(TLogFormat::Csv));
    EXPECT_FALSE(std::filesystem::exists(At("nothing.csv")));
}

// A kill in the middle of a row leaves it cut; the next run's first row
// starts on a line of its own.
TEST_F(RunLog, EndsARowCutShortBeforeTheNext)
{
    // The existing log ends in a row with no newline. Append must first end that line, so the cut
    // text stays a record of its own and the new row starts the next one.
    const std::string cut = "cap/a.wav,out/a_dec.wav,deco";
    const std::string path = Put("run.csv", LogHeaderLine(TLogFormat::Csv) + cut);
    TRunLog log;
    std::string error;
    ASSERT_TRUE(log.Open(path, error)) << error;
    Append(log, "cap/b.wav");
    const auto records = CsvRecords(Text(path));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], (std::vector<std::string> {"cap/a.wav", "out/a_dec.wav", "deco"}));
    EXPECT_EQ(records[2][0], "cap/b.wav");
}

TEST_F(RunLog, RowsOfThreadsNeverMix)
{
    const std::string path = At("run.csv");
    TRunLog log;
    std::string error;
    ASSERT_TRUE(log.Open(path, error)) << error;
    // Six threads share one log, and every Input is 300 bytes long with a comma, quotes and a
    // newline, so each row needs quoting. Reading back one header plus 900 twelve-field records
    // with 900 distinct inputs shows no row was split, mixed or lost.
    constexpr int Threads = 6, Rows = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < Rows; ++r)
                Append(log, std::string(300, char('a' + t)) + ", \"row\"\n" + std::to_string(r));
        });
    for (std::thread &thread : threads)
        thread.join();
    const auto records = CsvRecords(Text(path));
    ASSERT_EQ(records.size(), size_t(1 + Threads * Rows));
    std::set<std::string> inputs;
    for (size_t i = 1; i < records.size(); ++i) {
        ASSERT_EQ(records[i].size(), 12u) << i;
        EXPECT_EQ(records[i][2], "decoded");
        inputs.insert(records[i][0]);
    }
    EXPECT_EQ(inputs.size(), size_t(Threads * Rows));
}

// A full disk, as a file size limit in a child: the row that does not fit is
// reported; the next run ends what was cut and goes on.
TEST_F(RunLog, SaysWhenARowCannotBeWritten)
{
    const std::string path = At("run.jsonl");
    // The child process takes the size limit and the ignored signal, and its returned string comes
    // back as child.Text. With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error
    // instead of killing the process.
    const TChildResult child = InChild([&path]() -> std::optional<std::string> {
        std::signal(SIGXFSZ, SIG_IGN);
        TRunLog log;
        std::string error;
        if (!log.Open(path, error))
            return std::nullopt;
        const rlimit limit {1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TRunLogRow row = DecodedRow();
        // Appends until Append fails, at most 100 times; the error it leaves is what the child
        // returns.
        for (int i = 0; i < 100 && log.Append(row, error); ++i) { }
        return error;
    });
    ASSERT_TRUE(child.Exited && child.Status == 0) << child.Status;
    std::string error = child.Text;
    EXPECT_EQ(error, "Cannot write the log: File too large");
    // The file stops at exactly the 1000-byte limit, so the last row ends cut in the middle of a
    // line.
    EXPECT_EQ(std::filesystem::file_size(path), 1000u);

    TRunLog again;
    ASSERT_TRUE(again.Open(path, error)) << error;
    Append(again, "after.wav");
    const std::string text = Text(path);
    // Searching from size-2 skips the final newline and finds where the last row begins. The row
    // must parse alone, which proves the cut row was ended before it.
    const size_t lastStart = text.rfind('\n', text.size() - 2) + 1;
    const std::string last = text.substr(lastStart, text.size() - 1 - lastStart);
    const auto members = TJsonRow(last).Parse();
    ASSERT_TRUE(members) << last;
    EXPECT_EQ((*members)[0].second.Text, "after.wav");
}

} // namespace
