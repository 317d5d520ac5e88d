// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// What --keep-metadata could not carry from an input to its output, or read
// at all: the lifecycle words it for the user (TagNoteText gives the one
// line: "pictures: not kept in a WAV output").
struct TTagNote
{
    enum class TWhat {
        Pictures, // front covers and other pictures
        Bext, // a WAV input's broadcast extension chunk
        Fields, // text fields the output has no place for; Detail names them
        Tags, // every tag: the container holds none
        Provenance, // the note of how the output was made
        ReadFailed, // the input's tags could not be read; Detail: why
        WriteFailed, // the output's tags could not be written; Detail: why
    };
    TWhat What = TWhat::Tags;
    std::string Container; // the output's ("WAV", "FLAC", "RF64", ...) or the input's
    std::string Detail;

    bool operator==(const TTagNote &) const = default;
};

// The note as a line for the user, without the file's name.
std::string TagNoteText(const TTagNote &Note);
