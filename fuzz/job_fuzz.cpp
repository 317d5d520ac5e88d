// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a capture, decoded end to end by the decode job: whatever
// the input, the job must not fault, and an output it finishes must be a
// valid WAV file whose head matches the data it holds. The same job run with
// its stages on threads must end the same way with the same bytes.

#include "MemFile.h"
#include "base/LittleEndian.h"
#include "cx/cxcalc.h"
#include "decode/DecodeJob.h"
#include "decode/PipelinedJob.h"
#include "open/InputAcceptance.h"
#include "wav/WavFileIn.h"
#include "wav/WavFileOut.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TOutcome
{
    TJobResult Result;
    double Action;
};

// One job from InPath to OutPath; Slots 0 runs it on this thread.
TOutcome Decode(const std::string &InPath, const std::string &OutPath, size_t Size, uint32_t Slots)
{
    // Fresh objects per input, as a new file choice in the window would use.
    auto In = std::make_unique<TWavFileIn>();
    auto Out = std::make_unique<TWavFileOut>();
    TCXCalc Calc;
    In->Filename = InPath;
    if (AcceptInput(*In).Result == TInputCheck::CannotOpen || !Out->OpenFile(OutPath))
        __builtin_trap();
    TDecodeJob Job(*In, *Out, Calc);
    Job.SetProcessingMode(Size % 2 ? TCXMode::CX20 : TCXMode::CX15);
    Calc.SetLevel(-double(Size % 201) / 10.0);
    const TJobResult Result
            = Slots == 0 ? Job.RunJob().Result : TPipelinedJob(Job, Slots).Run().Result;
    return {Result, Calc.GetAction()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    static const int InFd = MemFile("job_fuzz_in");
    static const int OutFd = MemFile("job_fuzz_out");
    static const std::string InPath = MemFilePath(InFd);
    static const std::string OutPath = MemFilePath(OutFd);
    static const int PipelinedFd = MemFile("job_fuzz_pipelined");
    static const std::string PipelinedPath = MemFilePath(PipelinedFd);
    FillMemFile(InFd, Data, Size);

    {
        // The job's own refusals are part of what is fuzzed: only inputs the
        // front ends turn away before a job starts are skipped.
        TWavFileIn In;
        In.Filename = InPath;
        const TInputCheck Accepted = AcceptInput(In).Result;
        if (Accepted == TInputCheck::CannotOpen)
            __builtin_trap();
        if (Accepted != TInputCheck::Accepted && Accepted != TInputCheck::JobRefuses)
            return 0;
    }

    const TOutcome Plain = Decode(InPath, OutPath, Size, 0);
    const TOutcome Pipelined = Decode(InPath, PipelinedPath, Size, 1 + uint32_t(Size % 8));
    if (Pipelined.Result != Plain.Result || MemFileBytes(OutFd) != MemFileBytes(PipelinedFd)
        || std::memcmp(&Pipelined.Action, &Plain.Action, sizeof(double)) != 0)
        __builtin_trap();
    if (!JobClosedFiles(Plain.Result))
        return 0;

    struct stat St
    {
    };
    uint8_t Head[44];
    if (::fstat(OutFd, &St) != 0 || St.st_size < 44 || ::pread(OutFd, Head, 44, 0) != 44)
        __builtin_trap();
    // An odd data size is followed by its pad byte, which the RIFF size counts.
    const uint32_t DataSize = GetLe32(Head + 40);
    const uint64_t Padded = uint64_t(DataSize) + (DataSize & 1u);
    if (std::memcmp(Head, "RIFF", 4) != 0 || std::memcmp(Head + 36, "data", 4) != 0
        || GetLe32(Head + 4) != 36 + Padded || uint64_t(St.st_size) != 44 + Padded)
        __builtin_trap();
    // Every data byte comes from the input's data chunk, so never more than it.
    if (DataSize > Size)
        __builtin_trap();
    return 0;
}
