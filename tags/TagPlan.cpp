// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/TagPlan.h"

#include "tags/InfoFields.h"

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/tfilestream.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

// A LIST chunk whose body begins with the type INFO; a body under 4 bytes is none.
bool IsInfoList(const TKeptChunk &Chunk)
{
    return Chunk.Id == MakeChunkId("LIST") && Chunk.Body.size() >= 4
            && std::memcmp(Chunk.Body.data(), "INFO", 4) == 0;
}

void PlanWav(TTagPlan &Plan, const TInputTags &Tags, std::vector<TKeptChunk> InputChunks,
             const std::optional<TProvenance> &Provenance)
{
    Plan.WavChunks = std::move(InputChunks);
    // Only the first INFO list gets additions. present holds the ids it already has, so the
    // input's own entries win over fields from other sources.
    auto list = std::find_if(Plan.WavChunks.begin(), Plan.WavChunks.end(), IsInfoList);
    std::vector<std::string> present;
    if (list != Plan.WavChunks.end())
        for (const auto &entry : InfoEntries(list->Body))
            present.push_back(entry.first);
    std::vector<std::pair<std::string, std::string>> added;
    std::vector<std::string> unmapped;
    for (const auto &[key, value] : Tags.Fields) {
        const char *mapped = InfoIdOfVorbisKey(key);
        // A known name maps through the table; an "INFO_" key of 5 + 4 characters, as ReadWav
        // makes it, goes back to its own id; any other name has no place.
        const std::string id = mapped                                ? mapped
                : key.size() == 9 && key.compare(0, 5, "INFO_") == 0 ? key.substr(5)
                                                                     : std::string();
        if (id.empty()) {
            // Each unplaced name is listed once, in first-seen order.
            if (std::find(unmapped.begin(), unmapped.end(), key) == unmapped.end())
                unmapped.push_back(key);
        } else if (std::find(present.begin(), present.end(), id) == present.end()) {
            added.emplace_back(id, value);
            present.push_back(id);
        }
    }
    // With nothing to add, the input's chunks pass unchanged.
    if (!added.empty() || Provenance) {
        if (list == Plan.WavChunks.end()) {
            Plan.WavChunks.push_back({MakeChunkId("LIST"), InfoBody({})});
            // push_back may reallocate, so the iterator is taken afresh at the new last chunk.
            list = Plan.WavChunks.end() - 1;
        }
        for (const auto &[id, value] : added)
            list->Body = WithInfoEntry(list->Body, id, value);
        if (Provenance)
            list->Body = WithInfoEntry(list->Body, ProvenanceInfoId, ProvenanceText(*Provenance));
    }
    if (!unmapped.empty()) {
        std::string names;
        for (const std::string &key : unmapped)
            names += (names.empty() ? "" : ", ") + key;
        // Names joined with ", ", e.g. "tags A, B: not kept in a WAV output".
        Plan.Notes.push_back({TTagNote::TWhat::Fields, "WAV", names});
    }
    if (!Tags.Pictures.empty())
        Plan.Notes.push_back({TTagNote::TWhat::Pictures, "WAV", {}});
}

} // namespace

uint64_t TTagPlan::WavChunksBytes() const
{
    uint64_t bytes = 0;
    for (const TKeptChunk &chunk : WavChunks)
        bytes += chunk.FileBytes();
    return bytes;
}

const char *TagTargetName(TTagTarget Target)
{
    switch (Target) {
    case TTagTarget::Wav:
        return "WAV";
    case TTagTarget::Flac:
        return "FLAC";
    case TTagTarget::Rf64:
        return "RF64";
    case TTagTarget::W64:
        return "W64";
    case TTagTarget::Raw:
        return "raw";
    }
    return "";
}

TTagPlan PlanTags(TTagTarget Target, const TInputTags &Tags, std::vector<TKeptChunk> InputChunks,
                  const std::optional<TProvenance> &Provenance)
{
    TTagPlan plan;
    plan.Target = Target;
    // The input's reading notes come first, so they are said with the plan's own.
    plan.Notes = Tags.Notes;
    const char *name = TagTargetName(Target);
    switch (Target) {
    case TTagTarget::Wav:
        PlanWav(plan, Tags, std::move(InputChunks), Provenance);
        break;
    case TTagTarget::Flac:
        // Every field goes to FLAC as it is, "INFO_" keys included.
        plan.Fields = Tags.Fields;
        if (Provenance)
            plan.Fields.emplace_back(ProvenanceVorbisKey, ProvenanceText(*Provenance));
        plan.Pictures = Tags.Pictures;
        if (Tags.HasBext)
            plan.Notes.push_back({TTagNote::TWhat::Bext, name, {}});
        break;
    case TTagTarget::Rf64:
    case TTagTarget::W64:
    case TTagTarget::Raw:
        // Our RF64 and W64 writer (libsndfile) and headerless samples take
        // no chunks of ours.
        if (!Tags.Fields.empty() || !Tags.Pictures.empty() || Tags.HasBext || !InputChunks.empty())
            plan.Notes.push_back({TTagNote::TWhat::Tags, name, {}});
        if (Provenance)
            plan.Notes.push_back({TTagNote::TWhat::Provenance, name, {}});
        break;
    }
    return plan;
}

namespace {

bool NothingToApply(const TTagPlan &Plan)
{
    // Only a FLAC plan with at least one field or picture is written; the provenance note counts
    // as a field.
    return Plan.Target != TTagTarget::Flac || (Plan.Fields.empty() && Plan.Pictures.empty());
}

std::vector<TTagNote> Failed(const std::string &Why)
{
    return {{TTagNote::TWhat::WriteFailed, "FLAC", Why}};
}

std::vector<TTagNote> ApplyFlac(TagLib::FileStream &Stream, const TTagPlan &Plan);

} // namespace

std::vector<TTagNote> ApplyTags(const std::string &PartialPath, const TTagPlan &Plan)
{
    if (NothingToApply(Plan))
        return {};
    // Opened for writing: the second argument false asks for no read-only stream.
    TagLib::FileStream stream(PartialPath.c_str(), false);
    return ApplyFlac(stream, Plan);
}

std::vector<TTagNote> ApplyTags(int Fd, const TTagPlan &Plan)
{
    // This overload takes the descriptor over, so it is closed here too.
    if (NothingToApply(Plan)) {
        ::close(Fd);
        return {};
    }
    if (Fd < 0)
        return Failed("the file cannot be opened for writing");
    // TagLib's stream over a descriptor closes it with the stream, once open.
    TagLib::FileStream stream(Fd, false);
    // A stream that did not open has not taken the descriptor, so it is closed here.
    if (!stream.isOpen()) {
        ::close(Fd);
        return Failed("the file cannot be opened for writing");
    }
    return ApplyFlac(stream, Plan);
}

namespace {

std::vector<TTagNote> ApplyFlac(TagLib::FileStream &Stream, const TTagPlan &Plan)
{
    const auto failed = Failed;
    TagLib::FileStream &stream = Stream;
    // A stream that could not be opened, or only read-only, fails before TagLib parses anything.
    if (!stream.isOpen() || stream.readOnly())
        return failed("the file cannot be opened for writing");
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid())
        return failed("TagLib does not take the file as FLAC");
    // xiphComment(true) makes a comment block when the file has none; removeAllFields leaves only
    // the plan's fields.
    TagLib::Ogg::XiphComment *comment = file.xiphComment(true);
    comment->removeAllFields();
    for (const auto &[key, value] : Plan.Fields)
        comment->addField(TagLib::String(key, TagLib::String::UTF8),
                          TagLib::String(value, TagLib::String::UTF8), false);
    // Every earlier picture is removed, so the file ends with only the plan's.
    file.removePictures();
    for (const TTagPicture &picture : Plan.Pictures) {
        auto block = std::make_unique<TagLib::FLAC::Picture>();
        block->setType(TagLib::FLAC::Picture::Type(picture.Type));
        block->setMimeType(TagLib::String(picture.MimeType, TagLib::String::UTF8));
        block->setDescription(TagLib::String(picture.Description, TagLib::String::UTF8));
        block->setData(TagLib::ByteVector(reinterpret_cast<const char *>(picture.Data.data()),
                                          static_cast<unsigned int>(picture.Data.size())));
        file.addPicture(block.release()); // the file owns what it is given
    }
    // A failed save gives a WriteFailed note, which the caller treats as a failed output.
    if (!file.save())
        return failed("TagLib could not save the tags");
    return {};
}

} // namespace
