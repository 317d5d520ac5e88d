// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/SettingsFile.h"

#include "base/FixedText.h"
#include "base/MessageBody.h"
#include "base/QuoteName.h"
#include "base/SystemReason.h"
#include "batch/BatchTexts.h"
#include "cx/ReferenceLevel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <map>
#include <utility>

namespace {

// A settings file holds a line per capture: far below this.
constexpr size_t MaxSettingsBytes = 16u << 20;

// Only space and tab count here; callers that must also drop the CR of a CR LF line end test for
// '\r' themselves.
bool IsSpace(char C)
{
    return C == ' ' || C == '\t';
}

// Strips spaces, tabs and CRs from both ends, so an unquoted last field read from a CR LF line
// keeps no '\r'.
std::string Trimmed(const std::string &Text)
{
    size_t first = 0;
    size_t end = Text.size();
    while (first < end && (IsSpace(Text[first]) || Text[first] == '\r'))
        ++first;
    while (end > first && (IsSpace(Text[end - 1]) || Text[end - 1] == '\r'))
        --end;
    return Text.substr(first, end - first);
}

// A line's fields, or the text of what is wrong with it. Reads from At to
// the end of the line (the end of a quoted field's last line), counting the
// line breaks it passes in Line.
class TLineReader
{
public:
    // At and Line are the caller's own variables, held by reference, so Fields advances Parse's
    // position and line count directly.
    TLineReader(const std::string &Text, size_t &At, int &Line)
        : Text(Text)
        , At(At)
        , Line(Line)
    { }

    std::optional<std::vector<std::string>> Fields(std::string &Error);

private:
    // The '\n' that ends a line is never consumed here; Parse steps over it after Fields returns.
    bool AtEnd() const { return At >= Text.size() || Text[At] == '\n'; }
    void SkipSpaces()
    {
        while (At < Text.size() && (IsSpace(Text[At]) || Text[At] == '\r'))
            ++At;
    }
    void SkipToLineEnd()
    {
        while (!AtEnd())
            ++At;
    }

    const std::string &Text;
    size_t &At;
    int &Line;
};

// Example: `"a,b", cx20, -8.5  # note` gives "a,b", "cx20" and "-8.5", leaving At on the line's
// '\n'. A '#' ends the line only once one field has been read, so a first field may contain '#'.
std::optional<std::vector<std::string>> TLineReader::Fields(std::string &Error)
{
    std::vector<std::string> fields;
    for (;;) {
        SkipSpaces();
        std::string field;
        if (At < Text.size() && Text[At] == '"') {
            ++At;
            for (;;) {
                if (At >= Text.size()) {
                    Error = SSettingsOpenQuote;
                    return std::nullopt;
                }
                // Inside quotes, a doubled quote stands for one quote; any other quote closes the
                // field.
                if (Text[At] == '"' && At + 1 < Text.size() && Text[At + 1] == '"') {
                    field += '"';
                    At += 2;
                } else if (Text[At] == '"') {
                    ++At;
                    break;
                } else {
                    // A line break inside quotes is counted, so the next line Parse reads gets the
                    // right number.
                    if (Text[At] == '\n')
                        ++Line;
                    field += Text[At++];
                }
            }
            SkipSpaces();
            // After a closing quote only spaces may follow before a comma, the line end, or a
            // comment after the first field; `"a"b` is refused.
            if (!AtEnd() && Text[At] != ',' && !(Text[At] == '#' && !fields.empty())) {
                Error = SSettingsAfterQuote;
                return std::nullopt;
            }
        } else {
            // A '#' in a name is part of it; after the name it starts a comment.
            const size_t start = At;
            while (!AtEnd() && Text[At] != ',' && !(Text[At] == '#' && !fields.empty()))
                ++At;
            // Leading spaces were already skipped by SkipSpaces; Trimmed removes the trailing ones
            // before the comma or comment.
            field = Trimmed(Text.substr(start, At - start));
        }
        fields.push_back(std::move(field));
        // A '#' can only be met here after the first field, so the rest of the line is a comment.
        if (AtEnd() || Text[At] == '#') {
            SkipToLineEnd();
            return fields;
        }
        // A trailing comma still starts another field, so "a," yields "a" and an empty field.
        ++At; // the comma
    }
}

// Text as a decimal number (digits, an optional point and digits, an
// optional sign): no exponent, hex, infinity or NaN.
std::optional<double> DecimalNumber(const std::string &Text)
{
    // "-8.5" passes (sign, digits, point, digits); ".5", "8." and "1e3" are refused before
    // from_chars is reached.
    size_t at = Text.empty() || (Text[0] != '-' && Text[0] != '+') ? 0 : 1;
    const size_t digitsStart = at;
    while (at < Text.size() && std::isdigit(static_cast<unsigned char>(Text[at])))
        ++at;
    if (at == digitsStart)
        return std::nullopt;
    if (at < Text.size() && Text[at] == '.') {
        const size_t fraction = ++at;
        while (at < Text.size() && std::isdigit(static_cast<unsigned char>(Text[at])))
            ++at;
        if (at == fraction)
            return std::nullopt;
    }
    if (at != Text.size())
        return std::nullopt;
    // from_chars takes no '+'.
    const size_t from = Text[0] == '+' ? 1 : 0;
    double value = 0.0;
    const auto result = std::from_chars(Text.data() + from, Text.data() + Text.size(), value);
    if (result.ec != std::errc() || result.ptr != Text.data() + Text.size())
        return std::nullopt;
    return value;
}

// The start of the message; the caller appends the quoted value that broke the rule.
std::string LevelRule()
{
    return SSettingsLevel + std::string("from ") + FixedText(ReferenceLevel::MinDb, 1) + " to "
            + FixedText(ReferenceLevel::MaxDb, 1) + " in steps of "
            + FixedText(ReferenceLevel::StepDb, 1) + ", not ";
}

// These are the cases Parse would otherwise misread: a leading '#' makes a comment line, outer
// spaces would be trimmed, and a comma or quote would split the field.
bool NeedsQuotes(const std::string &Input)
{
    return Input.empty() || Input.find_first_of(",\"\r\n") != std::string::npos
            || Input.front() == '#' || IsSpace(Input.front()) || IsSpace(Input.back());
}

// How lines and inputs are compared: the file itself where it exists, its
// path's spelling otherwise.
struct TPathKey
{
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    std::string Normal;

    // Existing files sort after missing ones. An existing file and a missing path therefore never
    // compare equal, even when their spellings would match.
    bool operator<(const TPathKey &Other) const
    {
        if (Exists != Other.Exists)
            return Exists < Other.Exists;
        if (Exists)
            return std::pair(Device, Inode) < std::pair(Other.Device, Other.Inode);
        return Normal < Other.Normal;
    }
};

// stat follows symbolic links, so a link and its target get the same key.
TPathKey KeyOf(const std::string &Path)
{
    TPathKey key;
    struct stat st
    {
    };
    if (::stat(Path.c_str(), &st) == 0) {
        key.Exists = true;
        key.Device = st.st_dev;
        key.Inode = st.st_ino;
    } else {
        key.Normal = NormalisedPath(Path);
    }
    return key;
}

} // namespace

// With the current folder "/home/x", "a/../b//./c" becomes "/home/x/b/c". Empty parts and "." are
// dropped, and ".." pops one part but never goes above "/". getcwd is retried with a doubled
// buffer while it reports ERANGE.
std::string NormalisedPath(const std::string &Path)
{
    std::string full = Path;
    if (full.empty() || full.front() != '/') {
        std::string cwd(4096, '\0');
        while (!::getcwd(cwd.data(), cwd.size()) && errno == ERANGE)
            cwd.resize(cwd.size() * 2);
        cwd.resize(std::char_traits<char>::length(cwd.c_str()));
        full = cwd + "/" + full;
    }
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= full.size()) {
        size_t slash = full.find('/', at);
        if (slash == std::string::npos)
            slash = full.size();
        const std::string part = full.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string normal;
    for (const std::string &part : parts)
        normal += "/" + part;
    return normal.empty() ? "/" : normal;
}

// fstat runs on the opened descriptor, so the checks apply to the file that is actually read. A
// directory is refused with EISDIR. Data is read in 64 KiB blocks, and reads interrupted by EINTR
// are retried.
bool TSettingsFile::Read(const std::string &Path, TSettingsProblem &Problem)
{
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st
    {
    };
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        Problem = {QuoteName(Path), MessageBody(SCannotReadSettings) + OpenReason(Path, error)};
        return false;
    }
    std::string text;
    int error = 0;
    if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
    } else {
        char block[65536];
        for (;;) {
            const ssize_t n = ::read(fd, block, sizeof block);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error = errno;
            // The size is checked before each append, so reading stops at most one block after the
            // limit is passed, and the check below then refuses the file.
            if (n <= 0 || text.size() > MaxSettingsBytes)
                break;
            text.append(block, size_t(n));
        }
    }
    ::close(fd);
    if (error != 0) {
        Problem = {QuoteName(Path), MessageBody(SCannotReadSettings) + OpenReason(Path, error)};
        return false;
    }
    if (text.size() > MaxSettingsBytes) {
        Problem = {QuoteName(Path), MessageBody(SCannotReadSettings) + SSettingsTooLong};
        return false;
    }
    // Relative inputs are the settings file's neighbours; a pipe has none.
    std::string folder;
    // Only a regular file has a folder for relative inputs. A pipe leaves Folder empty, so those
    // inputs resolve from the current folder.
    if (S_ISREG(st.st_mode)) {
        const size_t slash = Path.rfind('/');
        // The folder keeps its trailing slash so that Folder + input forms the path; "s.txt" gives
        // an empty folder.
        folder = slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
    }
    return Parse(text, Path, folder, Problem);
}

// On any failure FLines is cleared, so a refused file never leaves some of its lines behind.
// lineNumber is fixed where a line starts, so an error in a quoted field that spans lines names
// its first line.
bool TSettingsFile::Parse(const std::string &Text, const std::string &FileName,
                          const std::string &Folder, TSettingsProblem &Problem)
{
    Name = FileName;
    FLines.clear();
    int line = 1;
    // A UTF-8 byte order mark at the start is skipped.
    size_t at = Text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::map<TPathKey, int> named;
    while (at < Text.size()) {
        const int lineNumber = line;
        const auto fail = [&](const std::string &What) {
            Problem = {QuoteName(Name) + ":" + std::to_string(lineNumber), What};
            FLines.clear();
            return false;
        };
        size_t start = at;
        while (start < Text.size() && (IsSpace(Text[start]) || Text[start] == '\r'))
            ++start;
        // A line holding only spaces, or whose first non-space byte is '#', is skipped whole.
        const bool blank = start >= Text.size() || Text[start] == '\n' || Text[start] == '#';
        std::optional<std::vector<std::string>> fields;
        std::string what;
        if (blank) {
            at = Text.find('\n', start);
            at = at == std::string::npos ? Text.size() : at;
        } else {
            fields = TLineReader(Text, at, line).Fields(what);
            if (!fields)
                return fail(what);
        }
        // A final line with no newline leaves at at the end without counting another line.
        if (at < Text.size()) {
            ++at; // the line break
            ++line;
        }
        if (blank)
            continue;
        // "a, cx20" and "a, cx20, -8.5, x" are both refused; only three fields are accepted.
        if (fields->size() != 3)
            return fail(SSettingsFields);
        const std::string &input = (*fields)[0];
        if (input.empty())
            return fail(SSettingsNoInput);
        const std::optional<TCXMode> mode = CXModeFromName((*fields)[1]);
        if (!mode)
            return fail(SSettingsMode + QuoteName("\"" + (*fields)[1] + "\""));
        const std::optional<double> level = DecimalNumber((*fields)[2]);
        // The level must already lie on the grid: a value that OnGrid would move is refused, not
        // rounded.
        if (!level || !ReferenceLevel::InRange(*level) || ReferenceLevel::OnGrid(*level) != *level)
            return fail(LevelRule() + QuoteName("\"" + (*fields)[2] + "\""));
        TSettingsLine entry;
        entry.LineNumber = lineNumber;
        entry.Input = input;
        entry.Path = input.front() == '/' ? input : Folder + input;
        entry.Mode = *mode;
        entry.LevelDb = *level;
        // Two spellings of one file, or one path written twice, collide here, and the error names
        // the earlier line.
        const auto [before, isNew] = named.emplace(KeyOf(entry.Path), lineNumber);
        if (!isNew)
            return fail(SSettingsSameInput + std::to_string(before->second));
        FLines.push_back(std::move(entry));
    }
    return true;
}

// Keys are taken again at match time, so files created since Parse are compared by device and
// inode. Several inputs that resolve to one line all point to it, and each line no input reached
// is reported as unused.
TSettingsMatch TSettingsFile::Match(const std::vector<std::string> &Inputs) const
{
    std::map<TPathKey, size_t> lineOf;
    for (size_t i = 0; i < FLines.size(); ++i)
        lineOf.emplace(KeyOf(FLines[i].Path), i);
    TSettingsMatch match;
    std::vector<bool> used(FLines.size(), false);
    for (const std::string &input : Inputs) {
        const auto found = lineOf.find(KeyOf(input));
        if (found == lineOf.end()) {
            match.LineOf.push_back(std::nullopt);
            continue;
        }
        match.LineOf.push_back(found->second);
        used[found->second] = true;
    }
    for (size_t i = 0; i < FLines.size(); ++i)
        if (!used[i])
            match.Unused.push_back({QuoteName(Name) + ":" + std::to_string(FLines[i].LineNumber),
                                    SSettingsUnused + QuoteName(FLines[i].Input)});
    return match;
}

// Quotes are doubled inside the quoted form and the level is snapped to the grid with one decimal,
// so Parse reads the line back to the same input, mode and level.
std::string FormatSettingsLine(const std::string &Input, TCXMode Mode, double LevelDb)
{
    std::string line;
    if (NeedsQuotes(Input)) {
        line += '"';
        for (const char c : Input) {
            if (c == '"')
                line += '"';
            line += c;
        }
        line += '"';
    } else {
        line += Input;
    }
    line += ", ";
    line += CXModeName(Mode);
    line += ", ";
    line += FixedText(ReferenceLevel::OnGrid(LevelDb), 1);
    line += '\n';
    return line;
}
