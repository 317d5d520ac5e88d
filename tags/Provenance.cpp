// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/Provenance.h"

#include "tags/InfoFields.h"

#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/tfilestream.h>
#include <taglib/xiphcomment.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>

namespace {

struct TModeName
{
    TCXMode Mode;
    const char *Name;
};
// The one table both ProvenanceText and ParseProvenance use, so a mode is written and read by the
// same name.
constexpr TModeName ModeNames[] = {
        {TCXMode::CX20, "cx20"},
        {TCXMode::CX15, "cx15"},
        {TCXMode::FilterOnly, "filter"},
};

} // namespace

std::string ProvenanceText(const TProvenance &Provenance)
{
    // A mode that the table lacks is written as "cx20".
    const char *mode = "cx20";
    for (const TModeName &m : ModeNames)
        if (m.Mode == Provenance.Mode)
            mode = m.Name;
    char level[32];
    // A tenth of a dB is the level's own step; "-0.0" would read as a fault.
    const double tenths = std::round(Provenance.LevelDb * 10.0);
    // E.g. -0.04 dB rounds to -0 tenths and is written "0.0"; -9.96 dB gives -100 tenths, "-10.0".
    std::snprintf(level, sizeof level, "%.1f", tenths == 0.0 ? 0.0 : tenths / 10.0);
    return Provenance.Tool + " " + Provenance.Version + ", mode " + mode + ", level " + level
            + " dB" + (Provenance.Cx.empty() ? "" : "; " + Provenance.Cx);
}

std::optional<TProvenance> ParseProvenance(const std::string &Text)
{
    // The whole text must match: a level with exactly one decimal, and an optional "; " tail of
    // one line, the CX plan.
    static const std::regex form(
            R"(([A-Za-z][A-Za-z0-9_-]*) ([0-9][0-9A-Za-z.+~-]*), mode ([a-z0-9]+), level (-?[0-9]+\.[0-9]) dB(?:; ([^\n]+))?)");
    std::smatch match;
    if (!std::regex_match(Text, match, form))
        return std::nullopt;
    TProvenance provenance;
    provenance.Tool = match[1];
    provenance.Version = match[2];
    bool known = false;
    for (const TModeName &m : ModeNames)
        if (match[3] == m.Name) {
            provenance.Mode = m.Mode;
            known = true;
        }
    if (!known)
        return std::nullopt;
    provenance.LevelDb = std::stod(match[4]);
    // An empty submatch when there is no tail, so Cx stays empty.
    provenance.Cx = match[5];
    return provenance;
}

std::optional<TProvenance> ReadProvenance(const std::string &Path)
{
    // A WAVE whose ISFT is not ours gives none here without a FLAC being tried.
    const std::optional<std::string> info = ReadInfoField(Path, ProvenanceInfoId);
    if (info)
        return ParseProvenance(*info);
    // Not a RIFF or RF64 WAVE: a FLAC, if TagLib takes it as one.
    TagLib::FileStream stream(Path.c_str(), true);
    if (!stream.isOpen() || stream.readBlock(4) != TagLib::ByteVector("fLaC"))
        return std::nullopt;
    // Back to the start after the four bytes of the check, before TagLib reads the stream.
    stream.seek(0);
    TagLib::FLAC::File flac(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!flac.isValid() || !flac.hasXiphComment())
        return std::nullopt;
    const TagLib::Ogg::FieldListMap fields = flac.xiphComment()->fieldListMap();
    const auto it = fields.find(ProvenanceVorbisKey);
    if (it == fields.end() || it->second.isEmpty())
        return std::nullopt;
    // Only the first value under the key is parsed.
    return ParseProvenance(it->second.front().to8Bit(true));
}
