#pragma once

// The data bytes a decode should give, computed without the job: the whole
// input through the codec, the processor in pieces of PieceFrames, the codec
// back. Pieces unlike the job's blocks show that the job's output does not
// depend on where its blocks fall; pieces equal to them let BeforePiece(i,
// calc) act where a change made between the job's blocks i - 1 and i would.

#include "cx/cxcalc.h"
#include "pcm/pcmcodec.h"
#include "support/LittleEndian.h"

#include <cstdint>
#include <functional>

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
    // When set, receives the number of decoded samples outside the integer
    // format's range (what truncation and clamping to full scale change),
    // counted here from the decoded doubles, not by the codec.
    uint64_t *Clipped = nullptr;
};

Bytes ReferenceDecode(const Bytes &Data, const TReference &How);

} // namespace testkit
