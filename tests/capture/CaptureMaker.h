// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Capture metadata as the LaserDisc tool chain writes it beside NAME.pcm,
// made from a table of fields: NAME.tbc.db (SQLite, the current schema) and
// NAME.tbc.json (older releases). For the tests, the benchmark and the fuzz
// seeds; needs SQLite, not GoogleTest.

#include "capture/CaptureMeta.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// Line-16 codes as discs carry them: a CX status in the top twelve bits,
// something else in the low twelve (which the status does not depend on).
inline constexpr uint32_t kCxOnCode = 0x8DC5A3;
inline constexpr uint32_t kCxOffCode = 0x8BA0F1;
// A programme status code of another kind: no CX status.
inline constexpr uint32_t kOtherCode = 0x8E1234;

// A sample rate as a fraction: 44100/1, 48000/1, or 44100000/1001 (locked
// to NTSC line timing, 735 frames a field).
struct TRateFraction
{
    uint64_t Num = 44100;
    uint64_t Den = 1;
    double Hz() const { return double(Num) / double(Den); }
};

// Fields at Rate for System, one per character of Flags, with the line-16
// code it names: 'N' CX on, 'F' CX off, 'o' a code without CX status, '-'
// nothing read. Each field's audio frames are its exact share of the
// capture's frames, rounded down at both ends (so that they add up to the
// share of all fields), then moved by +Wobble, -Wobble alternately, as a
// real capture's fields vary.
std::vector<TCaptureField> FieldsFromFlags(const std::string &Flags, TVideoSystem System,
                                           TRateFraction Rate, uint32_t Wobble = 0);

struct TMadeCapture
{
    // What to write. Fields without AudioFrames are written without a count
    // (NULL, or no audioSamples key); with HasVbi every field gets its VBI
    // record (a Line16Code of none as NULL, or -1), without it none does.
    TCaptureMeta Meta;
    // JSON: videoParameters.isSourcePal instead of system, as the oldest
    // files have it (NTSC or PAL only).
    bool OldestJson = false;
    // Every other per-field value real files carry (sync confidence,
    // burst level, positions, drop-outs, VITS metrics): files of real size.
    bool Rich = false;
    // SQLite's page size (512 to 65536); 0 keeps SQLite's (4096). Small
    // pages make small files (the fuzz seeds).
    uint32_t PageBytes = 0;
};

// False, with SQLite's reason in Error where given, when the file could
// not be written. Path must not exist.
bool WriteCaptureDb(const std::string &Path, const TMadeCapture &Capture,
                    std::string *Error = nullptr);
std::string CaptureJsonText(const TMadeCapture &Capture);
bool WriteCaptureJson(const std::string &Path, const TMadeCapture &Capture);
// Runs Sql on the database at Path: damage made to order. False on an error.
bool ExecSql(const std::string &Path, const std::string &Sql);

} // namespace testkit
