// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tags/InputTags.h"
#include "tags/Provenance.h"
#include "tags/TagNote.h"
#include "wav/WavHead.h"

#include <optional>
#include <string>
#include <vector>

// --keep-metadata for one output: which of the input's tags (ReadInputTags,
// read before the job) the output will hold, and where, planned before the
// job; a FLAC output's written by ApplyTags into the finished file.
//
// The life of a file calls, only with --keep-metadata (without it no output
// byte changes):
//   1. before the job: ReadInputTags(input); for a WAV input also the LIST and
//      bext chunks as the output rule reads them (TKeptChunks);
//   2. PlanTags(target, tags, those chunks, provenance): a WAV output gets
//      plan.WavChunks in place of the kept chunks (to its sink, before the job
//      begins); plan.Notes are said, whatever happens next;
//   3. after the job, before the partial file is renamed: ApplyTags(partial
//      path, plan); a WriteFailed note there means the file may be damaged:
//      the output is failed and kept partial.

// The output's container, as the output's plan names it; a WAV stream
// (standard output, a device) is a Wav here: its chunks go before the data.
enum class TTagTarget { Wav, Flac, Rf64, W64, Raw };

// The container's name in the notes: "WAV", "FLAC", "RF64", "W64", "raw".
const char *TagTargetName(TTagTarget Target);

struct TTagPlan
{
    TTagTarget Target = TTagTarget::Wav;
    // Wav: the chunks the WAV writer writes. A WAV input's LIST and bext
    // chunks byte for byte, in their order; fields of other kinds (an ID3
    // chunk's, another container's) that have a LIST INFO entry and are not
    // there yet are appended to the first LIST INFO chunk (made when there is
    // none), and the provenance note is set as its ISFT entry, which takes
    // the place of an ISFT the input had. Every other byte as the input's.
    std::vector<TKeptChunk> WavChunks;
    // Flac: the Vorbis comments and pictures ApplyTags writes, the provenance
    // note among the comments (ProvenanceVorbisKey). TagLib writes comments
    // ordered by name, each name's values in their order.
    std::vector<std::pair<std::string, std::string>> Fields;
    std::vector<TTagPicture> Pictures;
    // What the output will not hold (the input's reading notes too).
    std::vector<TTagNote> Notes;

    // What WavChunks add to a WAV file: heads, bodies, pad bytes.
    uint64_t WavChunksBytes() const;
};

// InputChunks: a WAV input's LIST and bext chunks (empty for other inputs).
// Provenance: the note to add, if any.
TTagPlan PlanTags(TTagTarget Target, const TInputTags &Tags, std::vector<TKeptChunk> InputChunks,
                  const std::optional<TProvenance> &Provenance);

// Writes a FLAC plan into the FLAC file at PartialPath, whose audio the job
// has finished: its Vorbis comments become the plan's Fields (comments the
// file had are replaced), its pictures the plan's. Nothing for other targets,
// nor for an empty plan. Returns WriteFailed notes (TagLib's reason).
std::vector<TTagNote> ApplyTags(const std::string &PartialPath, const TTagPlan &Plan);
// The same into the file open as Fd (read and write; taken over and closed),
// so that the file written is the one the output rule opened, whatever its
// name is meanwhile.
std::vector<TTagNote> ApplyTags(int Fd, const TTagPlan &Plan);
