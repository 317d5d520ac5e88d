// SPDX-License-Identifier: GPL-3.0-or-later
#include "life/DecodeRun.h"

#include "life/RunTracker.h"
#include "open/OutputNames.h"

#include <algorithm>
#include <system_error>
#include <thread>

// DecodedName adds the suffix, and WritableName then turns the result into a name the tools can
// write.
std::string OutputNameBeside(const std::string &Input, const std::string &Suffix)
{
    return WritableName(DecodedName(Input, Suffix));
}

TDecodeRun::TDecodeRun(TDecodeOptions Options, TRunFiles Files, TLifeEvents &Events,
                       const std::atomic<bool> &Stop, TProcessorFactory Processors,
                       TInputOpener Opener)
    : Options(std::move(Options))
    , Files(std::move(Files))
    , Events(Events)
    , Stop(Stop)
    , Processors(std::move(Processors))
    , Opener(std::move(Opener))
{
    // The rule sees every file read, including a pair's other side, and every file written. An
    // output at any of those names can then be refused. Written entries are the outputs in input
    // order, then the trace at index n, which is the trace index Run hands every file.
    std::vector<std::string> read = this->Files.Inputs;
    read.insert(read.end(), this->Files.AlsoRead.begin(), this->Files.AlsoRead.end());
    std::vector<std::string> written = this->Files.Outputs;
    if (!this->Files.Trace.empty())
        written.push_back(this->Files.Trace);
    Rule = std::make_unique<TOutputRule>(read, std::move(written), this->Options.Force);
}

TDecodeRun::~TDecodeRun() = default;

bool TDecodeRun::UsesStandardOutput(const TRunFiles &Files)
{
    return Files.Trace == "-"
            || std::find(Files.Outputs.begin(), Files.Outputs.end(), "-") != Files.Outputs.end();
}

std::vector<TFileReport> TDecodeRun::Run(unsigned Jobs, TPipelineUse Pipeline, bool AfterFailure)
{
    TRunTracker tracker(Events, Files.Inputs);
    TLifeEvents &events = tracker;
    const size_t count = Files.Inputs.size();
    std::vector<TFileReport> reports(count);
    std::vector<std::atomic<bool>> started(count);
    std::atomic<size_t> next {0};
    bool failed = false;
    // With AfterFailure, Jobs is clamped to at least 1 and at most the file count: Jobs 8 over 3
    // files gives 3 threads, and Jobs 0 gives 1. With no files it gives 0, which takes the
    // single-thread path and does nothing. Without AfterFailure there is always one thread.
    const size_t threads = AfterFailure ? std::min<size_t>(std::max(Jobs, 1u), count) : 1;
    // Files side by side use the cores best, as they share nothing; the
    // pipeline is for the cores that files alone leave idle. The expander
    // thread keeps one core busy, reading and writing take most of another.
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // hardware_concurrency may report 0, hence the floor of 1 above. Under Auto, 4 threads on 8
    // cores pipeline each file, while 8 threads on 8 cores do not.
    const bool pipelined
            = Pipeline == TPipelineUse::On || (Pipeline == TPipelineUse::Auto && threads < cores);
    // Every file gets the same trace index, the rule's entry just after the outputs.
    const std::optional<size_t> trace
            = Files.Trace.empty() ? std::nullopt : std::optional<size_t>(count);
    // A file's life and its processor are made only when the file is reached. Folders are made
    // only when an output folder is set and OutputFolders has an entry for this index, since that
    // list may be empty.
    const auto fileOf = [&](size_t Index) {
        auto file = std::make_unique<TDecodeFile>(
                Options, events, Stop, Files.Inputs[Index], *Rule, Index, trace,
                Processors(Index, Files.Inputs[Index]), static_cast<int>(Index), Opener);
        if (!Files.OutputDir.empty() && Index < Files.OutputFolders.size())
            file->MakeFoldersFirst(Files.OutputDir, Files.OutputFolders[Index]);
        return file;
    };
    if (!AfterFailure) {
        // One after the other, every file planned before any runs: a refusal
        // leaves nothing written.
        std::vector<std::unique_ptr<TDecodeFile>> planned;
        bool refused = false;
        // Planning stops at the first refusal, and the files after it are never built.
        for (size_t i = 0; i < count && !refused; ++i) {
            planned.push_back(fileOf(i));
            // The file is marked started before Plan, so a refused file is ended by its own Cancel
            // below rather than by EndUnstarted.
            started[i] = true;
            refused = !planned.back()->Plan();
        }
        for (size_t i = 0; i < planned.size(); ++i) {
            // A refusal cancels every planned life, even those planned fine. After the first
            // failure, each later file is cancelled. For example, with 3 files where the second
            // fails, the reports read Done, Failed, then cancelled.
            reports[i] = refused || failed ? planned[i]->Cancel() : planned[i]->Live(pipelined);
            failed = failed || reports[i].Status != TFileStatus::Done;
        }
        // Files never built after a refusal are marked started, so EndUnstarted passes over them
        // and their reports keep default values.
        for (size_t i = planned.size(); i < count; ++i)
            started[i] = true;
        return EndUnstarted(events, reports, started);
    }
    auto worker = [&] {
        // next++ gives each index to exactly one worker. After a stop, workers keep taking indices
        // without starting them, so EndUnstarted reports those files as stopped.
        for (size_t i = next++; i < count; i = next++) {
            if (Stop.load(std::memory_order_relaxed))
                continue;
            started[i] = true;
            // Each life is built, run and destroyed within one pass of the loop, so its input,
            // outputs and processor are released before the next file.
            reports[i] = fileOf(i)->Live(pipelined);
        }
    };
    if (threads <= 1) {
        worker();
    } else {
        // The jthreads join when pool leaves this block, so every worker has finished before
        // EndUnstarted reads started and reports.
        std::vector<std::jthread> pool;
        // Out of threads (a process limit): the ones that started share the
        // files; none at all, and this thread decodes them.
        for (size_t t = 0; t < threads; ++t) {
            try {
                // Each thread gets a copy of worker, whose captures refer to this function's
                // locals; these outlive the threads because pool joins first.
                pool.emplace_back(worker);
            } catch (const std::system_error &) {
                break;
            }
        }
        if (pool.empty())
            worker();
    }
    return EndUnstarted(events, reports, started);
}

std::vector<TFileReport> &TDecodeRun::EndUnstarted(TLifeEvents &Events,
                                                   std::vector<TFileReport> &Reports,
                                                   const std::vector<std::atomic<bool>> &Started)
{
    for (size_t i = 0; i < Reports.size(); ++i) {
        if (Started[i])
            continue;
        TFileReport &report = Reports[i];
        report.Input = Files.Inputs[i];
        report.Output = Files.Outputs[i];
        // Without a stop, a file left unstarted counts as Failed, and only a stopped run adds the
        // "not started" note.
        report.Status = Stop.load() ? TFileStatus::Stopped : TFileStatus::Failed;
        if (Stop.load()) {
            const TFileMessage message {TSeverity::Note, ShownInput(report.Input), "not started"};
            report.Messages.push_back(message);
            Events.Message(message);
        }
        Events.Ended(report);
    }
    return Reports;
}
