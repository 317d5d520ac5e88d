// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/InfoFields.h"

#include "base/LittleEndian.h"
#include "wav/WavFileIn.h"

#include <taglib/infotag.h>

#include <algorithm>
#include <cstring>

namespace {

// Each row pairs a four-character INFO chunk id with the Vorbis comment key it stands for.
struct TInfoField
{
    const char *Id;
    const char *Key;
};

// Both directions: the first row of a name wins when a WAV is written.
constexpr TInfoField Fields[] = {
        {"INAM", "TITLE"},        {"IART", "ARTIST"},      {"IPRD", "ALBUM"},
        {"ICMT", "COMMENT"},      {"IGNR", "GENRE"},       {"ICRD", "DATE"},
        {"IPRT", "TRACKNUMBER"},  {"ITRK", "TRACKNUMBER"}, {"ICOP", "COPYRIGHT"},
        {"IENG", "ENGINEER"},     {"ITCH", "ENCODEDBY"},   {"ISFT", "ENCODER"},
        {"ISRC", "SOURCE"},       {"ISRF", "SOURCEMEDIA"}, {"IMED", "MEDIA"},
        {"ISBJ", "SUBJECT"},      {"IKEY", "KEYWORDS"},    {"ILNG", "LANGUAGE"},
        {"ICMS", "COMMISSIONED"}, {"IWRI", "WRITER"},      {"IMUS", "COMPOSER"},
        {"IPRO", "PRODUCER"},     {"ISTR", "PERFORMER"},   {"ILAB", "LABEL"},
};

// UTF-8 where the bytes are valid UTF-8, Latin-1 otherwise.
class TUtf8Handler final : public TagLib::RIFF::Info::StringHandler
{
public:
    // Trailing zero bytes (the terminator and any pad byte) are cut before the text is judged, so
    // they neither end up in the value nor count against UTF-8.
    TagLib::String parse(const TagLib::ByteVector &Data) const override
    {
        TagLib::ByteVector text = Data;
        while (!text.isEmpty() && text[text.size() - 1] == '\0')
            text.resize(text.size() - 1);
        return ValidUtf8(text) ? TagLib::String(text, TagLib::String::UTF8)
                               : TagLib::String(text, TagLib::String::Latin1);
    }
    // Writing is always UTF-8, which parse then reads back as UTF-8.
    TagLib::ByteVector render(const TagLib::String &Text) const override
    {
        return Text.data(TagLib::String::UTF8);
    }

private:
    // Only the lead-byte patterns and the 10xxxxxx form of continuation bytes are checked. C3 A9
    // passes, while a lone E9 asks for two bytes past the end and fails, so that text is read as
    // Latin-1.
    static bool ValidUtf8(const TagLib::ByteVector &Bytes)
    {
        const size_t n = Bytes.size();
        for (size_t i = 0; i < n;) {
            const auto c = static_cast<uint8_t>(Bytes[i]);
            const size_t more = c < 0x80 ? 0
                    : (c & 0xE0) == 0xC0 ? 1
                    : (c & 0xF0) == 0xE0 ? 2
                    : (c & 0xF8) == 0xF0 ? 3
                                         : n;
            // A byte that is no lead byte sets more to n, which always overruns and fails.
            if (i + more >= n)
                return false;
            for (size_t k = 1; k <= more; ++k)
                if ((static_cast<uint8_t>(Bytes[i + k]) & 0xC0) != 0x80)
                    return false;
            i += more + 1;
        }
        return true;
    }
};

// Exactly four id bytes are written: a shorter id is padded with spaces, a longer one cut.
void PutId(std::vector<uint8_t> &Out, const std::string &Id)
{
    for (size_t i = 0; i < 4; ++i)
        Out.push_back(i < Id.size() ? uint8_t(Id[i]) : uint8_t(' '));
}

void AppendEntry(std::vector<uint8_t> &Out, const std::string &Id, const std::string &Text)
{
    // The text with its terminating zero, padded to an even size.
    const uint32_t size = uint32_t(Text.size() + 1);
    PutId(Out, Id);
    uint8_t le[4];
    PutLe32(le, size);
    Out.insert(Out.end(), le, le + 4);
    Out.insert(Out.end(), Text.begin(), Text.end());
    Out.push_back(0);
    // For example, "ab" gives size 3, so one pad byte follows its zero and the entry is 12 bytes;
    // "abc" gives size 4 and no pad.
    if (size & 1u)
        Out.push_back(0);
}

// A LIST body is INFO only when its form type, the first four bytes, says so.
bool IsInfoBody(const std::vector<uint8_t> &Body)
{
    return Body.size() >= 4 && std::memcmp(Body.data(), "INFO", 4) == 0;
}

} // namespace

const char *VorbisKeyOfInfo(const std::string &InfoId)
{
    for (const TInfoField &f : Fields)
        if (InfoId == f.Id)
            return f.Key;
    return nullptr;
}

// This returns the first row with Key, so TRACKNUMBER is written as IPRT, while VorbisKeyOfInfo
// reads both IPRT and ITRK back as TRACKNUMBER. A key with no row gives null.
const char *InfoIdOfVorbisKey(const std::string &Key)
{
    for (const TInfoField &f : Fields)
        if (Key == f.Key)
            return f.Id;
    return nullptr;
}

std::vector<std::pair<std::string, std::string>> InfoEntries(const std::vector<uint8_t> &ListBody)
{
    std::vector<std::pair<std::string, std::string>> entries;
    if (!IsInfoBody(ListBody))
        return entries;
    // The handler is static, so the pointer TagLib keeps stays valid after this call. The setting
    // applies to all of TagLib's INFO tags, not just this one.
    static const TUtf8Handler handler;
    TagLib::RIFF::Info::Tag::setStringHandler(&handler);
    const TagLib::RIFF::Info::Tag tag(
            TagLib::ByteVector(reinterpret_cast<const char *>(ListBody.data()),
                               static_cast<unsigned int>(ListBody.size())));
    // TagLib keeps them by id; the body gives their order.
    const TagLib::RIFF::Info::FieldListMap fields = tag.fieldListMap();
    // The walk starts after the form type. Each entry advances pos by its 8-byte head, its size
    // and a pad byte for an odd size, and the walk ends where no full head fits.
    for (size_t pos = 4; pos + 8 <= ListBody.size();) {
        const std::string id(ListBody.begin() + long(pos), ListBody.begin() + long(pos) + 4);
        const uint32_t size = GetLe32(ListBody.data() + pos + 4);
        const auto it = fields.find(TagLib::ByteVector(id.c_str(), 4));
        // Only ids that TagLib holds a non-empty value for are kept, and the text is TagLib's
        // parse, not the raw bytes.
        if (it != fields.end() && !it->second.isEmpty()) {
            bool seen = false;
            // An id met again is skipped, so each id appears once, at its first place.
            for (const auto &e : entries)
                seen = seen || e.first == id;
            if (!seen)
                entries.emplace_back(id, it->second.to8Bit(true));
        }
        pos += 8 + uint64_t(size) + (size & 1u);
    }
    return entries;
}

std::vector<uint8_t> WithInfoEntry(const std::vector<uint8_t> &ListBody, const std::string &Id,
                                   const std::string &Text)
{
    // The form type is copied first, then every entry with another id in order. All entries with
    // Id are dropped, and the new one goes last.
    std::vector<uint8_t> out(ListBody.begin(),
                             ListBody.begin() + std::min<size_t>(4, ListBody.size()));
    size_t pos = 4;
    while (pos + 8 <= ListBody.size()) {
        const uint32_t size = GetLe32(ListBody.data() + pos + 4);
        // End is clamped to the body, so a size that runs past the end copies the rest and ends
        // the walk.
        const uint64_t end
                = std::min<uint64_t>(ListBody.size(), pos + 8 + uint64_t(size) + (size & 1u));
        if (std::memcmp(ListBody.data() + pos, Id.data(), 4) != 0)
            out.insert(out.end(), ListBody.begin() + long(pos), ListBody.begin() + long(end));
        pos = size_t(end);
    }
    // A rest too short for an entry head stays where it was.
    out.insert(out.end(), ListBody.begin() + long(std::min(pos, ListBody.size())), ListBody.end());
    AppendEntry(out, Id, Text);
    return out;
}

// This builds a fresh body in Entries' order, duplicates included.
std::vector<uint8_t> InfoBody(const std::vector<std::pair<std::string, std::string>> &Entries)
{
    std::vector<uint8_t> body {'I', 'N', 'F', 'O'};
    for (const auto &[id, text] : Entries)
        AppendEntry(body, id, text);
    return body;
}

std::optional<std::string> ReadInfoField(const std::string &Path, const std::string &Id)
{
    TWavFileIn reader;
    reader.Filename = Path;
    if (!reader.Open())
        return std::nullopt;
    // Only the first LIST chunk whose body is INFO is searched, so an Id missing there gives
    // nothing even if a later LIST holds it.
    for (const TChunkPlace &place : reader.ListChunks()) {
        if (place.Head.Id != MakeChunkId("LIST"))
            continue;
        std::vector<uint8_t> body;
        if (!reader.ReadChunkBody(place, body) || !IsInfoBody(body))
            continue;
        for (const auto &[id, text] : InfoEntries(body))
            if (id == Id)
                return text;
        return std::nullopt;
    }
    return std::nullopt;
}
