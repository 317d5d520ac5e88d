// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "life/CaptureInput.h"
#include "life/DecodeTrace.h"
#include "life/FileLife.h"
#include "life/FileProcessor.h"
#include "open/CommandLineInput.h"
#include "open/OutputPlan.h"
#include "open/OutputRule.h"
#include "samples/StretchSource.h"
#include "tags/TagPlan.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// What every file of a decode run is asked.
struct TDecodeOptions
{
    std::string SampleFormat = "same"; // --sample-format
    bool Force = false; // replace existing outputs
    bool SkipExisting = false; // an existing output is a file done before
    // --keep-metadata: the input's tags to the output, as far as its container
    // holds them, with a note of how it was made (tags/TagPlan.h).
    bool KeepMetadata = false;
    TInputChoice Input; // --raw and --rate, --pair
    // Decode only this stretch, in seconds (either end may be open); the
    // expander starts a lead-in before it, which is not written.
    std::optional<double> FromSeconds, ToSeconds;
    // What the processor does to the samples, for the texts.
    const char *Verb = "decoded";
    // SampleFormat "same" is the input's encoding written in a head of the
    // tools' own, never the WAV reader's head copied.
    bool SameInOwnHead = false;
    // LaserDisc captures (a .pcm with the tool chain's metadata): read and
    // decoded as the metadata says. None: such inputs are plain raw files.
    std::optional<TCaptureChoice> Capture;
    // The tool and its version, for the note --keep-metadata leaves in an
    // output of how it was made.
    std::string Tool, ToolVersion;
};

// Opens an input as the tools open it; refusals in the result (see OpenInput).
using TInputOpener = std::function<std::unique_ptr<TOpenedInput>(const std::string &Path)>;

// One input through a processor (the expander, the encoder, a copy) into its
// output, and its trace if asked for: the decode job within one file's life
// (TFileLife). Every refusal comes before any output exists; out of memory
// fails this file only.
class TDecodeFile
{
public:
    // Rule: the run's output rule; OutputIndex and TraceIndex are this file's
    // outputs in it. Opener: how the input is opened (by default as the
    // command line opens it, under Options.Input).
    TDecodeFile(const TDecodeOptions &Options, TLifeEvents &Events, const std::atomic<bool> &Stop,
                std::string Input, const TOutputRule &Rule, size_t OutputIndex,
                std::optional<size_t> TraceIndex, std::unique_ptr<TFileProcessor> Processor,
                int ProgressId, TInputOpener Opener = {});
    ~TDecodeFile();
    TDecodeFile(const TDecodeFile &) = delete;
    TDecodeFile &operator=(const TDecodeFile &) = delete;

    // The output's folders under an output folder, made once the input is
    // opened, before the output is checked (see batch/OutputTree.h).
    void MakeFoldersFirst(std::string OutputDir, std::string Folders);

    // The plan alone: the input opened, every output checked; false, the
    // error given, when the file is refused or skipped. Live plans first
    // when this was not called.
    bool Plan();
    // The whole life: plan, open, run (Pipelined: reading and writing on a
    // thread of their own), commit, report. The report is also the events'.
    const TFileReport &Live(bool Pipelined);
    // Ends a life that is not to run (its plan may have been made).
    const TFileReport &Cancel() { return Life.End(); }

private:
    bool WantsStretch() const { return Options.FromSeconds || Options.ToSeconds; }
    bool PlanOnce();
    // A capture's format and CX segments from its metadata into Choice and
    // the processor; false, the error given, when refused.
    bool PlanCapture(TInputChoice &Choice);
    // The stretch source before the input's; false, the error given, when refused.
    bool PlanStretch();
    // --keep-metadata: what the output keeps of the input's tags (read once),
    // for the output's plan as it stands.
    void PlanTags();
    // Says what the output will not hold, and hands a WAV output its chunks.
    void KeepTags();
    // A FLAC output's tags, written into its partial file after the job;
    // false, the error given, when they could not be.
    bool ApplyPlannedTags();
    bool Open();
    // --verbose: what is read and how it is written.
    void SayWhatIsDone();
    // True when the job did all it was asked.
    bool Run(bool Pipelined);
    void ShowProgress(TDecodeJob &Job);
    void ReportDone();
    // Out of memory: the outputs are given up, the file fails.
    void Abandon();

    const TDecodeOptions &Options;
    TFileLife Life;
    const TOutputRule &Rule;
    const size_t OutputIndex;
    const std::optional<size_t> TraceIndex;
    std::unique_ptr<TFileProcessor> Processor;
    const int ProgressId;
    const TInputOpener Opener;

    // Plan.
    std::string OutputDir, OutputFolders;
    std::optional<bool> Planned;
    std::unique_ptr<TOpenedInput> Input;
    std::unique_ptr<TStretchSource> Stretch; // over Input's source
    std::optional<size_t> OutputSlot, TraceSlot;
    TOutputPlan OutputPlan;
    // --keep-metadata.
    std::optional<TKeptChunks> Kept;
    TInputTags InputTags;
    TTagPlan TagPlan;
    // Run.
    std::unique_ptr<TOpenedOutput> Output;
    TDecodeTrace Trace;
};
