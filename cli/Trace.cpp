/*
 * Writes the decode trace as CSV through a duplicate of an output's descriptor. Open writes the
 * header. Attach chains a row writer onto the job's block hook, and that writer tracks the first
 * frame not yet reported. Close reports whether any write failed. Failed stays set from the first
 * failed write until the next Open.
 */
#include "cli/Trace.h"

#include "cx/cxtrace.h"

#include <unistd.h>

#include <utility>

TDecodeTrace::~TDecodeTrace()
{
    Close();
}

bool TDecodeTrace::Open(const TOutputFile &Output)
{
    // Closing first keeps a second Open from leaking the earlier stream.
    Close();
    Failed = false;
    const int fd = Output.Duplicate();
    File = fd < 0 ? nullptr : ::fdopen(fd, "w");
    if (!File) {
        // fdopen failed, so no stream owns the duplicate and it is closed here.
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    Failed = std::fputs(TraceCsvHeader().c_str(), File) < 0;
    return !Failed;
}

void TDecodeTrace::Attach(TDecodeJob &Job, const TSampleSource &Source, const TCXCalc &Calc)
{
    // Frames the source had already read before the run are never reported.
    NextFrame = Source.FramesRead();
    // After the encoding, so that the row carries the codec's own clip count.
    Job.OnBlockEncoded = [this, &Job, &Source, &Calc, before = std::move(Job.OnBlockEncoded)] {
        if (before)
            before();
        // The frames this block read; none in the end pass.
        const uint64_t read = Job.InputFramesRead();
        if (read <= NextFrame || !File)
            return;
        // For example, NextFrame 4096 and read 8192 give a row of 4096 frames starting at frame
        // 4096.
        const uint32_t frames = static_cast<uint32_t>(read - NextFrame);
        const TCXTraceRow row
                = MakeTraceRow(NextFrame, Source.SampleRate(), Calc.GetAction(), Job.InputLeft(),
                               Job.InputRight(), Job.OutputLeft(), Job.OutputRight(), frames);
        if (std::fputs(FormatTraceCsv(row, Job.BlockClippedSamples()).c_str(), File) < 0)
            Failed = true;
        NextFrame = read;
        ++FRows;
    };
}

bool TDecodeTrace::Close()
{
    if (!File)
        return !Failed;
    // A failing fclose, which can report a write still buffered, also marks the trace as failed.
    if (std::fclose(File) != 0)
        Failed = true;
    File = nullptr;
    return !Failed;
}
