// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "open/InputAcceptance.h"
#include "pcm/SampleEncoding.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Acceptance of an input under the command line's rule, which every ability
// of the tools (decode, stretch, calibration, trace, cxencode) shares: a
// plain WAV the window's rule accepts goes through our reader exactly as in
// the window; every other container through libsndfile, headerless samples
// with --raw, two mono files as a pair; any rate from LeadLagMinRateHz to
// LeadLagMaxRateHz (8000..384000 Hz); two channels.

// How the command line says to read its inputs.
struct TInputChoice
{
    std::optional<TSampleEncoding> Raw; // --raw: headerless stereo in this encoding
    uint32_t RawRateHz = 0; // --rate, with --raw
    std::string PairRight; // --pair: the right channel's file; the path is the left one's
};

// Opens Path under the command line's rule ("-" is standard input). Refused
// inputs get the window's texts where it has one (see base/MessageBody.h);
// the result's Source is set only for an accepted input. Standard input
// without --raw that holds no known head is refused ("no WAV, RF64, W64,
// FLAC or AIFF head; headerless samples need --raw ...").
std::unique_ptr<TOpenedInput> OpenInput(const std::string &Path, const TInputChoice &Choice);
