// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pcm/SampleEncoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the LaserDisc tool chain (ld-decode and its tools) records beside a
// capture's headerless soundtrack NAME.pcm: the video system, the format of
// the .pcm, and per video field the stereo frames of .pcm that belong to it
// and the VBI code read on its line 16 (which carries the CX status).
// Current releases write NAME.tbc.db (SQLite), older ones NAME.tbc.json; both
// read into the same TCaptureMeta, and the same capture gives the same one.

enum class TVideoSystem {
    NTSC,
    PAL,
    PAL_M,
};

// "NTSC", "PAL", "PAL_M", as the metadata writes them.
const char *VideoSystemName(TVideoSystem System);
// Fields a second: 60000/1001 for NTSC and PAL-M, 50 for PAL.
double FieldRateHz(TVideoSystem System);

// The .pcm's sample format as the metadata states it.
struct TPcmAudioParameters
{
    uint32_t Bits = 16;
    bool IsSigned = true;
    bool IsLittleEndian = true;
    // As written: 44100, 48000, or 44100000/1001 = 44055.944... where the
    // audio is locked to NTSC line timing (exactly 735 frames a field).
    double SampleRateHz = 44100.0;

    bool operator==(const TPcmAudioParameters &) const = default;
};

// One video field, in the order the .pcm holds their audio.
struct TCaptureField
{
    // Stereo frames of .pcm belonging to this field; none where the metadata
    // did not record them (FieldStartFrames then uses the system's field rate).
    std::optional<uint32_t> AudioFrames;
    // The 24-bit code read on VBI line 16; none where nothing was read.
    std::optional<uint32_t> Line16Code;

    bool operator==(const TCaptureField &) const = default;
};

struct TCaptureMeta
{
    TVideoSystem System = TVideoSystem::NTSC;
    TPcmAudioParameters Pcm;
    std::vector<TCaptureField> Fields; // never empty in a read result
    // The tool chain's VBI step ran: at least one field has its VBI codes
    // recorded (a line-16 code or an explicit "nothing read").
    bool HasVbi = false;

    bool operator==(const TCaptureMeta &) const = default;
};

// Why a metadata file gave no TCaptureMeta; each has its text in
// capture/CaptureTexts.h, followed by the file's name and what was found.
enum class TCaptureMetaError {
    None,
    CannotOpen, // SCannotOpen: not there, no regular file, unreadable
    Damaged, // SCaptureMetaDamaged: not SQLite or JSON, malformed, cut short
    Incomplete, // SCaptureMetaIncomplete: a table, key or value it needs is missing
    BadValue, // SCaptureMetaBadValue: a value of the wrong type or out of range
    Inconsistent, // SCaptureMetaInconsistent: fields out of order, VBI of an absent field
};

struct TCaptureMetaResult
{
    TCaptureMetaError Error = TCaptureMetaError::None;
    // The whole line for the user when Error is set: the text of the error,
    // the file's quoted name and, in brackets, what was found.
    std::string Message;
    TCaptureMeta Meta; // valid when Error is None

    bool Ok() const { return Error == TCaptureMetaError::None; }
};

// Reads NAME.tbc.db or NAME.tbc.json, told apart by content (an SQLite file
// starts with "SQLite format 3"), never by name. The file is only read.
TCaptureMetaResult ReadCaptureMeta(const std::string &Path);

// The first frame of every field in the .pcm, and the total behind the last:
// Fields.size() + 1 entries. A field without AudioFrames gets the system's
// share at the metadata's rate (735.735... NTSC at 44100 Hz, 882 PAL),
// rounded so that such fields in a row add up to the exact share.
std::vector<uint64_t> FieldStartFrames(const TCaptureMeta &Meta);

// The metadata against the .pcm it is to describe. Captures cut or
// extended by a frame or so still match; more than a field apart, the
// metadata is from another capture (or the .pcm was cut).
enum class TPcmLengthMatch {
    Exact,
    WithinAField, // a warning: decoded, the last segment ends with the .pcm
    OtherCapture, // an error: the plan would switch at wrong frames
};

struct TPcmLengthCheck
{
    TPcmLengthMatch Match = TPcmLengthMatch::Exact;
    uint64_t MetaFrames = 0; // FieldStartFrames' total
    uint64_t PcmFrames = 0;
};

TPcmLengthCheck CheckPcmLength(const TCaptureMeta &Meta, uint64_t PcmFrames);
// The line for the user for WithinAField and OtherCapture (empty for Exact),
// naming both files: e.g. "Capture metadata is from another capture: 'a.tbc.db'
// counts 7938000 frames, 'a.pcm' holds 4000000".
std::string PcmLengthText(const TPcmLengthCheck &Check, const std::string &MetaName,
                          const std::string &PcmName);

// The codec's encoding for the .pcm's format: 16, 24 or 32 bits, signed,
// little-endian; none for any other (the pipeline does not read it).
std::optional<TSampleEncoding> SampleEncodingOf(const TPcmAudioParameters &Pcm);

// The rate the pipeline runs at and the WAV head states: the nearest whole
// Hz (44056 for 44055.944...). A head holds whole Hz only; the nearest keeps
// the sound against the video within 47 ms an hour (44100 would drift
// 3.6 s), a pitch error of 0.02 cent, and the expander's time constants
// within 1.3e-5 of their values at the exact rate, far inside the tolerance
// of the circuit it models.
uint32_t WholeRateHz(double RateHz);

// "16-bit signed little-endian, 44100 Hz"; a rate that is not whole Hz is
// given to the millihertz with the rate of the output's head:
// "16-bit signed little-endian, 44055.944 Hz (44056 Hz in the output's head)".
std::string PcmParametersText(const TPcmAudioParameters &Pcm);
