// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a capture in any container cxdecode opens, decoded over
// a stretch as --from/--to decode it (the last four bytes pick the stretch
// and the lead-in): the stretch source seeks the input, the job runs the
// expander over the lead-in and writes from the stretch's first frame. The
// output must hold exactly the stretch's frames, and be the same bytes as a
// decode of lead-in and stretch together with the lead-in cut off; a
// pipelined job must write the same.

#include "MemFile.h"
#include "cx/cxcalc.h"
#include "decode/DecodeJob.h"
#include "decode/PipelinedJob.h"
#include "open/CommandLineInput.h"
#include "samples/RawPcmOut.h"
#include "samples/StretchSource.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TRun
{
    TJobResult Result;
    std::string Bytes;
    uint32_t BlockAlign;
};

// Frames [LeadIn, To) of the input through the expander, written from First
// on, in the input's encoding; Slots 0 runs on this thread.
TRun Decode(const std::string &Path, int OutFd, uint64_t LeadIn, uint64_t To, uint64_t First,
            uint32_t Slots, TCXMode Mode)
{
    const std::unique_ptr<TOpenedInput> Input = OpenInput(Path, {});
    if (!Input->Source || !Input->Source->CanSeek())
        __builtin_trap(); // it opened before
    TSampleSource &Source = *Input->Source;
    TStretchSource Stretch(Source, LeadIn, To);
    TRawPcmOut Out;
    if (::ftruncate(OutFd, 0) != 0 || ::lseek(OutFd, 0, SEEK_SET) != 0
        || !Out.Open(OutFd, Source.Format().Encoding, 2))
        __builtin_trap();
    const uint32_t BlockAlign = 2 * SampleBytes(Source.Format().Encoding);
    TCXCalc Calc;
    Calc.SetRateRows(TRateRows::Derived); // as cxdecode
    TDecodeJob Job(Stretch, Out, Calc, Source.Format().Encoding);
    Job.SetProcessingMode(Mode);
    Job.SetFirstWrittenFrame(First);
    const TJobResult Result
            = Slots == 0 ? Job.RunJob().Result : TPipelinedJob(Job, Slots).Run().Result;
    return {Result, MemFileBytes(OutFd), BlockAlign};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    static const int InFd = MemFile("stretch_fuzz_in");
    static const int OutFd = MemFile("stretch_fuzz_out");
    static const int RefFd = MemFile("stretch_fuzz_ref");
    static const std::string InPath = MemFilePath(InFd);
    if (Size < 4)
        return 0;
    FillMemFile(InFd, Data, Size);
    uint64_t Frames = 0;
    {
        const std::unique_ptr<TOpenedInput> Input = OpenInput(InPath, {});
        if (!Input->Source || !Input->Source->FrameCount() || *Input->Source->FrameCount() == 0)
            return 0;
        Frames = *Input->Source->FrameCount();
    }
    const uint8_t *Pick = Data + Size - 4;
    const uint64_t From = (uint64_t(Pick[0]) << 8 | Pick[1]) % Frames;
    const uint64_t To = From + 1 + uint64_t(Pick[2]) * 7 % (Frames - From + 8); // may pass the end
    const uint64_t LeadIn = From - (uint64_t(Pick[3]) * 3 % (From + 1));
    const TCXMode Mode = Pick[3] & 1 ? TCXMode::CX20 : TCXMode::CX15;

    const TRun Stretch = Decode(InPath, OutFd, LeadIn, To, From, 0, Mode);
    if (Stretch.Result != TJobResult::Done && Stretch.Result != TJobResult::InputReadError)
        __builtin_trap();
    const TRun Pipelined = Decode(InPath, OutFd, LeadIn, To, From, 1 + Size % 8, Mode);
    if (Pipelined.Result != Stretch.Result || Pipelined.Bytes != Stretch.Bytes)
        __builtin_trap();
    if (Stretch.Result != TJobResult::Done)
        return 0;
    const uint64_t End = std::min(To, Frames);
    if (Stretch.Bytes.size() != (End - From) * Stretch.BlockAlign)
        __builtin_trap();
    // The lead-in is decoded, not written: the same as writing it and cutting it off.
    const TRun Whole = Decode(InPath, RefFd, LeadIn, To, 0, 0, Mode);
    if (Whole.Result != TJobResult::Done || Whole.Bytes.size() != (End - LeadIn) * Whole.BlockAlign
        || Whole.Bytes.compare((From - LeadIn) * Whole.BlockAlign, std::string::npos, Stretch.Bytes)
                != 0)
        __builtin_trap();
    return 0;
}
