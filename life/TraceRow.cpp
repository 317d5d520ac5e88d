// SPDX-License-Identifier: GPL-3.0-or-later
#include "life/TraceRow.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

double PeakDbfs(const double *Left, const double *Right, size_t Count)
{
    double peak = 0.0;
    for (size_t i = 0; i < Count; ++i)
        peak = std::max({peak, std::fabs(Left[i]), std::fabs(Right[i])});
    // A Count of zero leaves peak at 0, so the row reads -inf just as for silence; a full-scale
    // sample gives 0 dBFS, and half scale gives about -6.02.
    return 20.0 * std::log10(peak); // -inf for silence
}

// Fixed decimals without the C locale's separator.
void Append(std::string &Line, double Value, int Decimals)
{
    // Infinity is written without decimals, so a silent side prints as -inf or inf.
    if (std::isinf(Value)) {
        Line += Value < 0.0 ? "-inf" : "inf";
        return;
    }
    char text[64];
    // to_chars ignores the locale, so 0.5 at 2 decimals is written as 0.50 with a dot.
    const auto end
            = std::to_chars(text, text + sizeof text, Value, std::chars_format::fixed, Decimals)
                      .ptr;
    Line.append(text, end);
}

} // namespace

TTraceRow MakeTraceRow(uint64_t FirstFrame, uint32_t SampleRate, double ActionDb,
                       const double *InLeft, const double *InRight, const double *OutLeft,
                       const double *OutRight, size_t Count)
{
    TTraceRow row;
    // A zero rate would divide by zero, so the time falls back to 0; for example, frame 96000 at
    // 48000 Hz starts at 2.000 s.
    row.TimeSeconds = SampleRate > 0 ? double(FirstFrame) / SampleRate : 0.0;
    row.ActionDb = ActionDb;
    row.PeakInDbfs = PeakDbfs(InLeft, InRight, Count);
    row.PeakOutDbfs = PeakDbfs(OutLeft, OutRight, Count);
    return row;
}

std::string TraceCsvHeader()
{
    return "time_s,action_db,peak_in_dbfs,peak_out_dbfs,clipped_samples\n";
}

std::string FormatTraceCsv(const TTraceRow &Row, uint64_t ClippedSamples)
{
    std::string line;
    // Time is written to the millisecond and the three dB columns to hundredths; the clipped count
    // is an integer.
    Append(line, Row.TimeSeconds, 3);
    line += ',';
    Append(line, Row.ActionDb, 2);
    line += ',';
    Append(line, Row.PeakInDbfs, 2);
    line += ',';
    Append(line, Row.PeakOutDbfs, 2);
    line += ',';
    line += std::to_string(ClippedSamples);
    line += '\n';
    return line;
}
