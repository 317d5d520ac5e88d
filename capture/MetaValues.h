// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/CaptureMeta.h"

#include <cstdint>
#include <optional>
#include <string>

// What both metadata readers hold a value to, so that the same file gives
// the same verdict in either form. Each check returns what is wrong, for the
// brackets of the message, or nothing.

// The result for an error: its text, the file's quoted name, "(Detail)".
TCaptureMetaResult MetaFailure(TCaptureMetaError Error, const std::string &Path,
                               const std::string &Detail);

// The result for a file that could not be opened with Error: SCannotOpen,
// the quoted name and the system's reason, or what the name is instead of a
// file (a folder, a FIFO, a device).
TCaptureMetaResult MetaOpenFailure(const std::string &Path, int Error);

// "NTSC", "PAL", "PAL_M".
std::optional<TVideoSystem> ParseVideoSystem(const std::string &Name);

// Bits 1..64 and a finite rate above 0 and up to 1 MHz (sndfile's limit for
// any container); whether the pipeline reads the format is asked later
// (SampleEncodingOf).
std::optional<std::string> CheckPcmParameters(const TPcmAudioParameters &Pcm);

// A field's audio frames as recorded: -1 is "unknown"; beyond that 0 up to a
// second's frames at the rate (a field lasts 1/50 s or less).
enum class TMetaNumber { Unknown, Valid, Invalid };
TMetaNumber CheckAudioFrames(int64_t Frames, double RateHz);
// A VBI code: -1 is "nothing read"; otherwise 24 bits.
TMetaNumber CheckVbiCode(int64_t Code);
