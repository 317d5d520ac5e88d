// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/cxcalc.h"
#include "cx/cxmode.h"
#include "decode/JobProcessor.h"
#include "decode/JobResult.h"
#include "pcm/pcmcodec.h"
#include "samples/SampleSink.h"
#include "samples/SampleSource.h"
#include "wav/WavFileIn.h"
#include "wav/WavFileOut.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The time-label text: "elapsed time: " + ElapsedMs + " msec".
std::string ElapsedTimeText(uint32_t ElapsedMs);

class TWavSource;
class TWavSink;
class TCXCalcProcessor;

// One block on its way through a job: the samples read and what the
// processor made of them, with what each stage found.
struct TJobBlock
{
    std::vector<double> InLeft, InRight, OutLeft, OutRight; // JobBlockFrames each
    uint32_t Bytes = 0; // data bytes read; 0 in the end pass
    uint64_t FramesRead = 0; // the source's whole frames read up to this block
    bool EndOfInput = false; // this read met the end of the data: the end pass
    bool ReadFailed = false; // the source failed: nothing here is to be processed
};

// One decode from an open, accepted input to an open, empty output, block by
// block through the codec and the CX processor (or another TJobProcessor). The
// caller owns the source (or reader), the sink (or writer) and the processor
// and must keep them alive while the job exists; the job owns the four sample
// buffers (one block each, allocated per job). Given the WAV reader, the job
// is its OnEOFReached handler while it exists.
// RunJob runs on the calling thread (TPipelinedJob spreads the same job over
// two); the objects must not be shared with another thread while a job
// runs. Not copyable or movable (the handler points here).
class TDecodeJob
{
public:
    struct TJobReport
    {
        TJobResult Result = TJobResult::Done;
        // From before the first head write to after the final head rewrite,
        // in ms, modulo 2^32. A halted job keeps the value of the last job
        // that closed its files.
        uint32_t ElapsedMs = 0;
        // Input samples that were infinite or NaN, decoded as 0 (float input).
        uint64_t NonFiniteSamples = 0;
        // Output samples the integer encodings could not represent (clamped
        // to full scale).
        uint64_t ClippedSamples = 0;
        // How the input's head and file disagreed, when the job read to the
        // end of the data (nothing otherwise).
        TDataMismatch InputMismatch;
        // Float outputs: samples written beyond full scale (infinities
        // included), and those infinite or NaN. Nothing is changed; a player
        // or a later conversion to integers clips them.
        uint64_t BeyondFullScaleSamples = 0;
        uint64_t NonFiniteOutputSamples = 0;
        // Float inputs: finite samples beyond DamagedInputLimit, which no real
        // capture holds (a flipped bit, a damaged file).
        uint64_t DamagedInputSamples = 0;
    };

    // Full scale times this, in a float input, is damage.
    static constexpr double DamagedInputLimit = 1000.0;

    // The window's job: the output gets the input's head and format.
    TDecodeJob(TWavFileIn &WavIn, TWavFileOut &WavOut, TCXCalc &CXCalc);
    // Any source to any sink. OutputEncoding: the encoding the sink takes;
    // none keeps the input's bytes per frame and format tag.
    TDecodeJob(TSampleSource &Source, TSampleSink &Sink, TCXCalc &CXCalc,
               std::optional<TSampleEncoding> OutputEncoding = std::nullopt);
    // The same through another processor (cxencode's encoder).
    TDecodeJob(TSampleSource &Source, TSampleSink &Sink, TJobProcessor &Processor,
               std::optional<TSampleEncoding> OutputEncoding = std::nullopt);
    ~TDecodeJob();
    TDecodeJob(const TDecodeJob &) = delete;
    TDecodeJob &operator=(const TDecodeJob &) = delete;

    // Hooks; each is skipped when empty.
    // Once per block, after the processor has run: the window pumps its
    // message queue here (level, mode and abort act through it).
    std::function<void()> OnBlockProcessed;
    // Once per block, after the block in hand is encoded for the output and
    // before it is written: BlockClippedSamples() holds its count. A
    // pipelined run with this hook set runs in turn (see TPipelinedJob).
    std::function<void()> OnBlockEncoded;
    // Tested before every block; true ends the job after the block in hand.
    std::function<bool()> AbortRequested;
    // Read at job start: the mode to run (the window's ModeGroupClick).
    std::function<TCXMode()> OnReadMode;

    // The mode to run when OnReadMode is empty; without either, the
    // processor's current mode is kept.
    void SetProcessingMode(TCXMode Mode) { GivenMode = Mode; }

    // Frames the source hands out before Frame (counted as its FramesRead()
    // counts them) go through the processor but not to the output: the
    // expander's lead-in before a stretch. 0, the default, writes every block
    // as it was read.
    void SetFirstWrittenFrame(uint64_t Frame) { FirstWrittenFrame = Frame; }

    // The job: head copy and placeholder write (the sink's Begin), Setup,
    // the input refusals, the block loop with its end pass, the size fix-up,
    // closing both files. A refusal or a processor mismatch halts with both
    // files open, the output head rewritten to the data actually written
    // (none for a refusal). A short or failed write, or a source that fails,
    // stops the loop; the head is still corrected. The placeholder head
    // claims no data, so a process killed before the fix-up leaves a head
    // that never claims more than the file holds.
    TJobReport RunJob();

    // Processes Count frames of the sample buffers, then calls
    // OnBlockProcessed. Returns what the processor returned; 0 for Count 0
    // (nothing else happens then).
    uint32_t ProcessBlock(uint32_t Count);

    // The reader's end-of-data handler: sets EndOfInput.
    void WavfileIn1EOFReached() { EndOfInput = true; }

    uint32_t ElapsedMs() const { return FElapsedMs; }
    TCXMode ProcessingMode() const { return FProcessingMode; }
    uint32_t ProcessedFrames() const { return FProcessedFrames; }
    uint32_t JobBlockFrames() const { return FJobBlockFrames; }
    // Output samples of the block in hand that the output encoding could not
    // represent; set once the block is encoded (see OnBlockEncoded).
    uint32_t BlockClippedSamples() const { return FBlockClipped; }

    // The encoding the job writes, set when RunJob starts.
    const TSampleFormat &OutputFormat() const { return OutFormat; }
    // The block in hand, before and after the processor (JobBlockFrames each),
    // and the source's whole frames read up to it (the source itself may have
    // read further when pipelined); read them from OnBlockProcessed.
    const double *InputLeft() const { return Current->InLeft.data(); }
    const double *InputRight() const { return Current->InRight.data(); }
    const double *OutputLeft() const { return Current->OutLeft.data(); }
    const double *OutputRight() const { return Current->OutRight.data(); }
    uint64_t InputFramesRead() const { return Current->FramesRead; }

    // The steps of RunJob, for a runner that overlaps them (TPipelinedJob):
    // BeginJob, then each block through ReadStage (the source's side),
    // ExpandStage (the processor and the hooks) and WrittenBytes,
    // EncodeStage and WriteEncoded (the sink's side), then EndJob, or Halt.
    // Each side may run on a thread of its own, one thread per side.

    // Head copy and placeholder write, geometry, mode, Setup and the input
    // refusals. Done when blocks may follow; HeadWritten() says whether the
    // placeholder head went through.
    TJobResult BeginJob();
    bool HeadWritten() const { return FHeadWritten; }
    // RunJob after BeginJob: the block loop with one set of buffers, then
    // EndJob (or Halt on a processor mismatch).
    TJobReport RunBlocks();
    // Sizes a block's buffers to the job's block, zeroed: an empty data
    // chunk hands them to the processor in the end pass unfilled, and the
    // output must be reproducible.
    void AllocateBlock(TJobBlock &Block) const;
    // Tests AbortRequested before a block; true once the job is to stop.
    bool StopBeforeBlock();
    // Reads the next block and decodes it into Block. Frames beyond the bytes
    // read are taken from Previous, the block read before (null, or Block
    // itself, when it already holds them), so the processor sees what one
    // set of buffers reused block after block would hold. A failing source
    // sets Block.ReadFailed and leaves the samples alone.
    void ReadStage(TJobBlock &Block, const TJobBlock *Previous);
    // The processor over the whole block, also when it holds fewer frames (the
    // end pass too), then OnBlockProcessed. False when the processor did not
    // take the whole block.
    bool ExpandStage(TJobBlock &Block);
    // The bytes Block gives the output, less SkipFrames frames of a lead-in
    // (SetFirstWrittenFrame).
    uint32_t WrittenBytes(const TJobBlock &Block, uint32_t &SkipFrames) const;
    // The room EncodeStage may touch for one block (set by BeginJob).
    uint32_t OutBlockRoomBytes() const { return FOutBlockRoomBytes; }
    // Encodes those Bytes into Out, which has room for OutBlockRoomBytes(),
    // and counts what the encoding clipped and the float output's range.
    void EncodeStage(const TJobBlock &Block, uint32_t SkipFrames, uint32_t Bytes, uint8_t *Out);
    // Writes Count encoded bytes to the sink; false when it took fewer.
    bool WriteEncoded(const uint8_t *Bytes, uint32_t Count);
    // Size fix-up, elapsed time, closing both files, the result.
    TJobReport EndJob(bool Complete, bool ReadFailed);
    // Ends a job that is not to go on with both files open.
    TJobReport Halt(TJobResult Result);

private:
    // Encodes the bytes read in the sink's encoding and writes them. False
    // when the sink took fewer.
    bool WriteStage(const TJobBlock &Block);
    uint32_t ProcessBlock(TJobBlock &Block, uint32_t Count);

    std::unique_ptr<TWavSource> OwnSource; // the window's job only
    std::unique_ptr<TWavSink> OwnSink;
    std::unique_ptr<TCXCalcProcessor> OwnProcessor; // for a job given a TCXCalc
    TWavFileIn *WavIn = nullptr; // whose OnEOFReached the job holds
    TSampleSource &Source;
    TSampleSink &Sink;
    TJobProcessor &Processor;
    std::optional<TSampleEncoding> OutputEncoding;
    uint64_t FirstWrittenFrame = 0;

    bool Aborted = false;
    bool EndOfInput = false;
    uint32_t StartTime = 0;
    uint32_t FElapsedMs = 0;
    uint32_t JobSampleRate = 0;
    uint32_t JobChannels = 0;
    uint32_t FJobBlockFrames = 0;
    TSampleFormat Format; // the source's
    TSampleFormat OutFormat; // the sink's
    std::optional<TCXMode> GivenMode;
    TCXMode FProcessingMode {};
    uint32_t FProcessedFrames = 0;
    bool FHeadWritten = false;
    bool SameFormat = true; // the sink takes the input's bytes as they are
    // What encoding a block may touch: its bytes and, when the format stays,
    // the rest of a last frame the input cut short.
    uint32_t FOutBlockRoomBytes = 0;
    TJobBlock Block; // RunJob's one set of buffers
    const TJobBlock *Current = &Block; // the block the processor ran on last
    std::vector<uint8_t> OutBytes; // for a sink without a buffer of its own
    uint64_t NonFiniteSamples = 0;
    uint64_t ClippedSamples = 0;
    uint64_t BeyondFullScale = 0;
    uint64_t NonFiniteOutput = 0;
    uint64_t DamagedInput = 0;
    uint32_t FBlockClipped = 0;
};

// The done-label text of a report: the result's text, and for a job that
// ran to its end (Done, Aborted) the samples it had to change or that are
// out of range, e.g. "Done, 176674 samples clipped".
std::string JobStatusText(const TDecodeJob::TJobReport &Report);

// The samples a job had to change or that are out of range, each as ", N
// what" (empty when there are none): the tail of JobStatusText and of
// cxdecode's summary.
std::string JobCountsText(const TDecodeJob::TJobReport &Report);
// The warnings a front end gives for an input whose head and file disagree,
// one line each, without the input's name; Verb is what the job did with the
// samples ("decoded", "encoded"). Empty when they agree.
std::vector<std::string> DataMismatchWarnings(const TDataMismatch &Mismatch, const char *Verb);

// Whether the window shows JobStatusText in red: an error result, or a
// finished job that changed samples.
bool JobStatusIsWarning(const TDecodeJob::TJobReport &Report);
