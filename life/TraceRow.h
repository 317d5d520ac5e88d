// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One row of the per-block trace of a decode: what the expander did to the
// block and how loud it was on either side. Levels are peaks over both
// channels in dB relative to full scale 1.0; a silent side is -infinity.
struct TTraceRow
{
    double TimeSeconds = 0.0; // start of the block
    double ActionDb = 0.0; // expander action after the block (TCXCalc::GetAction)
    double PeakInDbfs = 0.0;
    double PeakOutDbfs = 0.0;
};

// The row for the Count frames from FirstFrame on; In and Out are the
// processor's input and output of that block (not the same arrays when the
// block was processed in place: keep the input).
TTraceRow MakeTraceRow(uint64_t FirstFrame, uint32_t SampleRate, double ActionDb,
                       const double *InLeft, const double *InRight, const double *OutLeft,
                       const double *OutRight, size_t Count);

// CSV: the header line and one row with the samples the codec clipped in
// that block, each ending in a newline; "." as decimal separator whatever the
// locale, silence as -inf.
std::string TraceCsvHeader();
std::string FormatTraceCsv(const TTraceRow &Row, uint64_t ClippedSamples);
