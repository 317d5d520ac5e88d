#pragma once

#include "cli/Console.h"
#include "cli/InputOpen.h"
#include "cx/cxmode.h"
#include "decode/DecodeJob.h"
#include "decode/inputcheck.h"
#include "wav/WavFileOut.h"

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
    unsigned Jobs = 1; // files decoded at once, at least 1
    TPipelineUse Pipeline = TPipelineUse::Auto;
    TInputChoice Input; // --raw and --rate
    std::string SampleFormat = "same"; // --sample-format
    bool KeepMetadata = false; // --keep-metadata: LIST and bext to a WAV output
    std::string PairRight; // --pair: the right channel's file; the one input is the left
    // Decode only this stretch, in seconds (either end may be open); the
    // expander starts a lead-in before it, which is not written.
    std::optional<double> FromSeconds, ToSeconds;
    std::string TracePath; // only with one input; empty: no trace
};

// Decodes a list of inputs, up to Jobs at once, each on its own thread with
// its own reader, writer, processor and job, so every file is one continuous
// signal; a pipelined file takes two more threads for its reading and
// writing. Every problem is reported through the console with the window's
// texts; a failed file does not stop the others.
class TBatchDecoder
{
public:
    // Stop is polled before every block (a signal handler sets it): running
    // jobs end as aborted, leaving valid files; files not yet begun are skipped.
    TBatchDecoder(TBatchOptions Options, std::vector<std::string> Inputs, TConsole &Console,
                  const std::atomic<bool> &Stop);

    // Number of inputs that were not decoded completely. After a stop, names
    // the inputs that were not started.
    size_t Run();

private:
    bool DecodeFile(size_t Index, bool Pipelined);
    bool WantsStretch() const { return Options.FromSeconds || Options.ToSeconds; }
    // The stretch of input Index into the created output.
    bool DecodeStretchFile(size_t Index, TWavFileOut &WavOut);
    // The reason to refuse output Index before creating it; empty when fine.
    std::string RefuseOutput(size_t Index) const;
    // After the job: gives a Done output its name, or says where the partial
    // file of any other end is. False when the output did not get its name.
    bool FinishOutput(size_t Index, const TDecodeJob::TJobReport &Report);
    // The summary line and the warnings of a Done job.
    void ReportDone(size_t Index, const TDecodeJob::TJobReport &Report, uint64_t Frames,
                    uint32_t SampleRate, double ActionDb);

    const TBatchOptions Options;
    const std::vector<std::string> Inputs;
    std::vector<std::string> Outputs;
    std::vector<std::string> Partials; // where each output is written until Done
    std::unique_ptr<TOutputRefusal> Refusal; // over Outputs, then Partials
    std::vector<std::atomic<bool>> Started;
    TConsole &Console;
    const std::atomic<bool> &Stop;
};
