#pragma once

#include "cli/Console.h"
#include "cx/cxmode.h"
#include "open/InputAcceptance.h"
#include "open/OutputRule.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Whether a file's reading, expander and writing overlap on threads of their
// own (TPipelinedJob) or take turns on the file's one thread.
enum class TPipelineUse {
    Auto, // overlapped while fewer files run at once than there are cores
    On,
    Off,
};

struct TBatchOptions
{
    TCXMode Mode = TCXMode::CX20; // CX 20 or CX 15
    double LevelDb = -10.0; // already on the 0.1 dB grid
    std::string Output; // only with one input; empty: the proposed name
    bool Force = false; // overwrite existing outputs
    bool SkipExisting = false; // an existing output is a file already done
    unsigned Jobs = 1; // files decoded at once, at least 1
    TPipelineUse Pipeline = TPipelineUse::Auto;
    TInputChoice Input; // --raw and --rate, --pair
    std::string SampleFormat = "same"; // --sample-format
    bool KeepMetadata = false; // --keep-metadata: LIST and bext to a WAV output
    // Decode only this stretch, in seconds (either end may be open); the
    // expander starts a lead-in before it, which is not written.
    std::optional<double> FromSeconds, ToSeconds;
    std::string TracePath; // only with one input; empty: no trace
};

// Decodes a list of inputs, up to Jobs at once, each on its own thread with
// its own reader, writer, processor and job, so every file is one continuous
// signal; a pipelined file takes two more threads for its reading and
// writing. Every problem is reported through the console with the window's
// texts; a failed file does not stop the others. Every file written goes
// through one output rule over the whole run.
class TBatchDecoder
{
public:
    // Stop is polled before every block (a signal handler sets it): running
    // jobs end as aborted, leaving valid files; files not yet begun are skipped.
    TBatchDecoder(TBatchOptions Options, std::vector<std::string> Inputs, TConsole &Console,
                  const std::atomic<bool> &Stop);
    ~TBatchDecoder();

    // Number of inputs that were not decoded completely. After a stop, names
    // the inputs that were not started.
    size_t Run();

    // Whether any file of the run goes to standard output (summaries then go
    // to standard error).
    static bool UsesStandardOutput(const TBatchOptions &Options);

private:
    const TBatchOptions Options;
    const std::vector<std::string> Inputs;
    std::vector<std::string> Outputs;
    std::unique_ptr<TOutputRule> Rule; // outputs 0..n-1, then the trace
    std::vector<std::atomic<bool>> Started;
    TConsole &Console;
    const std::atomic<bool> &Stop;
};
