// SPDX-License-Identifier: GPL-3.0-or-later
#include "life/DecodeTrace.h"

#include "life/TraceRow.h"

#include <utility>

namespace {

// Line with Column added before its end.
std::string WithColumn(std::string Line, const char *Column)
{
    if (!Line.empty() && Line.back() == '\n')
        Line.pop_back();
    return Line + "," + Column + "\n";
}

} // namespace

bool TDecodeTrace::Open(const TOutputFile &File)
{
    return Text.Open(File);
}

void TDecodeTrace::Attach(TDecodeJob &Job, const TSampleSource &Source, const TCXCalc &Calc,
                          bool WithMode)
{
    NextFrame = Source.FramesRead();
    Text.Write(WithMode ? WithColumn(TraceCsvHeader(), "cx") : TraceCsvHeader());
    // After the encoding, so that the row carries the codec's own clip count.
    Job.OnBlockEncoded = [this, &Job, &Source, &Calc, WithMode,
                          before = std::move(Job.OnBlockEncoded)] {
        if (before)
            before();
        // The frames this block read; none in the end pass.
        const uint64_t read = Job.InputFramesRead();
        if (read <= NextFrame || !Text.IsOpen())
            return;
        const uint32_t frames = static_cast<uint32_t>(read - NextFrame);
        const TTraceRow row
                = MakeTraceRow(NextFrame, Source.SampleRate(), Calc.GetAction(), Job.InputLeft(),
                               Job.InputRight(), Job.OutputLeft(), Job.OutputRight(), frames);
        const std::string line = FormatTraceCsv(row, Job.BlockClippedSamples());
        Text.Write(WithMode ? WithColumn(line, Calc.GetMode() == TCXMode::Copy ? "off" : "on")
                            : line);
        NextFrame = read;
        ++FRows;
    };
}
