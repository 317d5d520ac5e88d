// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/DecodeJob.h"

#include "decode/JobTexts.h"
#include "decode/mmclock.h"
#include "samples/WavSink.h"
#include "samples/WavSource.h"

#include <algorithm>

// TCXCalc as a job's processor: a decode.
class TCXCalcProcessor final : public TJobProcessor
{
public:
    explicit TCXCalcProcessor(TCXCalc &Calc)
        : Calc(Calc)
    { }

    void Setup(uint32_t SampleRate, int32_t Channels, TCXMode Mode) override
    {
        // Channels is passed through here, although TJobProcessor's Process carries only two
        // channel arrays.
        Calc.Setup(SampleRate, Channels, Mode);
    }
    TCXMode Mode() const override { return Calc.GetMode(); }
    uint32_t Process(const double *InLeft, const double *InRight, double *OutLeft, double *OutRight,
                     uint32_t Count) override
    {
        return Calc.Process(InLeft, InRight, OutLeft, OutRight, Count);
    }

private:
    TCXCalc &Calc;
};

// Only nonzero counts are appended, in a fixed order: non-finite, damaged, clipped, beyond full
// scale. An all-zero report gives an empty string.
std::string JobCountsText(const TDecodeJob::TJobReport &Report)
{
    std::string text;
    const auto add = [&text](uint64_t Count, const char *What) {
        if (Count > 0)
            text += ", " + std::to_string(Count) + What;
    };
    add(Report.NonFiniteSamples, SNonFiniteSamples);
    add(Report.DamagedInputSamples, SDamagedInput);
    add(Report.ClippedSamples, SSamplesClipped);
    add(Report.BeyondFullScaleSamples, SBeyondFullScale);
    return text;
}

std::string JobStatusText(const TDecodeJob::TJobReport &Report)
{
    std::string text = JobResultText(Report.Result);
    // Refusals and errors show their result text alone; counts are added only for a job that ran
    // its blocks.
    if (Report.Result != TJobResult::Done && Report.Result != TJobResult::Aborted)
        return text;
    return text + JobCountsText(Report);
}

std::vector<std::string> DataMismatchWarnings(const TDataMismatch &Mismatch, const char *Verb)
{
    std::vector<std::string> lines;
    // Missing bytes and missing frames each add a line of their own when nonzero, so both can
    // appear.
    const auto missing = [&](uint64_t Count, const char *Unit) {
        if (Count > 0)
            lines.push_back("the file ends " + std::to_string(Count) + Unit
                            + " before the end its head gives; " + Verb + " what it holds");
    };
    missing(Mismatch.MissingBytes, " bytes");
    missing(Mismatch.MissingFrames, " frames");
    if (Mismatch.UnclaimedBytes > 0)
        lines.push_back("the file holds " + std::to_string(Mismatch.UnclaimedBytes)
                        + " bytes of samples beyond the data its head gives; not " + Verb);
    if (Mismatch.UnclaimedFrames > 0)
        lines.push_back("the file holds " + std::to_string(Mismatch.UnclaimedFrames)
                        + " frames beyond the frame count its head gives; not " + Verb);
    if (Mismatch.CutFrameBytes > 0)
        lines.push_back("the data ends inside a frame; its "
                        + std::to_string(Mismatch.CutFrameBytes) + " bytes were dropped");
    if (Mismatch.AppendedBytes > 0)
        lines.push_back(std::to_string(Mismatch.AppendedBytes)
                        + " bytes of samples were appended to the file while it was read; not "
                        + Verb);
    return lines;
}

bool JobStatusIsWarning(const TDecodeJob::TJobReport &Report)
{
    if (Report.Result != TJobResult::Done && Report.Result != TJobResult::Aborted)
        return true;
    return Report.NonFiniteSamples > 0 || Report.ClippedSamples > 0
            || Report.BeyondFullScaleSamples > 0 || Report.DamagedInputSamples > 0;
}

std::string ElapsedTimeText(uint32_t ElapsedMs)
{
    return "elapsed time: " + std::to_string(ElapsedMs) + " msec";
}

TDecodeJob::TDecodeJob(TWavFileIn &WavIn, TWavFileOut &WavOut, TCXCalc &CXCalc)
    : OwnSource(std::make_unique<TWavSource>(WavIn))
    , OwnSink(std::make_unique<TWavSink>(WavOut, &WavIn))
    , OwnProcessor(std::make_unique<TCXCalcProcessor>(CXCalc))
    , WavIn(&WavIn)
    , Source(*OwnSource)
    , Sink(*OwnSink)
    , Processor(*OwnProcessor)
{
    // The handler captures this, which is why the destructor clears it and the job is neither
    // copyable nor movable.
    WavIn.OnEOFReached = [this] { WavfileIn1EOFReached(); };
}

TDecodeJob::TDecodeJob(TSampleSource &Source, TSampleSink &Sink, TCXCalc &CXCalc,
                       std::optional<TSampleEncoding> OutputEncoding)
    : OwnProcessor(std::make_unique<TCXCalcProcessor>(CXCalc))
    , Source(Source)
    , Sink(Sink)
    , Processor(*OwnProcessor)
    , OutputEncoding(OutputEncoding)
{ }

TDecodeJob::TDecodeJob(TSampleSource &Source, TSampleSink &Sink, TJobProcessor &Processor,
                       std::optional<TSampleEncoding> OutputEncoding)
    : Source(Source)
    , Sink(Sink)
    , Processor(Processor)
    , OutputEncoding(OutputEncoding)
{ }

TDecodeJob::~TDecodeJob()
{
    // Only the WAV constructor sets WavIn, so the other constructors leave the reader alone here.
    if (WavIn)
        WavIn->OnEOFReached = nullptr;
}

TDecodeJob::TJobReport TDecodeJob::Halt(TJobResult Result)
{
    // Both files stay open, as after any halt; only the head is made true.
    Sink.Settle();
    // Current is pointed back at the job's own block, so the accessors never point at a block a
    // pipelined runner owned. The report keeps the previous FElapsedMs and an empty mismatch.
    Current = &Block;
    return {Result, FElapsedMs,      NonFiniteSamples, ClippedSamples,
            {},     BeyondFullScale, NonFiniteOutput,  DamagedInput};
}

uint32_t TDecodeJob::ProcessBlock(TJobBlock &Block, uint32_t Count)
{
    // For Count 0 nothing happens: no processor call, no hook, and Current is unchanged.
    if (Count == 0)
        return 0;
    const uint32_t processed
            = Processor.Process(Block.InLeft.data(), Block.InRight.data(), Block.OutLeft.data(),
                                Block.OutRight.data(), Count);
    // Current is set before the hook, so InputLeft and the other accessors read this block from
    // OnBlockProcessed.
    Current = &Block;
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
    // All per-job flags and counters restart here, so a job object can run again.
    EndOfInput = false;
    Aborted = false;
    FProcessedFrames = 0;
    NonFiniteSamples = 0;
    ClippedSamples = 0;
    BeyondFullScale = 0;
    NonFiniteOutput = 0;
    DamagedInput = 0;
    FBlockClipped = 0;

    StartTime = TimeGetTime();
    Source.BeginJob();
    // When the placeholder head fails, RunBlocks reads no block but still reaches EndJob.
    FHeadWritten = Sink.Begin();

    // The geometry is read once: every block is converted into buffers of
    // this size, so the source's block must not grow during the job.
    JobSampleRate = Source.SampleRate();
    JobChannels = Source.Channels();
    FJobBlockFrames = Source.BlockFrames();
    Format = Source.Format();
    OutFormat = Format;
    if (OutputEncoding)
        OutFormat.Encoding = *OutputEncoding;

    // Precedence is OnReadMode, then SetProcessingMode's value, then the processor's current mode.
    if (OnReadMode)
        FProcessingMode = OnReadMode();
    else
        FProcessingMode = GivenMode.value_or(Processor.Mode());
    // Setup runs before the input checks, so the processor is set up even for an input that is
    // then refused.
    Processor.Setup(JobSampleRate, static_cast<int32_t>(JobChannels), FProcessingMode);

    // The frames as the source's head states them, held to its format.
    const TJobResult accepted = CheckJobInput(JobChannels, Source.BlockAlign(), Source.FormatTag(),
                                              Source.BitsPerSample());
    if (accepted != TJobResult::Done)
        return accepted;

    SameFormat = OutFormat == Format;
    // A block in the output format; the input's whole block when the format
    // stays (a WAV reader's last block may end inside a frame).
    FOutBlockRoomBytes = SameFormat ? (FJobBlockFrames + 1) * Format.FrameBytes()
                                    : FJobBlockFrames * OutFormat.FrameBytes();
    // OutBytes is sized only when the sink offers no buffer of its own; otherwise it stays empty.
    OutBytes.assign(Sink.BlockBuffer(FOutBlockRoomBytes) ? 0 : FOutBlockRoomBytes, 0);
    return TJobResult::Done;
}

void TDecodeJob::AllocateBlock(TJobBlock &Block) const
{
    Block.InLeft.assign(FJobBlockFrames, 0.0);
    Block.InRight.assign(FJobBlockFrames, 0.0);
    Block.OutLeft.assign(FJobBlockFrames, 0.0);
    Block.OutRight.assign(FJobBlockFrames, 0.0);
    Block.Bytes = 0;
    Block.FramesRead = 0;
    Block.EndOfInput = false;
    Block.ReadFailed = false;
}

bool TDecodeJob::StopBeforeBlock()
{
    // Aborted stays true once set, until the next BeginJob.
    if (AbortRequested && AbortRequested())
        Aborted = true;
    return Aborted;
}

void TDecodeJob::ReadStage(TJobBlock &Block, const TJobBlock *Previous)
{
    const int64_t got = Source.ReadBlock();
    // A negative count is a failure: Bytes is set to 0 and the sample buffers keep their old
    // contents.
    Block.ReadFailed = got < 0;
    if (Block.ReadFailed) {
        Block.Bytes = 0;
        return;
    }
    const uint32_t n = static_cast<uint32_t>(got);
    // Zero bytes marks the end pass; the block still goes through decode, the processor and the
    // write.
    if (n == 0)
        EndOfInput = true;
    // Counted here, on the reading side only: a pipelined job reads on a
    // thread of its own.
    NonFiniteSamples
            += DecodeBlock(Format, Source.Buffer(), n, Block.InLeft.data(), Block.InRight.data());
    // CodecFrames counts whole frames, and the clamp keeps the count within the buffers.
    const uint32_t frames = std::min(CodecFrames(Format, n), FJobBlockFrames);
    if (Format.Encoding == TSampleEncoding::F32)
        DamagedInput += CountBeyond(Block.InLeft.data(), Block.InRight.data(), frames,
                                    DamagedInputLimit);
    // The tail beyond the frames read is copied from Previous, matching what one reused set of
    // buffers would hold. RunBlocks passes null, since its single Block already holds that tail.
    if (Previous && Previous != &Block && frames < FJobBlockFrames) {
        std::copy(Previous->InLeft.begin() + frames, Previous->InLeft.end(),
                  Block.InLeft.begin() + frames);
        std::copy(Previous->InRight.begin() + frames, Previous->InRight.end(),
                  Block.InRight.begin() + frames);
    }
    Block.Bytes = n;
    Block.FramesRead = Source.FramesRead();
    Block.EndOfInput = EndOfInput;
}

bool TDecodeJob::ExpandStage(TJobBlock &Block)
{
    // The processor always gets the full block, even a short or empty end block. The surplus
    // output is not written, because WrittenBytes counts from Bytes.
    FProcessedFrames = ProcessBlock(Block, FJobBlockFrames);
    return FProcessedFrames == FJobBlockFrames;
}

uint32_t TDecodeJob::WrittenBytes(const TJobBlock &Block, uint32_t &SkipFrames) const
{
    const uint32_t n = Block.Bytes;
    SkipFrames = 0;
    // Without a lead-in, the same format writes the bytes exactly as read, including a cut frame;
    // otherwise it writes whole frames at the output frame size.
    if (FirstWrittenFrame == 0)
        return SameFormat ? n : CodecFrames(Format, n) * OutFormat.FrameBytes();
    // Frames of the block that lie before FirstWrittenFrame are a lead-in.
    const uint32_t frames = CodecFrames(Format, n);
    // For example, FramesRead 3000 with 1024 frames gives blockStart 1976. A FirstWrittenFrame of
    // 2500 then skips 524 frames and writes 500. Once blockStart reaches FirstWrittenFrame,
    // nothing is skipped; a lead-in past the block's end skips all of it.
    const uint64_t blockStart = Block.FramesRead - frames;
    SkipFrames = static_cast<uint32_t>(std::min<uint64_t>(
            frames, FirstWrittenFrame - std::min(FirstWrittenFrame, blockStart)));
    return (frames - SkipFrames) * OutFormat.FrameBytes();
}

void TDecodeJob::EncodeStage(const TJobBlock &Block, uint32_t SkipFrames, uint32_t Bytes,
                             uint8_t *Out)
{
    // Counted on the writing side only, as the non-finite samples are on the reading side.
    FBlockClipped = EncodeBlock(OutFormat, Block.OutLeft.data() + SkipFrames,
                                Block.OutRight.data() + SkipFrames, Bytes, Out);
    ClippedSamples += FBlockClipped;
    if (OutFormat.Encoding == TSampleEncoding::F32 && OutFormat.Channels > 0) {
        const TFloatRange range = CountFloatRange(
                Block.OutLeft.data() + SkipFrames, Block.OutRight.data() + SkipFrames,
                std::min(CodecFrames(OutFormat, Bytes), FJobBlockFrames));
        BeyondFullScale += range.BeyondFullScale;
        NonFiniteOutput += range.NonFinite;
    }
}

bool TDecodeJob::WriteStage(const TJobBlock &Block)
{
    uint32_t skipFrames = 0;
    const uint32_t outBytes = WrittenBytes(Block, skipFrames);
    uint8_t *out = Sink.BlockBuffer(outBytes);
    // When the sink gives no buffer, the job's OutBytes, sized in BeginJob, is used instead.
    if (!out)
        out = OutBytes.data();
    EncodeStage(Block, skipFrames, outBytes, out);
    if (OnBlockEncoded)
        OnBlockEncoded();
    return WriteEncoded(out, outBytes);
}

bool TDecodeJob::WriteEncoded(const uint8_t *Bytes, uint32_t Count)
{
    return Sink.WriteBlock(Bytes, Count);
}

TDecodeJob::TJobReport TDecodeJob::EndJob(bool Complete, bool ReadFailed)
{
    // A failed close turns the result into incomplete output, even after every write succeeded.
    if (!Sink.Close())
        Complete = false;
    FElapsedMs = TimeGetTime() - StartTime;

    // Swapping in empty objects frees the per-job buffers, and Current is pointed back at the
    // emptied Block.
    Block = TJobBlock();
    Current = &Block;
    OutBytes = std::vector<uint8_t>();
    // Taken before the source closes, which may forget what it found.
    const TDataMismatch mismatch = EndOfInput ? Source.DataMismatch() : TDataMismatch {};
    Source.Close();

    // The order of precedence is incomplete output, then read error, then abort, then Done.
    TJobResult result = TJobResult::Done;
    if (!Complete)
        result = TJobResult::IncompleteOutput;
    else if (ReadFailed)
        result = TJobResult::InputReadError;
    else if (Aborted)
        result = TJobResult::Aborted;
    return {result,   FElapsedMs,      NonFiniteSamples, ClippedSamples,
            mismatch, BeyondFullScale, NonFiniteOutput,  DamagedInput};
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
    bool complete = FHeadWritten;
    bool readFailed = false;
    while (complete && !EndOfInput) {
        if (StopBeforeBlock())
            break;
        ReadStage(Block, nullptr);
        if (Block.ReadFailed) {
            readFailed = true;
            break;
        }
        // A processor that takes fewer frames halts without EndJob, leaving both files open.
        if (!ExpandStage(Block))
            return Halt(TJobResult::ProcessedCountMismatch);
        if (!WriteStage(Block))
            complete = false;
    }
    return EndJob(complete, readFailed);
}
