// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/cxmode.h"

#include <optional>
#include <string>

// How an output was made, as our tools note it in the output itself with
// --keep-metadata (see TagPlan.h for where each container keeps it): the
// tool and its version, the expander's mode and its reference level. The note
// is one line of text, "cxdecode 1.4.0, mode cx20, level -10.0 dB", so a
// person reading the tags sees it as it is meant, and a folder walk can tell
// our outputs by it.
struct TProvenance
{
    std::string Tool; // "cxdecode"
    std::string Version; // "1.4.0"
    TCXMode Mode = TCXMode::CX20;
    double LevelDb = 0.0; // the reference level, written to a tenth of a dB
    // A LaserDisc capture's CX plan ("CX on 0:00:00.000–0:41:12.345, off …");
    // empty for any other input.
    std::string Cx;

    bool operator==(const TProvenance &) const = default;
};

// The Vorbis comment that holds the note in a FLAC output.
inline constexpr char ProvenanceVorbisKey[] = "OSTREL_CX_DECODE";
// The LIST INFO entry that holds it in a WAV output (the software that made
// the file).
inline constexpr char ProvenanceInfoId[] = "ISFT";

// The note's text.
std::string ProvenanceText(const TProvenance &Provenance);
// The note back from its text; none for any other text (a tag another
// program wrote, a mode or level that is no value of ours).
std::optional<TProvenance> ParseProvenance(const std::string &Text);

// The note in the file at Path (a FLAC's Vorbis comment, a RIFF or RF64
// WAVE's LIST INFO entry), read without changing the file; none when the
// file has none, is of another kind or cannot be read.
std::optional<TProvenance> ReadProvenance(const std::string &Path);
