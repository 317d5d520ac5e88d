#include "cli/Trace.h"

#include "cli/ClipCount.h"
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

void TDecodeTrace::Attach(TDecodeJob &Job, TWavFileIn &WavIn, const TCXCalc &Calc)
{
    WavIn.OnBufferReady = [this](const uint8_t *, uint32_t Bytes) { BlockBytes = Bytes; };
    Job.OnBlockProcessed = [this, &Job, &WavIn, &Calc, before = std::move(Job.OnBlockProcessed)] {
        if (before)
            before();
        const TPcmFormat format {WavIn.BlockAlign(), WavIn.Channels(), WavIn.FormatTag()};
        const uint32_t frames = CodecFrames(format, BlockBytes);
        if (frames == 0)
            return;
        const TCXTraceRow row
                = MakeTraceRow(NextFrame, WavIn.SampleRate(), Calc.GetAction(), Job.InputLeft(),
                               Job.InputRight(), Job.OutputLeft(), Job.OutputRight(), frames);
        const uint64_t clipped
                = CountClippedSamples(format, Job.OutputLeft(), Job.OutputRight(), frames);
        File << FormatTraceCsv(row, clipped);
        NextFrame += frames;
        ++FRows;
    };
}

bool TDecodeTrace::Close()
{
    File.close();
    return !File.fail();
}
