// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/InputTags.h"

#include "base/ByteInput.h"
#include "base/LittleEndian.h"
#include "base/LockedFile.h"
#include "tags/InfoFields.h"
#include "tags/Provenance.h"
#include "wav/WavFileIn.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstring>

#include <fcntl.h>

namespace {

// Drops the provenance note, which each output gets afresh, and empty values, and keeps a key and
// value pair only once. An equal pair read again, such as the same TITLE from LIST INFO and from
// an ID3v2 chunk, is skipped, while a different value under the same key is appended. The linear
// search keeps first-seen order.
void AddField(TInputTags &Tags, const std::string &Key, const std::string &Value)
{
    if (Key == ProvenanceVorbisKey || Value.empty())
        return;
    const std::pair<std::string, std::string> field(Key, Value);
    if (std::find(Tags.Fields.begin(), Tags.Fields.end(), field) == Tags.Fields.end())
        Tags.Fields.push_back(field);
}

void AddPicture(TInputTags &Tags, int Type, const TagLib::String &Mime,
                const TagLib::String &Description, const TagLib::ByteVector &Data)
{
    TTagPicture picture;
    picture.Type = Type;
    // to8Bit(true) gives UTF-8, the form every field and picture text takes in TInputTags.
    picture.MimeType = Mime.to8Bit(true);
    picture.Description = Description.to8Bit(true);
    picture.Data.assign(Data.begin(), Data.end());
    Tags.Pictures.push_back(std::move(picture));
}

// An ID3v2 tag inside a WAV or AIFF: its fields by TagLib's names, its pictures.
void AddId3(TInputTags &Tags, TagLib::ID3v2::Tag *Tag)
{
    if (!Tag)
        return;
    // TagLib's property map gives the ID3v2 frames under its own names, one list entry for each
    // value.
    const TagLib::PropertyMap properties = Tag->properties();
    for (const auto &[key, values] : properties)
        for (const TagLib::String &value : values)
            AddField(Tags, key.to8Bit(true), value.to8Bit(true));
    // Pictures are not in the property map, so APIC frames are read directly; a frame that does
    // not cast to AttachedPictureFrame is skipped.
    for (TagLib::ID3v2::Frame *frame : Tag->frameListMap()["APIC"]) {
        if (const auto *apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame))
            AddPicture(Tags, int(apic->type()), apic->mimeType(), apic->description(),
                       apic->picture());
    }
}

void ReadFlac(TInputTags &Tags, const std::string &Path)
{
    // The stream is opened read-only, so the input is never changed; the last argument false keeps
    // TagLib from reading audio properties.
    TagLib::FileStream stream(Path.c_str(), true);
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid()) {
        Tags.Notes.push_back({TTagNote::TWhat::ReadFailed, "FLAC", "TagLib does not take it"});
        return;
    }
    if (file.hasXiphComment()) {
        const TagLib::Ogg::FieldListMap fields = file.xiphComment()->fieldListMap();
        // Vorbis comment names are case-insensitive; upper() makes "title" and "TITLE" one key,
        // matching the upper-case names the other containers' fields get.
        for (const auto &[key, values] : fields)
            for (const TagLib::String &value : values)
                AddField(Tags, key.upper().to8Bit(true), value.to8Bit(true));
    }
    for (const TagLib::FLAC::Picture *picture : file.pictureList())
        AddPicture(Tags, int(picture->type()), picture->mimeType(), picture->description(),
                   picture->data());
}

void ReadWav(TInputTags &Tags, const std::string &Path, bool Riff)
{
    // Our own reader walks the chunk list for RIFF and RF64 alike; TagLib is used below only for a
    // RIFF's ID3v2 chunk.
    TWavFileIn reader;
    reader.Filename = Path;
    if (!reader.Open()) {
        Tags.Notes.push_back(
                {TTagNote::TWhat::ReadFailed, Tags.Container, std::strerror(reader.OpenError())});
        return;
    }
    // Only the first LIST chunk that yields INFO entries is read. A LIST that fails to read or has
    // another type leaves info false, so the next LIST is tried. The walk goes on after it so that
    // a later bext still sets HasBext.
    bool info = false;
    for (const TChunkPlace &place : reader.ListChunks()) {
        if (place.Head.Id == MakeChunkId("bext"))
            Tags.HasBext = true;
        if (place.Head.Id != MakeChunkId("LIST") || info)
            continue;
        std::vector<uint8_t> body;
        if (!reader.ReadChunkBody(place, body))
            continue;
        const auto entries = InfoEntries(body);
        info = !entries.empty();
        for (const auto &[id, text] : entries) {
            // An ISFT that parses as our note is left out; an ISFT another program wrote is kept
            // as an ordinary field.
            if (id == ProvenanceInfoId && ParseProvenance(text))
                continue;
            const char *key = VorbisKeyOfInfo(id);
            // An entry the table does not know keeps its id behind "INFO_", e.g. "ICMS" becomes
            // "INFO_ICMS", which PlanWav turns back into the same entry for a WAV output.
            AddField(Tags, key ? key : "INFO_" + id, text);
        }
    }
    // Closed before TagLib opens the same path again.
    reader.Close();
    if (!Riff)
        return; // TagLib takes no RF64
    TagLib::FileStream stream(Path.c_str(), true);
    TagLib::RIFF::WAV::File file(&stream, false);
    if (file.isValid() && file.hasID3v2Tag())
        AddId3(Tags, file.ID3v2Tag());
}

// Big-endian value of the first Bytes bytes (at most 4), e.g. {0x01, 0x02} gives 258.
uint32_t GetBe(const uint8_t *p, int Bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < Bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

// An AIFF COMT chunk (what sox writes for --comment): a count, then comments
// of a time stamp, a marker, a length and the text, each padded to even.
void ReadAiffComments(TInputTags &Tags, TByteInput &In, uint64_t Body, uint32_t Size)
{
    // The whole body is read at once; a body without its 2-byte count, or a short read, gives no
    // comments.
    std::vector<uint8_t> body(Size);
    if (Size < 2 || In.ReadAt(Body, body.data(), Size) != Size)
        return;
    const uint32_t count = GetBe(body.data(), 2);
    size_t pos = 2;
    // Each comment head is 8 bytes with its length at offset 6; the walk stops when fewer than 8
    // bytes remain, whatever the count says.
    for (uint32_t i = 0; i < count && pos + 8 <= body.size(); ++i) {
        const uint32_t length = GetBe(body.data() + pos + 6, 2);
        pos += 8;
        // A length running past the body ends the walk; comments already read are kept.
        if (length > body.size() - pos)
            return;
        std::string text(body.begin() + long(pos), body.begin() + long(pos + length));
        // The text ends at its first NUL, if it has one.
        text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
        AddField(Tags, "COMMENT", text);
        // Odd lengths carry a pad byte: a length of 5 moves pos by 6.
        pos += length + (length & 1u);
    }
}

// AIFF's own text chunks, which TagLib leaves: big-endian sizes, even padding.
void ReadAiff(TInputTags &Tags, const std::string &Path)
{
    struct TText
    {
        const char *Id;
        const char *Key;
    };
    // The four-byte chunk ids, "(c) " with its trailing space, and the field name each becomes.
    static constexpr TText Texts[]
            = {{"NAME", "TITLE"}, {"AUTH", "ARTIST"}, {"(c) ", "COPYRIGHT"}, {"ANNO", "COMMENT"}};
    const int fd = OpenLockedRegularFile(Path, O_RDONLY, TLockMode::Shared);
    if (fd < 0) {
        Tags.Notes.push_back({TTagNote::TWhat::ReadFailed, "AIFF", std::strerror(errno)});
        return;
    }
    TByteInput in(fd, true);
    // An unknown length counts as 0, so the walk reads nothing.
    const uint64_t length = in.Length().value_or(0);
    uint8_t head[8];
    // Chunks begin at 12, after the FORM id, its size and the form type. The walk stops at the end
    // or at a short read.
    for (uint64_t pos = 12; pos + 8 <= length && in.ReadAt(pos, head, 8) == 8;) {
        const uint32_t size = GetBe(head + 4, 4);
        // A chunk whose size runs past the file's end stops the walk, so a truncated chunk is not
        // read.
        if (size > length - pos - 8)
            break;
        if (std::memcmp(head, "COMT", 4) == 0)
            ReadAiffComments(Tags, in, pos + 8, size);
        for (const TText &text : Texts) {
            if (std::memcmp(head, text.Id, 4) != 0)
                continue;
            std::string body(size, '\0');
            if (in.ReadAt(pos + 8, reinterpret_cast<uint8_t *>(body.data()), size) != size)
                break;
            body.erase(std::find(body.begin(), body.end(), '\0'), body.end());
            AddField(Tags, text.Key, body);
        }
        // Head, body and pad: a chunk of size 13 at 12 puts the next at 12 + 8 + 13 + 1 = 34.
        pos += 8 + uint64_t(size) + (size & 1u);
    }
    // TagLib reads the AIFF's ID3 chunk, read-only.
    TagLib::FileStream stream(Path.c_str(), true);
    TagLib::RIFF::AIFF::File file(&stream, false);
    if (file.isValid() && file.hasID3v2Tag())
        AddId3(Tags, file.tag());
}

} // namespace

// The container is told by the first 12 bytes: the id at offset 0, the form type at offset 8.
TInputTags ReadInputTags(const std::string &Path)
{
    TInputTags tags;
    if (Path == "-")
        return tags;
    uint8_t magic[12] = {};
    {
        const int fd = OpenLockedRegularFile(Path, O_RDONLY, TLockMode::Shared);
        if (fd < 0)
            return tags;
        TByteInput in(fd, true);
        // A file shorter than 12 bytes is no sound file: no tags and no note.
        if (in.ReadAt(0, magic, sizeof magic) != sizeof magic)
            return tags;
    }
    const auto is
            = [&](size_t At, const char *Text) { return std::memcmp(magic + At, Text, 4) == 0; };
    if (is(0, "fLaC")) {
        tags.Container = "FLAC";
        ReadFlac(tags, Path);
    } else if ((is(0, "RIFF") || is(0, "RF64")) && is(8, "WAVE")) {
        tags.Container = is(0, "RIFF") ? "WAV" : "RF64";
        ReadWav(tags, Path, is(0, "RIFF"));
    } else if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"))) {
        tags.Container = "AIFF";
        ReadAiff(tags, Path);
    } else if (is(0, "riff")) {
        tags.Container = "W64";
    }
    return tags;
}
