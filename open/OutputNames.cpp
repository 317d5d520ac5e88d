// SPDX-License-Identifier: GPL-3.0-or-later
#include "open/OutputNames.h"

#include "open/InputAcceptance.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

size_t CodePoints(const std::string &Text)
{
    size_t count = 0;
    // This counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é"
    // counts once.
    for (const char c : Text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

// Inserts Text before the extension of the file-name part of Name.
std::string BeforeExtension(const std::string &Name, const std::string &Text)
{
    const size_t slash = Name.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = Name.rfind('.');
    // A dot in a folder name is ignored: "a.b/song" gets Text at its end, while "song.wav" gets it
    // before ".wav".
    if (dot == std::string::npos || dot < nameStart)
        dot = Name.size();
    return Name.substr(0, dot) + Text + Name.substr(dot);
}

} // namespace

std::string ProposeOutputName(const std::string &InputName, const std::string &Suffix)
{
    // For example, Suffix "-x" gives "input-x.wav".
    if (InputName == "input.wav")
        return "input" + Suffix + ".wav";
    // A name of 240 or more code points is replaced by a fixed name rather than lengthened.
    if (CodePoints(InputName) >= 240)
        return "output.wav";
    return DecodedName(InputName, Suffix);
}

std::string DecodedName(const std::string &InputName, const std::string &Suffix)
{
    return BeforeExtension(InputName, Suffix);
}

std::string PartialName(const std::string &Output)
{
    constexpr size_t MaxNameBytes = 255;
    // For example, "out/song.wav" gives "out/song.partial.wav"; only its file-name part is held to
    // 255 bytes.
    const std::string partial = BeforeExtension(Output, ".partial");
    const size_t slash = partial.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (partial.size() - nameStart <= MaxNameBytes)
        return partial;
    // FNV-1a of the whole name: the same output always gets the same name.
    uint64_t hash = 1469598103934665603u;
    for (const char c : Output)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    const std::string ext = ExtensionOf(Output);
    // An extension longer than 8 bytes with its dot is dropped, so the short name stays short.
    return Output.substr(0, nameStart) + ".cx-" + hex + ".partial"
            + (ext.size() <= 8 ? ext : std::string());
}

std::string WritableName(const std::string &Name)
{
    const std::string ext = ExtensionOf(Name);
    // An empty extension counts as writable, so a name without one is kept; any other is swapped
    // for ".wav", so "a.mp3" becomes "a.wav".
    for (const char *writable : {"", ".wav", ".flac", ".rf64", ".w64", ".pcm", ".raw"})
        if (ext == writable)
            return Name;
    return Name.substr(0, Name.size() - ext.size()) + ".wav";
}
