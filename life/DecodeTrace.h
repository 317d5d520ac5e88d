// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/cxcalc.h"
#include "decode/DecodeJob.h"
#include "life/TextOutput.h"
#include "samples/SampleSource.h"

#include <cstdint>

// --trace: one CSV row per block of a decode (time, expander action, peak
// input and output, samples clipped), the window's meter over the whole
// file. Rows are written as the job runs; the end pass, which writes nothing
// to the output, gets no row. The file is the life's to open and name.
class TDecodeTrace
{
public:
    TDecodeTrace() = default;
    TDecodeTrace(const TDecodeTrace &) = delete;
    TDecodeTrace &operator=(const TDecodeTrace &) = delete;

    // Writes into File (open); false when it cannot. The header line comes
    // with Attach.
    bool Open(const TOutputFile &File);

    // Hooks into Job's OnBlockEncoded after any handler already set there,
    // which still runs. Rows start at the frame the source starts at. Call
    // before the job runs; this object, the job, the source and the
    // processor must outlive the run. WithMode: a last column says whether
    // CX was on in the block (a capture whose mode changes), from Calc's
    // mode after it.
    void Attach(TDecodeJob &Job, const TSampleSource &Source, const TCXCalc &Calc,
                bool WithMode = false);

    // Flushes and closes; false when any row could not be written.
    bool Close() { return Text.Close(); }

    uint64_t Rows() const { return FRows; }

private:
    TTextOutput Text;
    uint64_t FRows = 0;
    uint64_t NextFrame = 0;
};
