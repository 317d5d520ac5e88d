#pragma once

#include "capture/CaptureMeta.h"

#include <string>

// NAME.tbc.json, the metadata of older releases of the tool chain: the object
// pcmAudioParameters (sampleRate, bits, isSigned, isLittleEndian),
// videoParameters (system, or in the oldest files isSourcePal), and the array
// fields, in capture order, each with seqNo (from 1; where given it must
// count 1, 2, 3, ...), audioSamples and vbi.vbiData ([line 16, line 17,
// line 18]). Parsed whole with simdjson (about 1 GB/s) before anything is
// taken from it, so a file cut short or malformed anywhere is refused as
// damaged rather than read in part. Keys the reader does not use are passed
// over; -1 for audioSamples or a VBI code is the tool chain's "unknown".
TCaptureMetaResult ReadCaptureJson(const std::string &Path);
