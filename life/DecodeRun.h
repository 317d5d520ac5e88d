// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "life/DecodeFile.h"
#include "life/FileReport.h"
#include "life/LifeEvents.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Whether a file's reading, processor and writing overlap on threads of their
// own (TPipelinedJob) or take turns on the file's one thread.
enum class TPipelineUse {
    Auto, // overlapped while fewer files run at once than there are cores
    On,
    Off,
};

// The files a decode run reads and writes, all named before any work: one
// output per input, a trace beside the first (then the only) input, and any
// other file read (a pair's right side).
struct TRunFiles
{
    std::vector<std::string> Inputs;
    std::vector<std::string> Outputs; // one per input
    std::string Trace; // empty: none
    std::vector<std::string> AlsoRead;
    // Outputs under an output folder: the folder, and for each input the
    // folders between it and the output ("disc1/side A"), made when the file
    // is planned, never through a link (see batch/OutputTree.h). Empty: the
    // outputs' folders are there already.
    std::string OutputDir;
    std::vector<std::string> OutputFolders; // one per input, or none at all
};

// The output of Input beside it: Suffix before the extension, in a container
// the tools write ("a.aiff" -> "a_dec.wav").
std::string OutputNameBeside(const std::string &Input, const std::string &Suffix = "_dec");

// Runs each input's life (TDecodeFile) up to Jobs at once, each file on its
// own thread with its own reader, writer, processor and job, so every file is
// one continuous signal; a pipelined file takes two more threads for its
// reading and writing. Every file written goes through one output rule over
// the whole run; a failed file does not stop the others.
class TDecodeRun
{
public:
    // A processor for each input, by its index and name (the settings may
    // differ by file).
    using TProcessorFactory = std::function<std::unique_ptr<TFileProcessor>(
            size_t Index, const std::string &Input)>;

    // Stop is polled before every block (a signal handler sets it): running
    // files end as stopped, leaving valid partial files; files not yet begun
    // are reported as not started.
    TDecodeRun(TDecodeOptions Options, TRunFiles Files, TLifeEvents &Events,
               const std::atomic<bool> &Stop, TProcessorFactory Processors,
               TInputOpener Opener = {});
    ~TDecodeRun();

    // One report per input, in the inputs' order. Without AfterFailure the
    // files run one after the other, all planned before the first runs, and
    // a refusal or failure ends the run (the lives left get no work).
    std::vector<TFileReport> Run(unsigned Jobs, TPipelineUse Pipeline, bool AfterFailure = true);

    // Whether any file of Files goes to standard output (summaries then go to
    // standard error).
    static bool UsesStandardOutput(const TRunFiles &Files);

private:
    // Reports the files that never started to Events: after a stop, not started.
    std::vector<TFileReport> &EndUnstarted(TLifeEvents &Events, std::vector<TFileReport> &Reports,
                                           const std::vector<std::atomic<bool>> &Started);

    const TDecodeOptions Options;
    const TRunFiles Files;
    TLifeEvents &Events;
    const std::atomic<bool> &Stop;
    const TProcessorFactory Processors;
    const TInputOpener Opener;
    std::unique_ptr<TOutputRule> Rule; // outputs 0..n-1, then the trace
};
