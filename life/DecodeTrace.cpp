#include "life/DecodeTrace.h"

#include "life/TraceRow.h"

#include <utility>

bool TDecodeTrace::Open(const TOutputFile &File)
{
    return Text.Open(File) && Text.Write(TraceCsvHeader());
}

void TDecodeTrace::Attach(TDecodeJob &Job, const TSampleSource &Source, const TCXCalc &Calc)
{
    NextFrame = Source.FramesRead();
    // After the encoding, so that the row carries the codec's own clip count.
    Job.OnBlockEncoded = [this, &Job, &Source, &Calc, before = std::move(Job.OnBlockEncoded)] {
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
        Text.Write(FormatTraceCsv(row, Job.BlockClippedSamples()));
        NextFrame = read;
        ++FRows;
    };
}
