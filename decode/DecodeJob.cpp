#include "decode/DecodeJob.h"

#include "decode/UserTexts.h"
#include "decode/mmclock.h"

#include <algorithm>

const char *JobResultText(TJobResult Result)
{
    switch (Result) {
    case TJobResult::Done:
        return SDone;
    case TJobResult::Aborted:
        return SAborted;
    case TJobResult::WrongChannelCount:
        return SWrongChannelCount;
    case TJobResult::UnsupportedEncoding:
        return SUnsupportedEncoding;
    case TJobResult::ProcessedCountMismatch:
        return SProcessedCountMismatch;
    case TJobResult::IncompleteOutput:
        return SIncompleteOutput;
    }
    return SIncompleteOutput;
}

bool JobClosedFiles(TJobResult Result)
{
    return Result == TJobResult::Done || Result == TJobResult::Aborted
            || Result == TJobResult::IncompleteOutput;
}

std::string ElapsedTimeText(uint32_t ElapsedMs)
{
    return "elapsed time: " + std::to_string(ElapsedMs) + " msec";
}

TJobResult CheckJobInput(uint32_t Channels, uint32_t BlockAlign, uint32_t FormatTag)
{
    if (Channels != 2)
        return TJobResult::WrongChannelCount;
    // A mono row would leave the right channel unconverted, no row converts
    // nothing: either way the output would be noise.
    if (!IsStereo(SelectEncoding(TPcmFormat {BlockAlign, Channels, FormatTag})))
        return TJobResult::UnsupportedEncoding;
    return TJobResult::Done;
}

TDecodeJob::TDecodeJob(TWavFileIn &WavIn, TWavFileOut &WavOut, TCXCalc &CXCalc)
    : WavIn(WavIn)
    , WavOut(WavOut)
    , CXCalc(CXCalc)
{
    WavIn.OnEOFReached = [this] { WavfileIn1EOFReached(); };
}

TDecodeJob::~TDecodeJob()
{
    WavIn.OnEOFReached = nullptr;
}

TDecodeJob::TJobReport TDecodeJob::Halt(TJobResult Result)
{
    // Both files stay open, as after any halt; only the head is made true.
    WavOut.WriteFinalHead();
    return {Result, FElapsedMs};
}

uint32_t TDecodeJob::ProcessBlock(TJobBlock &Block, uint32_t Count)
{
    if (Count == 0)
        return 0;
    const uint32_t processed = CXCalc.Process(Block.InLeft.data(), Block.InRight.data(),
                                              Block.OutLeft.data(), Block.OutRight.data(), Count);
    if (OnBlockProcessed)
        OnBlockProcessed();
    return processed;
}

uint32_t TDecodeJob::ProcessBlock(uint32_t Count)
{
    return ProcessBlock(Block, Count);
}

TJobResult TDecodeJob::BeginJob()
{
    EndOfInput = false;
    Aborted = false;
    FProcessedFrames = 0;

    StartTime = TimeGetTime();
    WavOut.Header = WavIn.Header();
    WavOut.DataHead = WavIn.DataHead();
    const bool head = WavOut.WriteHeader();
    const bool dataHead = WavOut.WriteDataHead();
    HeadWritten = head && dataHead;

    // The geometry is read once: every block is converted into buffers of
    // this size, so the reader's block must not grow during the job.
    JobSampleRate = WavIn.SampleRate();
    JobChannels = WavIn.Channels();
    FJobBlockFrames = WavIn.BlockFrames();
    Format = TPcmFormat {WavIn.BlockAlign(), WavIn.Channels(), WavIn.FormatTag()};

    if (OnReadMode)
        FProcessingMode = OnReadMode();
    else
        FProcessingMode = GivenMode.value_or(CXCalc.GetMode());
    CXCalc.Setup(JobSampleRate, static_cast<int32_t>(JobChannels), FProcessingMode);

    return CheckJobInput(JobChannels, Format.JobBlockAlign, Format.JobFormatTag);
}

void TDecodeJob::AllocateBlock(TJobBlock &Block) const
{
    Block.InLeft.assign(FJobBlockFrames, 0.0);
    Block.InRight.assign(FJobBlockFrames, 0.0);
    Block.OutLeft.assign(FJobBlockFrames, 0.0);
    Block.OutRight.assign(FJobBlockFrames, 0.0);
    Block.Bytes = 0;
    Block.EndOfInput = false;
}

bool TDecodeJob::StopBeforeBlock()
{
    if (AbortRequested && AbortRequested())
        Aborted = true;
    return Aborted;
}

void TDecodeJob::ReadStage(TJobBlock &Block, const TJobBlock *Previous)
{
    const uint32_t n = WavIn.ReadBlock();
    DecodeBlock(Format, WavIn.Buffer().data(), n, Block.InLeft.data(), Block.InRight.data());
    const uint32_t frames = std::min(CodecFrames(Format, n), FJobBlockFrames);
    if (Previous && Previous != &Block && frames < FJobBlockFrames) {
        std::copy(Previous->InLeft.begin() + frames, Previous->InLeft.end(),
                  Block.InLeft.begin() + frames);
        std::copy(Previous->InRight.begin() + frames, Previous->InRight.end(),
                  Block.InRight.begin() + frames);
    }
    Block.Bytes = n;
    Block.EndOfInput = EndOfInput;
}

bool TDecodeJob::ExpandStage(TJobBlock &Block)
{
    FProcessedFrames = ProcessBlock(Block, FJobBlockFrames);
    return FProcessedFrames == FJobBlockFrames;
}

bool TDecodeJob::WriteStage(const TJobBlock &Block)
{
    const uint32_t n = Block.Bytes;
    EncodeBlock(Format, Block.OutLeft.data(), Block.OutRight.data(), n, WavOut.Buffer.data());
    const uint32_t before = WavOut.DataBytes();
    WavOut.WriteBlock(n);
    return WavOut.DataBytes() - before == n;
}

TDecodeJob::TJobReport TDecodeJob::EndJob(bool Complete)
{
    if (!WavOut.WriteFinalHead())
        Complete = false;
    FElapsedMs = TimeGetTime() - StartTime;

    Block = TJobBlock();
    WavIn.Close();
    WavOut.Close();

    TJobResult result = TJobResult::Done;
    if (!Complete)
        result = TJobResult::IncompleteOutput;
    else if (Aborted)
        result = TJobResult::Aborted;
    return {result, FElapsedMs};
}

TDecodeJob::TJobReport TDecodeJob::RunJob()
{
    const TJobResult accepted = BeginJob();
    if (accepted != TJobResult::Done)
        return Halt(accepted);
    return RunBlocks();
}

TDecodeJob::TJobReport TDecodeJob::RunBlocks()
{
    AllocateBlock(Block);
    // A failed write ends the loop: the disk is full or the file unusable,
    // and the head must still describe what the file holds.
    bool complete = HeadWritten;
    while (complete && !EndOfInput) {
        if (StopBeforeBlock())
            break;
        ReadStage(Block, nullptr);
        if (!ExpandStage(Block))
            return Halt(TJobResult::ProcessedCountMismatch);
        if (!WriteStage(Block))
            complete = false;
    }
    return EndJob(complete);
}
