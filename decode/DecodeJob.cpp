#include "decode/DecodeJob.h"

#include "decode/UserTexts.h"
#include "decode/mmclock.h"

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
    case TJobResult::InputReadError:
        return SInputReadError;
    case TJobResult::WrongFrameSize:
        return SWrongFrameSize;
    }
    return SIncompleteOutput;
}

bool JobClosedFiles(TJobResult Result)
{
    return Result == TJobResult::Done || Result == TJobResult::Aborted
            || Result == TJobResult::IncompleteOutput || Result == TJobResult::InputReadError;
}

std::string JobStatusText(const TDecodeJob::TJobReport &Report)
{
    std::string text = JobResultText(Report.Result);
    if (Report.Result != TJobResult::Done && Report.Result != TJobResult::Aborted)
        return text;
    if (Report.NonFiniteSamples > 0)
        text += ", " + std::to_string(Report.NonFiniteSamples) + SNonFiniteSamples;
    if (Report.ClippedSamples > 0)
        text += ", " + std::to_string(Report.ClippedSamples) + SSamplesClipped;
    return text;
}

bool JobStatusIsWarning(const TDecodeJob::TJobReport &Report)
{
    if (Report.Result != TJobResult::Done && Report.Result != TJobResult::Aborted)
        return true;
    return Report.NonFiniteSamples > 0 || Report.ClippedSamples > 0;
}

std::string ElapsedTimeText(uint32_t ElapsedMs)
{
    return "elapsed time: " + std::to_string(ElapsedMs) + " msec";
}

TJobResult CheckJobInput(uint32_t Channels, uint32_t BlockAlign, uint32_t FormatTag,
                         uint32_t BitsPerSample)
{
    if (Channels != 2)
        return TJobResult::WrongChannelCount;
    // A mono row would leave the right channel unconverted, no row converts
    // nothing: either way the output would be noise.
    if (!IsStereo(SelectEncoding(TPcmFormat {BlockAlign, Channels, FormatTag}))) {
        // Widths the codec has rows for: only the frame size is wrong.
        if (BitsPerSample == 16 || BitsPerSample == 24 || BitsPerSample == 32)
            return TJobResult::WrongFrameSize;
        return TJobResult::UnsupportedEncoding;
    }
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
    return {Result, FElapsedMs, NonFiniteSamples, ClippedSamples, 0};
}

uint32_t TDecodeJob::ProcessBlock(uint32_t Count)
{
    if (Count == 0)
        return 0;
    const uint32_t processed
            = CXCalc.Process(InLeft.data(), InRight.data(), OutLeft.data(), OutRight.data(), Count);
    if (OnBlockProcessed)
        OnBlockProcessed();
    return processed;
}

TDecodeJob::TJobReport TDecodeJob::RunJob()
{
    EndOfInput = false;
    Aborted = false;
    FProcessedFrames = 0;
    NonFiniteSamples = 0;
    ClippedSamples = 0;

    StartTime = TimeGetTime();
    WavOut.Header = WavIn.Header();
    WavOut.DataHead = WavIn.DataHead();
    WavOut.Header.RiffSize = wavhead::RiffSizeWithoutData;
    WavOut.DataHead.Size = 0;
    const bool head = WavOut.WriteHeader();
    const bool dataHead = WavOut.WriteDataHead();
    bool complete = head && dataHead;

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

    const TJobResult accepted = CheckJobInput(JobChannels, Format.JobBlockAlign,
                                              Format.JobFormatTag, WavIn.BitsPerSample());
    if (accepted != TJobResult::Done)
        return Halt(accepted);

    // Zeroed rather than left undefined: an empty data chunk hands these to
    // the processor in the end pass, and the output must be reproducible.
    InLeft.assign(FJobBlockFrames, 0.0);
    InRight.assign(FJobBlockFrames, 0.0);
    OutLeft.assign(FJobBlockFrames, 0.0);
    OutRight.assign(FJobBlockFrames, 0.0);

    // A failed write ends the loop: the disk is full or the file unusable,
    // and the head must still describe what the file holds.
    while (complete && !EndOfInput) {
        if (AbortRequested && AbortRequested())
            Aborted = true;
        if (Aborted)
            break;
        const uint32_t n = WavIn.ReadBlock();
        NonFiniteSamples
                += DecodeBlock(Format, WavIn.Buffer().data(), n, InLeft.data(), InRight.data());
        // The whole block, also when n holds fewer frames (the end pass too).
        FProcessedFrames = ProcessBlock(FJobBlockFrames);
        if (FProcessedFrames != FJobBlockFrames)
            return Halt(TJobResult::ProcessedCountMismatch);
        ClippedSamples
                += EncodeBlock(Format, OutLeft.data(), OutRight.data(), n, WavOut.Buffer.data());
        const uint32_t before = WavOut.DataBytes();
        WavOut.WriteBlock(n);
        if (WavOut.DataBytes() - before != n)
            complete = false;
    }

    if (!WavOut.WriteFinalHead())
        complete = false;
    FElapsedMs = TimeGetTime() - StartTime;

    InLeft = std::vector<double>();
    InRight = std::vector<double>();
    OutLeft = std::vector<double>();
    OutRight = std::vector<double>();
    WavIn.Close();
    WavOut.Close();

    TJobResult result = TJobResult::Done;
    if (!complete)
        result = TJobResult::IncompleteOutput;
    else if (WavIn.ReadError() != 0)
        result = TJobResult::InputReadError;
    else if (Aborted)
        result = TJobResult::Aborted;
    return {result, FElapsedMs, NonFiniteSamples, ClippedSamples, WavIn.MissingDataBytes()};
}
