#pragma once

#include "cx/cxcalc.h"
#include "cx/cxmode.h"
#include "pcm/pcmcodec.h"
#include "wav/WavFileIn.h"
#include "wav/WavFileOut.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// How a job ended. Each result has its text in decode/UserTexts.h; the window
// shows it in its done label, errors in red.
enum class TJobResult {
    Done, // SDone; files closed, head sizes corrected
    Aborted, // SAborted; files closed, a valid file of the blocks written
    WrongChannelCount, // SWrongChannelCount; halted
    UnsupportedEncoding, // SUnsupportedEncoding; halted
    ProcessedCountMismatch, // SProcessedCountMismatch; halted
    IncompleteOutput, // SIncompleteOutput; files closed, the head matches what was written
};

// The done-label text of a result.
const char *JobResultText(TJobResult Result);

// True for the results after which the job closed both files (Done, Aborted,
// IncompleteOutput); the others halt with both files still open.
bool JobClosedFiles(TJobResult Result);

// The time-label text: "elapsed time: " + ElapsedMs + " msec".
std::string ElapsedTimeText(uint32_t ElapsedMs);

// Whether a job can decode this input at all: Done when it can, else
// WrongChannelCount (not two channels) or UnsupportedEncoding (two channels
// whose block align the codec does not convert as two channels, e.g. 8-bit).
// The job makes the same test after writing the head; a front end may ask
// first so as not to create an output for nothing.
TJobResult CheckJobInput(uint32_t Channels, uint32_t BlockAlign, uint32_t FormatTag);

// One block on its way through a job: the samples read and what the
// processor made of them, with what each stage found.
struct TJobBlock
{
    std::vector<double> InLeft, InRight, OutLeft, OutRight; // JobBlockFrames each
    uint32_t Bytes = 0; // data bytes read; 0 in the end pass
    bool EndOfInput = false; // this read met the end of the data: the end pass
};

// One decode from an open, accepted input to an open, empty output, block by
// block through the codec and the CX processor. The caller owns the reader,
// the writer and the processor and must keep them alive while the job
// exists; the job owns the four sample buffers (one block each, allocated per
// job). While it exists the job is the reader's OnEOFReached handler.
// RunJob runs on the calling thread (TPipelinedJob spreads the same job over
// three); the objects must not be shared with another thread while a job runs. Not copyable or
// movable (the handler points here).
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
    };

    TDecodeJob(TWavFileIn &WavIn, TWavFileOut &WavOut, TCXCalc &CXCalc);
    ~TDecodeJob();
    TDecodeJob(const TDecodeJob &) = delete;
    TDecodeJob &operator=(const TDecodeJob &) = delete;

    // Hooks; each is skipped when empty.
    // Once per block, after the processor has run: the window pumps its
    // message queue here (level, mode and abort act through it).
    std::function<void()> OnBlockProcessed;
    // Tested before every block; true ends the job after the block in hand.
    std::function<bool()> AbortRequested;
    // Read at job start: the mode to run (the window's ModeGroupClick).
    std::function<TCXMode()> OnReadMode;

    // The mode to run when OnReadMode is empty; without either, the
    // processor's current mode is kept.
    void SetProcessingMode(TCXMode Mode) { GivenMode = Mode; }

    // The job: head copy and placeholder write, Setup, the input refusals,
    // the block loop with its end pass, the size fix-up, closing both files.
    // A refusal or a processor mismatch halts with both files open, the
    // output head rewritten to the data actually written (none for a refusal).
    // A short or failed write stops the loop; the head is still corrected.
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

private:
    // The stages of RunJob, also run overlapped by TPipelinedJob; each
    // touches only its own side: ReadStage the reader, ExpandStage the
    // processor and the hooks, WriteStage the writer.
    friend class TPipelinedJob;

    // Head copy and placeholder write, geometry, mode, Setup and the input
    // refusals. Done when blocks may follow; HeadWritten says whether the
    // placeholder head went through.
    TJobResult BeginJob();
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
    // set of buffers reused block after block would hold.
    void ReadStage(TJobBlock &Block, const TJobBlock *Previous);
    // The processor over the whole block, also when it holds fewer frames (the
    // end pass too), then OnBlockProcessed. False when the processor did not
    // take the whole block.
    bool ExpandStage(TJobBlock &Block);
    // Encodes and writes the bytes read. False when the file took fewer.
    bool WriteStage(const TJobBlock &Block);
    // Size fix-up, elapsed time, closing both files, the result.
    TJobReport EndJob(bool Complete);
    TJobReport Halt(TJobResult Result);
    uint32_t ProcessBlock(TJobBlock &Block, uint32_t Count);

    TWavFileIn &WavIn;
    TWavFileOut &WavOut;
    TCXCalc &CXCalc;

    bool Aborted = false;
    bool EndOfInput = false;
    uint32_t StartTime = 0;
    uint32_t FElapsedMs = 0;
    uint32_t JobSampleRate = 0;
    uint32_t JobChannels = 0;
    uint32_t FJobBlockFrames = 0;
    TPcmFormat Format; // JobBlockAlign, JobChannels, JobFormatTag
    std::optional<TCXMode> GivenMode;
    TCXMode FProcessingMode {};
    uint32_t FProcessedFrames = 0;
    bool HeadWritten = false;
    TJobBlock Block; // RunJob's one set of buffers
};
