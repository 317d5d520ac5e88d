#pragma once

#include "cli/BatchDecoder.h"
#include "cli/Console.h"
#include "cli/Trace.h"
#include "cx/cxcalc.h"
#include "decode/DecodeJob.h"
#include "open/InputAcceptance.h"
#include "open/OutputFile.h"
#include "open/OutputPlan.h"
#include "open/OutputRule.h"
#include "samples/StretchSource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// One input of a cxdecode run, in three steps: Plan opens the input and
// checks everything the run will write before anything is created; Run
// creates the outputs and decodes; Report names what was written (or kept
// partial), the summary and the warnings.
class TFileDecode
{
public:
    // OutputIndex (and TraceIndex, when a trace is asked for) are Rule's.
    TFileDecode(const TBatchOptions &Options, const std::string &InputName,
                const std::string &OutputName, const TOutputRule &Rule, size_t OutputIndex,
                std::optional<size_t> TraceIndex, TConsole &Console, const std::atomic<bool> &Stop,
                int ProgressId);
    ~TFileDecode();
    TFileDecode(const TFileDecode &) = delete;
    TFileDecode &operator=(const TFileDecode &) = delete;

    // False, with the refusal reported, when the file must not be decoded;
    // also, with a note, when its output exists and is to be skipped.
    bool Plan();
    bool Skipped() const { return FSkipped; }
    // Creates the outputs and runs the job. False, reported, when an output
    // could not be created.
    bool Run(bool Pipelined);
    // True for a complete decode under the output's name.
    bool Report();
    // After Run failed with an exception (out of memory): says so, closes
    // what is open and leaves no empty partial file.
    void Abandon(const std::string &Reason);

private:
    bool WantsStretch() const { return Options.FromSeconds || Options.ToSeconds; }
    // The stretch source before the input's; false, reported, when refused.
    bool PlanStretch();
    void ShowProgress(TDecodeJob &Job);
    // A Done file gets its name; any other end says where its partial file is.
    bool CommitOutput();
    void ReportDone();

    const TBatchOptions &Options;
    const std::string InputName;
    const std::string OutputName;
    const TOutputRule &Rule;
    const size_t OutputIndex;
    const std::optional<size_t> TraceIndex;
    TConsole &Console;
    const std::atomic<bool> &Stop;
    const int ProgressId;

    // Plan.
    bool FSkipped = false;
    std::unique_ptr<TOpenedInput> Input;
    std::unique_ptr<TStretchSource> Stretch; // over Input's source
    uint64_t FirstWrittenFrame = 0;
    TOutputTarget Target;
    TOutputTarget TraceTarget;
    TOutputPlan OutputPlan;
    TKeptChunks Kept; // --keep-metadata
    // Run.
    TOutputFile OutputFile;
    TOutputFile TraceFile;
    std::unique_ptr<TOpenedOutput> Output;
    TDecodeTrace Trace;
    bool TraceOk = true;
    TCXCalc Calc;
    TDecodeJob::TJobReport JobReport;
    uint64_t Frames = 0;
    uint32_t SampleRate = 0;
    std::string ReadDetail;
};
