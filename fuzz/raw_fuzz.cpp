// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as headerless samples (the first byte picks the encoding,
// the rate and a pipe or a file): the raw reader hands out every whole frame
// exactly as it came, in blocks of whole frames no larger than its block,
// ends with the cut frame's bytes counted, and from a file moves to any
// frame. One input in eight then goes through the decode job to a raw output,
// which must hold the frames the reader delivered.

#include "MemFile.h"
#include "cx/cxcalc.h"
#include "decode/DecodeJob.h"
#include "decode/PipelinedJob.h"
#include "samples/RawPcmIn.h"
#include "samples/RawPcmOut.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr TSampleEncoding kEncodings[]
        = {TSampleEncoding::S16, TSampleEncoding::S24, TSampleEncoding::S32, TSampleEncoding::F32};
constexpr uint32_t kRates[] = {8000, 11025, 22050, 44100, 44025, 48000, 96000, 384000};

// A pipe's capacity by default: the whole stream is written before reading.
constexpr size_t kPipeBytes = 65536;

// Opens the stream as the reader meets it: a pipe holding it (closed for
// writing), or the memfd from its start. -1 when no pipe can be had.
int StreamFd(bool FromPipe, int FileFd, const uint8_t *Bytes, size_t Count)
{
    if (!FromPipe) {
        if (::lseek(FileFd, 0, SEEK_SET) != 0)
            __builtin_trap();
        return FileFd;
    }
    int Ends[2];
    if (::pipe2(Ends, O_CLOEXEC) != 0)
        return -1;
    for (size_t Done = 0; Done < Count;) {
        const ssize_t n = ::write(Ends[1], Bytes + Done, Count - Done);
        if (n <= 0)
            __builtin_trap();
        Done += size_t(n);
    }
    ::close(Ends[1]);
    return Ends[0];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    static const int FileFd = MemFile("raw_fuzz_in");
    static const int OutFd = MemFile("raw_fuzz_out");
    if (Size < 1)
        return 0;
    const TSampleEncoding Encoding = kEncodings[Data[0] & 3];
    const uint32_t Rate = kRates[(Data[0] >> 2) & 7];
    const uint8_t *Stream = Data + 1;
    const size_t Bytes = Size - 1;
    const bool FromPipe = (Data[0] & 0x20) && Bytes <= kPipeBytes;
    const uint32_t Align = 2 * SampleBytes(Encoding);
    const size_t Whole = Bytes - Bytes % Align;
    FillMemFile(FileFd, Stream, Bytes);

    const int Fd = StreamFd(FromPipe, FileFd, Stream, Bytes);
    if (Fd < 0)
        return 0;
    TRawPcmIn In;
    if (!In.Open(Fd, Encoding, Rate))
        __builtin_trap();
    if (In.CanSeek() == FromPipe || (!FromPipe && In.FrameCount() != Bytes / Align))
        __builtin_trap();
    int64_t Final = 1;
    const std::vector<uint8_t> Got = ReadAllBlocks(In, Final);
    if (Got.size() != Whole || (Whole > 0 && std::memcmp(Got.data(), Stream, Whole) != 0)
        || In.FramesRead() != Bytes / Align)
        __builtin_trap();
    const bool Cut = Bytes % Align != 0;
    if (Final != (Cut ? TSampleSource::ReadCutFrame : TSampleSource::ReadEnd)
        || In.DroppedBytes() != Bytes % Align)
        __builtin_trap();

    if (!FromPipe && !Cut) {
        // From any frame, also past the end (cut to it); after a cut frame
        // the failure stays, as after every failure.
        const uint64_t Frames = Bytes / Align;
        const uint64_t Frame = (uint64_t(Size) * 2654435761u) % (Frames + 2);
        if (!In.SeekFrame(Frame))
            __builtin_trap();
        const uint64_t From = std::min(Frame, Frames);
        const std::vector<uint8_t> Rest = ReadAllBlocks(In, Final);
        if (In.FramesRead() != Frames || Rest.size() != (Frames - From) * Align
            || (!Rest.empty() && std::memcmp(Rest.data(), Stream + From * Align, Rest.size()) != 0))
            __builtin_trap();
    } else if (FromPipe) {
        ::close(Fd);
    }

    // The job costs far more than the reader (its blocks are allocated per
    // job, 100 ms each): one input in eight, at the lower rates.
    if (Size % 8 != 1 || Rate > 48000)
        return 0;
    const int JobFd = StreamFd(FromPipe, FileFd, Stream, Bytes);
    if (JobFd < 0)
        return 0;
    TRawPcmIn JobIn;
    TRawPcmOut Out;
    if (::ftruncate(OutFd, 0) != 0 || ::lseek(OutFd, 0, SEEK_SET) != 0
        || !JobIn.Open(JobFd, Encoding, Rate) || !Out.Open(OutFd, Encoding, 2))
        __builtin_trap();
    TCXCalc Calc;
    Calc.SetRateRows(TRateRows::Derived); // as cxdecode
    TDecodeJob Job(JobIn, Out, Calc);
    Job.SetProcessingMode(Size % 16 == 1 ? TCXMode::CX20 : TCXMode::CX15);
    const TJobResult Result
            = (Size / 16) % 2 ? TPipelinedJob(Job).Run().Result : Job.RunJob().Result;
    if (Result != (Cut ? TJobResult::InputReadError : TJobResult::Done))
        __builtin_trap();
    struct stat St
    {
    };
    if (::fstat(OutFd, &St) != 0 || uint64_t(St.st_size) != Whole
        || Out.FramesWritten() != Bytes / Align)
        __builtin_trap();
    if (FromPipe)
        ::close(JobFd);
    return 0;
}
