// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes on standard input, as `cxdecode -o x -` meets them: from a
// pipe (forward only) or a regular file. Whatever they hold, the opening must
// not fault or hang, and an input it takes is decoded by the job, in turn or
// pipelined, to a raw output that holds exactly the frames the source
// delivered.

#include "MemFile.h"
#include "cx/cxcalc.h"
#include "decode/DecodeJob.h"
#include "decode/PipelinedJob.h"
#include "open/CommandLineInput.h"
#include "samples/RawPcmOut.h"

#include <cstdint>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Standard input becomes a pipe holding Bytes (closed for writing), or the
// memfd from its start. False when no pipe can be had.
bool SetStandardInput(bool FromPipe, int FileFd, const uint8_t *Bytes, size_t Count)
{
    if (!FromPipe) {
        if (::lseek(FileFd, 0, SEEK_SET) != 0 || ::dup2(FileFd, STDIN_FILENO) < 0)
            __builtin_trap();
        return true;
    }
    int Ends[2];
    if (::pipe2(Ends, O_CLOEXEC) != 0)
        return false;
    // The fuzzer's inputs are shorter than a pipe's 64 KiB: all of it fits.
    for (size_t Done = 0; Done < Count;) {
        const ssize_t n = ::write(Ends[1], Bytes + Done, Count - Done);
        if (n <= 0)
            __builtin_trap();
        Done += size_t(n);
    }
    ::close(Ends[1]);
    if (::dup2(Ends[0], STDIN_FILENO) < 0)
        __builtin_trap();
    ::close(Ends[0]);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    static const int FileFd = MemFile("stdin_fuzz_in");
    static const int OutFd = MemFile("stdin_fuzz_out");
    if (Size < 1 || Size > 65536)
        return 0;
    const bool FromPipe = (Data[0] & 1) != 0;
    const bool Pipelined = (Data[0] & 2) != 0;
    FillMemFile(FileFd, Data + 1, Size - 1);
    if (!SetStandardInput(FromPipe, FileFd, Data + 1, Size - 1))
        return 0;

    const std::unique_ptr<TOpenedInput> In = OpenInput("-", TInputChoice {});
    if (!In->Source) {
        if (In->Error.empty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    TSampleSource &Source = *In->Source;
    if (::ftruncate(OutFd, 0) != 0 || ::lseek(OutFd, 0, SEEK_SET) != 0)
        __builtin_trap();
    TRawPcmOut Out;
    if (!Out.Open(OutFd, Source.Format().Encoding, 2))
        __builtin_trap();
    // Taken now: the job closes the source, which forgets its format.
    const uint32_t FrameBytes = Source.Format().FrameBytes();
    TCXCalc Calc;
    Calc.SetRateRows(TRateRows::Derived); // as cxdecode
    TDecodeJob Job(Source, Out, Calc);
    Job.SetProcessingMode(Size % 2 ? TCXMode::CX20 : TCXMode::CX15);
    uint64_t Delivered = 0;
    Job.OnBlockProcessed = [&] { Delivered = Job.InputFramesRead(); };
    const TJobResult Result = Pipelined ? TPipelinedJob(Job).Run().Result : Job.RunJob().Result;
    if (Result != TJobResult::Done && Result != TJobResult::InputReadError)
        __builtin_trap();
    struct stat St
    {
    };
    if (::fstat(OutFd, &St) != 0 || uint64_t(St.st_size) != Out.FramesWritten() * FrameBytes
        || Out.FramesWritten() != Delivered)
        __builtin_trap();
    return 0;
}
