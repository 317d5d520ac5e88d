// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The data bytes a decode should give, computed without the job: the input
// (whole frames) through the codec, the processor and the codec back, in
// pieces of PieceFrames. Pieces unlike the job's blocks show that the job's
// output does not depend on where its blocks fall; pieces equal to them let
// BeforePiece(i, calc) act where a change made between the job's blocks
// i - 1 and i would; ModeChanges change the mode at any frame.

#include "cx/cxcalc.h"
#include "pcm/pcmcodec.h"
#include "support/LittleEndian.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace testkit {

struct TReference
{
    TCXMode Mode = TCXMode::CX20;
    double LevelDb = -10.0;
    uint32_t SampleRate = 44100;
    TRateRows Rows = TRateRows::Tabled; // cxdecode's decodes: Derived
    TSampleFormat Format {TSampleEncoding::S16, 2};
    uint32_t PieceFrames = 1000;
    std::function<void(int, TCXCalc &)> BeforePiece;
    // SetMode(Mode) before frame Frame (rising frames): a piece ends at each.
    std::vector<std::pair<uint32_t, TCXMode>> ModeChanges;
    // When set, receives the number of decoded samples outside the integer
    // format's range (what truncation and clamping to full scale change),
    // counted here from the decoded doubles, not by the codec.
    uint64_t *Clipped = nullptr;
};

Bytes ReferenceDecode(const Bytes &Data, const TReference &How);

} // namespace testkit
