// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The fields of a WAV's LIST INFO chunk in the terms of the other containers'
// tags (Vorbis comment names, which TagLib's property maps use too), and the
// one edit our tools make to such a chunk: an entry set, every other byte kept.

// The Vorbis comment name of a LIST INFO entry ("INAM" -> "TITLE"), or
// nullptr for an entry the table does not know.
const char *VorbisKeyOfInfo(const std::string &InfoId);
// The LIST INFO entry for a Vorbis comment name ("TITLE" -> "INAM"), or
// nullptr for a name a WAV has no entry for.
const char *InfoIdOfVorbisKey(const std::string &Key);

// The entries of a LIST chunk body of type INFO, in file order, their text as
// UTF-8 (text that is no valid UTF-8 is taken as Latin-1, as older tools wrote
// it), read by TagLib; empty for another body.
std::vector<std::pair<std::string, std::string>> InfoEntries(const std::vector<uint8_t> &ListBody);

// ListBody (a LIST chunk body of type INFO) with every entry Id removed and
// one entry Id holding Text appended: every other byte as it was.
std::vector<uint8_t> WithInfoEntry(const std::vector<uint8_t> &ListBody, const std::string &Id,
                                   const std::string &Text);
// A new LIST body of type INFO holding Entries (text as UTF-8).
std::vector<uint8_t> InfoBody(const std::vector<std::pair<std::string, std::string>> &Entries);

// The text of the LIST INFO entry Id in the RIFF or RF64 WAVE file at Path (its
// first LIST INFO chunk), read without changing the file; none when the file
// is no WAVE or has no such entry.
std::optional<std::string> ReadInfoField(const std::string &Path, const std::string &Id);
