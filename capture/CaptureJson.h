// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/CaptureMeta.h"

#include <string>

// NAME.tbc.json, the metadata of older releases of the tool chain: the object
// pcmAudioParameters (sampleRate, bits, isSigned, isLittleEndian),
// videoParameters (system, or in the oldest files isSourcePal), and the array
// fields, in capture order, each with seqNo (from 1; where given it must
// count 1, 2, 3, ...), audioSamples and vbi.vbiData ([line 16, line 17,
// line 18]); keys in any order. Read in one pass by simdjson's On-Demand
// parser, which indexes the whole file before anything is taken from it (a
// file cut short, an unclosed string, bytes that are not UTF-8 are refused
// as damaged) and checks every value this reader takes; the values it
// passes over (drop-outs, VITS metrics, ...) are skipped, not checked. Any
// error returns no fields at all, never a part of them. -1 for audioSamples
// or a VBI code is the tool chain's "unknown".
TCaptureMetaResult ReadCaptureJson(const std::string &Path);
