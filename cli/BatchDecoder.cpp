#include "cli/BatchDecoder.h"

#include "base/QuoteName.h"
#include "cli/FileDecode.h"
#include "open/OutputNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

TBatchDecoder::TBatchDecoder(TBatchOptions Options, std::vector<std::string> Inputs,
                             TConsole &Console, const std::atomic<bool> &Stop)
    : Options(std::move(Options))
    , Inputs(std::move(Inputs))
    , Console(Console)
    , Stop(Stop)
{
    std::vector<std::string> readFiles = this->Inputs;
    if (!this->Options.Input.PairRight.empty())
        readFiles.push_back(this->Options.Input.PairRight);
    for (const std::string &input : this->Inputs)
        Outputs.push_back(this->Options.Output.empty() ? WritableName(DecodedName(input))
                                                       : this->Options.Output);
    std::vector<std::string> written = Outputs;
    if (!this->Options.TracePath.empty())
        written.push_back(this->Options.TracePath);
    Rule = std::make_unique<TOutputRule>(readFiles, std::move(written), this->Options.Force);
    Started = std::vector<std::atomic<bool>>(this->Inputs.size());
}

TBatchDecoder::~TBatchDecoder() = default;

bool TBatchDecoder::UsesStandardOutput(const TBatchOptions &Options)
{
    return Options.Output == "-" || Options.TracePath == "-";
}

size_t TBatchDecoder::Run()
{
    std::atomic<size_t> next {0};
    std::atomic<size_t> failed {0};
    const size_t threads = std::min<size_t>(Options.Jobs, Inputs.size());
    // Files side by side use the cores best, as they share nothing; the
    // pipeline is for the cores that files alone leave idle. The expander
    // thread keeps one core busy, reading and writing take most of another.
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const bool pipelined = Options.Pipeline == TPipelineUse::On
            || (Options.Pipeline == TPipelineUse::Auto && threads < cores);
    const std::optional<size_t> trace
            = Options.TracePath.empty() ? std::nullopt : std::optional<size_t>(Inputs.size());
    auto worker = [&] {
        for (size_t i = next++; i < Inputs.size(); i = next++) {
            if (Stop.load(std::memory_order_relaxed)) {
                ++failed;
                continue;
            }
            Started[i] = true;
            TFileDecode file(Options, Inputs[i], Outputs[i], *Rule, i, trace, Console, Stop,
                             static_cast<int>(i));
            // Out of memory fails this file, not the run: the others are
            // decoded or listed.
            try {
                if (file.Plan() ? !file.Run(pipelined) || !file.Report() : !file.Skipped())
                    ++failed;
            } catch (const std::bad_alloc &) {
                file.Abandon(std::strerror(ENOMEM));
                ++failed;
            }
        }
    };
    if (threads <= 1) {
        worker();
    } else {
        std::vector<std::jthread> pool;
        // Out of threads (a process limit): the ones that started share the
        // files; none at all, and this thread decodes them.
        for (size_t t = 0; t < threads; ++t) {
            try {
                pool.emplace_back(worker);
            } catch (const std::system_error &) {
                break;
            }
        }
        if (pool.empty())
            worker();
    }
    if (Stop.load())
        for (size_t i = 0; i < Inputs.size(); ++i)
            if (!Started[i])
                Console.Error("Not started: " + QuoteName(Inputs[i]));
    return failed;
}
