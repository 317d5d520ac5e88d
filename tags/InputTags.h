// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tags/TagNote.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One picture of an input's tags (a FLAC PICTURE block, an ID3v2 APIC frame).
struct TTagPicture
{
    int Type = 3; // the ID3v2/FLAC picture type: 3 is the front cover
    std::string MimeType;
    std::string Description;
    std::vector<uint8_t> Data;
};

// An input's tags as --keep-metadata carries them across containers, read by
// TagLib (and, for an AIFF's text chunks, which TagLib does not read, by a
// walk of its own): text fields under Vorbis comment names (TITLE, ARTIST,
// COMMENT, ...), a name repeated for each value, as
// UTF-8; pictures. A WAV input's LIST and bext chunks themselves are not read
// here: a WAV output takes them byte for byte (see TagPlan.h), other outputs
// take the LIST INFO entries that appear here as fields.
//   FLAC: its Vorbis comments and pictures.
//   WAV (RIFF, RF64): its LIST INFO entries (INAM -> TITLE, ..., InfoFields.h)
//     and, of a RIFF WAVE, an ID3v2 chunk's fields and pictures.
//   AIFF: NAME -> TITLE, AUTH -> ARTIST, "(c) " -> COPYRIGHT, ANNO and each
//     comment of a COMT chunk -> COMMENT, and an ID3 chunk's fields and
//     pictures.
//   W64 and headerless samples have no tags.
// A note of ours already in the input (TProvenance) is left out: the output
// gets its own.
struct TInputTags
{
    std::string Container; // "FLAC", "WAV", "RF64", "AIFF", "W64"; empty: no sound file
    std::vector<std::pair<std::string, std::string>> Fields;
    std::vector<TTagPicture> Pictures;
    bool HasBext = false; // a WAV input with a bext chunk
    std::vector<TTagNote> Notes; // tags that could not be read (ReadFailed)
};

// Reads the tags of the file at Path, which is never changed. Standard input
// ("-") and files that are no sound file give none, without a note.
TInputTags ReadInputTags(const std::string &Path);
