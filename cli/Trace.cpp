#include "cli/Trace.h"

#include "cx/cxtrace.h"
#include "decode/inputcheck.h"

#include <utility>

bool TDecodeTrace::Open(const std::string &Path, const std::string &InputPath)
{
    if (TOutputRefusal({InputPath}, {Path}).Refuses(0))
        return false;
    File.open(Path, std::ios::binary | std::ios::trunc);
    File << TraceCsvHeader();
    return File.good();
}

void TDecodeTrace::Attach(TDecodeJob &Job, const TSampleSource &Source, const TCXCalc &Calc)
{
    // After the encoding, so that the row carries the codec's own clip count.
    Job.OnBlockEncoded = [this, &Job, &Source, &Calc, before = std::move(Job.OnBlockEncoded)] {
        if (before)
            before();
        // The frames this block read; none in the end pass.
        const uint64_t read = Job.InputFramesRead();
        if (read <= NextFrame)
            return;
        const uint32_t frames = static_cast<uint32_t>(read - NextFrame);
        const TCXTraceRow row
                = MakeTraceRow(NextFrame, Source.SampleRate(), Calc.GetAction(), Job.InputLeft(),
                               Job.InputRight(), Job.OutputLeft(), Job.OutputRight(), frames);
        File << FormatTraceCsv(row, Job.BlockClippedSamples());
        NextFrame = read;
        ++FRows;
    };
}

bool TDecodeTrace::Close()
{
    File.close();
    return !File.fail();
}
