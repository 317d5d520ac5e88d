// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a capture in any container libsndfile reads (FLAC, RF64,
// W64, extensible WAV, AIFF), decoded end to end by the decode job to a raw
// output, in turn or pipelined: whatever the input, neither the reader nor the
// job may fault or hang, and the output holds exactly the frames the source
// delivered.

#include "MemFile.h"
#include "cx/cxcalc.h"
#include "decode/DecodeJob.h"
#include "decode/PipelinedJob.h"
#include "samples/RawPcmOut.h"
#include "sndfile/SndFileIn.h"

#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    static const int InFd = MemFile("sndfile_fuzz_in");
    static const int OutFd = MemFile("sndfile_fuzz_out");
    static const std::string InPath = MemFilePath(InFd);
    if (::ftruncate(OutFd, 0) != 0 || ::lseek(OutFd, 0, SEEK_SET) != 0)
        __builtin_trap();
    FillMemFile(InFd, Data, Size);

    TSndFileIn In;
    if (!In.Open(InPath) || In.Channels() != 2 || In.SampleRate() < 8000
        || In.SampleRate() > 384000)
        return 0;
    TRawPcmOut Out;
    if (!Out.Open(OutFd, In.Format().Encoding, 2))
        __builtin_trap();
    TCXCalc Calc;
    Calc.SetRateRows(TRateRows::Derived); // as cxdecode
    // Taken now: the job closes the source, which forgets its format and counts.
    const uint32_t BlockAlign = In.BlockAlign();
    TDecodeJob Job(In, Out, Calc);
    Job.SetProcessingMode(Size % 2 ? TCXMode::CX20 : TCXMode::CX15);
    uint64_t Delivered = 0;
    Job.OnBlockProcessed = [&] { Delivered = Job.InputFramesRead(); };
    const TJobResult Result
            = (Size / 2) % 2 ? TPipelinedJob(Job).Run().Result : Job.RunJob().Result;
    if (Result != TJobResult::Done && Result != TJobResult::InputReadError)
        __builtin_trap();
    struct stat St
    {
    };
    if (::fstat(OutFd, &St) != 0 || uint64_t(St.st_size) != Out.FramesWritten() * BlockAlign
        || Out.FramesWritten() != Delivered)
        __builtin_trap();
    return 0;
}
