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
    // SInputReadError; files closed, the head matches what was written: the
    // input could not be read to the end of its data (a read error, or the
    // file became shorter while it was read).
    InputReadError,
    // SWrongFrameSize; halted: two channels of 16, 24 or 32 bits whose block
    // align the codec does not convert as two channels.
    WrongFrameSize,
};

// The done-label text of a result.
const char *JobResultText(TJobResult Result);

// True for the results after which the job closed both files (Done, Aborted,
// IncompleteOutput, InputReadError); the others halt with both files still open.
bool JobClosedFiles(TJobResult Result);

// The time-label text: "elapsed time: " + ElapsedMs + " msec".
std::string ElapsedTimeText(uint32_t ElapsedMs);

// Whether a job can decode this input at all: Done when it can, else
// WrongChannelCount (not two channels), WrongFrameSize (two channels of 16,
// 24 or 32 bits whose block align the codec does not convert as two
// channels) or UnsupportedEncoding (any other such block align, e.g. 8-bit).
// The job makes the same test after writing the head; a front end may ask
// first so as not to create an output for nothing.
TJobResult CheckJobInput(uint32_t Channels, uint32_t BlockAlign, uint32_t FormatTag,
                         uint32_t BitsPerSample = 0);

// One decode from an open, accepted input to an open, empty output, block by
// block through the codec and the CX processor. The caller owns the reader,
// the writer and the processor and must keep them alive while the job
// exists; the job owns the four sample buffers (one block each, allocated per
// job). While it exists the job is the reader's OnEOFReached handler.
// Runs on the calling thread; the objects must not be shared with another
// thread while a job runs. Not copyable or movable (the handler points here).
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
        // Data bytes the input's head promised but the file did not hold.
        uint32_t MissingInputBytes = 0;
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
    // The placeholder head claims no data, so a process killed before the
    // fix-up leaves a head that never claims more than the file holds.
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
    TJobReport Halt(TJobResult Result);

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
    std::vector<double> InLeft, InRight, OutLeft, OutRight;
    uint64_t NonFiniteSamples = 0;
    uint64_t ClippedSamples = 0;
};

// The done-label text of a report: the result's text, and for a job that
// ran to its end (Done, Aborted) the samples it had to change, e.g.
// "Done, 176674 samples clipped".
std::string JobStatusText(const TDecodeJob::TJobReport &Report);

// Whether the window shows JobStatusText in red: an error result, or a
// finished job that changed samples.
bool JobStatusIsWarning(const TDecodeJob::TJobReport &Report);
