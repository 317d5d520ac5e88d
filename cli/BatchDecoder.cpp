/*
 * Decodes a list of inputs, each into its own output or into the one named by the options, with
 * worker threads taking the inputs by index. Each file output is first written under its partial
 * name and only renamed to the output name once the job is Done, so an interrupted or failed
 * decode never replaces an existing file. The constructor must fill Outputs, Partials, Refusal and
 * Started before Run: every decode reads them by index. Run shares the Stop flag, the Started
 * flags and the Console among its threads. DecodeFile checks input and output, runs a full decode
 * or a stretch, then passes the result to FinishOutput and ReportDone.
 */
#include "cli/BatchDecoder.h"

#include "cli/OutputFile.h"
#include "cli/OutputOpen.h"
#include "cli/ProcessLimits.h"
#include "cli/Trace.h"
#include "cx/cxcalc.h"
#include "decode/DecodeJob.h"
#include "decode/PipelinedJob.h"
#include "decode/PreviewSource.h"
#include "decode/StretchDecode.h"
#include "decode/UserTexts.h"
#include "decode/inputcheck.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include <fcntl.h>

namespace {

// snprintf truncates a longer result to the 63 characters that fit.
std::string Format(const char *Pattern, double Value)
{
    char text[64];
    std::snprintf(text, sizeof text, Pattern, Value);
    return text;
}

// Returns the part after the last slash, or the whole path when there is none.
std::string FileNamePart(const std::string &Path)
{
    const size_t slash = Path.rfind('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

} // namespace

TBatchDecoder::TBatchDecoder(TBatchOptions Options, std::vector<std::string> Inputs,
                             TConsole &Console, const std::atomic<bool> &Stop)
    : Options(std::move(Options))
    , Inputs(std::move(Inputs))
    , Console(Console)
    , Stop(Stop)
{
    for (const std::string &input : this->Inputs)
        Outputs.push_back(this->Options.Output.empty() ? DecodedName(input) : this->Options.Output);
    for (const std::string &output : Outputs)
        Partials.push_back(PartialName(output));
    std::vector<std::string> readFiles = this->Inputs;
    // The right channel of a pair is read too, so it counts among the files no output may be.
    if (!this->Options.PairRight.empty())
        readFiles.push_back(this->Options.PairRight);
    std::vector<std::string> written = Outputs;
    // Outputs come first and partial names after them, so partial i sits at Outputs.size() + i.
    // RefuseOutput looks it up there.
    written.insert(written.end(), Partials.begin(), Partials.end());
    Refusal = std::make_unique<TOutputRefusal>(readFiles, written);
    // std::atomic cannot be copied, so the vector is built at its final size.
    Started = std::vector<std::atomic<bool>>(this->Inputs.size());
}

std::string TBatchDecoder::RefuseOutput(size_t Index) const
{
    const std::string &output = Outputs[Index];
    // Standard output is never refused: nothing on disk is emptied or renamed.
    if (output == "-")
        return {};
    // Creating the output would empty it: never write over an input, and
    // never let two inputs of this run share one output (or partial file).
    if (Refusal->Refuses(Index) || Refusal->Refuses(Outputs.size() + Index))
        return SCannotAccess + QuoteName(output);
    // A dangling link counts as existing: writing would create its target.
    std::error_code error;
    // symlink_status does not follow the link. If the lookup fails, the status is neither a
    // directory nor existing, so neither check below fires.
    const std::filesystem::file_status status = std::filesystem::symlink_status(output, error);
    // Decoding would be for nothing: the rename at the end cannot replace a folder.
    if (std::filesystem::is_directory(status))
        return SCannotAccess + QuoteName(output);
    // With Force an existing output is allowed; the rename in CommitOutput replaces it.
    if (!Options.Force && std::filesystem::exists(status))
        return SOutputExists + QuoteName(output);
    return {};
}

bool TBatchDecoder::DecodeFile(size_t Index, bool Pipelined)
{
    const std::string &inputName = Inputs[Index];
    const std::string &outputName = Outputs[Index];
    const bool toStdout = outputName == "-";
    // Files are written under their partial name until Done; standard output
    // cannot be taken back.
    const std::string writtenName = toStdout ? outputName : Partials[Index];
    const std::string input = QuoteName(inputName);

    // Every refusal of the input and of the output comes before the output
    // exists, so a refused input leaves no file behind.
    const std::unique_ptr<TOpenedInput> opened = Options.PairRight.empty()
            ? OpenInput(inputName, Options.Input)
            : OpenPairInput(inputName, Options.PairRight);
    // A null Source means the input was refused, and Error holds the whole line for the user.
    if (!opened->Source) {
        Console.Error(opened->Error);
        return false;
    }
    const TOutputPlan plan = PlanOutput(outputName, *opened, Options.SampleFormat);
    if (!plan.Error.empty()) {
        Console.Error(plan.Error);
        return false;
    }
    if (WantsStretch()) {
        // A stretch starts with a seek, which only the WAV reader offers.
        if (opened->Kind != TOpenedInput::TKind::Wav || plan.Kind != TOutputKind::Wav
            || plan.Encoding) {
            Console.Error(SStretchNeedsWav + input);
            return false;
        }
        const TWavFileIn &wavIn = *opened->WavIn;
        // The stretch must start before the data ends. The frame count is the data chunk's size
        // divided by the block alignment.
        if (SecondsToFrames(Options.FromSeconds.value_or(0.0), wavIn.SampleRate())
            >= wavIn.DataHead().Size / wavIn.BlockAlign()) {
            Console.Error(SStretchOutside + input);
            return false;
        }
    }
    // Checked after the input and the output plan, so every refusal comes before OpenOutput
    // creates the partial file.
    if (const std::string refusal = RefuseOutput(Index); !refusal.empty()) {
        Console.Error(refusal);
        return false;
    }
    std::unique_ptr<TOpenedOutput> output
            = OpenOutput(outputName, plan, *opened, toStdout ? std::string() : writtenName);
    if (!output->Sink) {
        Console.Error(output->Error);
        return false;
    }
    if (!plan.Note.empty())
        Console.Error(plan.Note);
    if (Options.KeepMetadata && WantsStretch()) {
        Console.Error("LIST and bext chunks are not kept in a stretch (--from/--to): " + inputName);
    } else if (Options.KeepMetadata) {
        if (const std::string note = KeepInputChunks(inputName, *opened, *output); !note.empty())
            Console.Error(note);
    }

    // The stretch decode opens the input again by name through its own source, so the source
    // opened above is not used for it.
    if (WantsStretch())
        return DecodeStretchFile(Index, *output->WavOut);

    TSampleSource &source = *opened->Source;
    TSampleSink &sink = *output->Sink;
    TCXCalc calc;
    // cxdecode takes every rate from 8 to 384 kHz.
    calc.SetRateRows(TRateRows::Derived);
    calc.SetLevel(Options.LevelDb);
    TDecodeJob job(source, sink, calc, plan.Encoding);
    job.SetProcessingMode(Options.Mode);
    // The job polls Stop; relaxed order is enough for a flag that only asks the job to end.
    job.AbortRequested = [this] { return Stop.load(std::memory_order_relaxed); };

    const std::optional<uint64_t> totalFrames = source.FrameCount();
    const uint32_t rate = source.SampleRate();
    const int progressId = static_cast<int>(Index);
    if (Console.ShowsProgress()) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        auto lastDraw = start;
        const std::string name = inputName == "-" ? "stdin" : QuoteName(FileNamePart(inputName));
        // lastDraw is captured by value and kept from call to call because the lambda is mutable.
        // Drawing waits at least 100 ms after the start, so seconds is never zero in the speed
        // below.
        job.OnBlockProcessed = [&, start, lastDraw, name]() mutable {
            const auto now = Clock::now();
            if (now - lastDraw < std::chrono::milliseconds(100))
                return;
            lastDraw = now;
            const double seconds = std::chrono::duration<double>(now - start).count();
            // The frames of the blocks processed, not the source's count,
            // which a pipelined job's reader runs ahead of on its own thread.
            const uint64_t done = job.InputFramesRead();
            std::string text = name;
            if (totalFrames && *totalFrames > 0)
                text += Format(" %3.0f%%", 100.0 * double(done) / double(*totalFrames));
            text += Format(" %.0fx", double(done) / rate / seconds);
            Console.Progress(progressId, text);
        };
    }

    TDecodeTrace trace;
    if (!Options.TracePath.empty()) {
        // The trace is opened before the job runs, so a trace that cannot be written stops the
        // decode before any audio is processed.
        if (!trace.Open(Options.TracePath, inputName)) {
            Console.Error(SCannotAccess + QuoteName(Options.TracePath));
            return false;
        }
        trace.Attach(job, source, calc);
    }

    // The pipelined variant wraps the same job, so the callbacks and the abort check set above
    // still apply.
    const TDecodeJob::TJobReport report = Pipelined ? TPipelinedJob(job).Run() : job.RunJob();
    Console.ProgressDone(progressId);
    // Read before the sink is released by output.reset().
    const uint64_t frames = sink.FramesWritten();
    std::string readDetail;
    // Only a read error gets a detail: the source's own text if it has one, otherwise the number
    // of bytes of a cut frame.
    if (report.Result == TJobResult::InputReadError) {
        if (!source.ErrorText().empty())
            readDetail = " (" + source.ErrorText() + ")";
        else if (source.DroppedBytes() > 0)
            readDetail = " (" + std::to_string(source.DroppedBytes())
                    + " bytes of a cut frame at the end dropped)";
    }
    // A halted job still holds its files; the partial file must be complete
    // before it is named.
    source.Close();
    output.reset();

    if (report.Result != TJobResult::Done) {
        // An incomplete output blames the file being written; every other failure names the input.
        const std::string about = report.Result == TJobResult::IncompleteOutput
                ? (toStdout ? std::string("standard output") : QuoteName(writtenName))
                : input;
        Console.Error(about + ": " + JobResultText(report.Result) + readDetail);
    }
    // Returning here skips FinishOutput, so even a Done decode stays under its partial name when
    // its trace is incomplete.
    if (!Options.TracePath.empty() && !trace.Close()) {
        Console.Error(SCannotAccess + QuoteName(Options.TracePath));
        if (report.Result == TJobResult::Done && !toStdout)
            Console.Error("Partial output kept: " + QuoteName(writtenName));
        return false;
    }
    // A file output is renamed only by FinishOutput. Standard output fails only when the job did
    // not finish.
    if (!toStdout && !FinishOutput(Index, report))
        return false;
    if (toStdout && report.Result != TJobResult::Done)
        return false;
    ReportDone(Index, report, frames, rate, calc.GetAction());
    return true;
}

bool TBatchDecoder::FinishOutput(size_t Index, const TDecodeJob::TJobReport &Report)
{
    const std::string partial = QuoteName(Partials[Index]);
    // Any result other than Done keeps the partial file and leaves the output name untouched.
    if (Report.Result != TJobResult::Done) {
        Console.Error("Partial output kept: " + partial);
        return false;
    }
    if (CommitOutput(Partials[Index], Outputs[Index], Options.Force))
        return true;
    // errno is read straight after the failed commit, before any other call can change it.
    const int error = errno;
    const std::string output = QuoteName(Outputs[Index]);
    // EEXIST gets the exists text: the output name was taken when the commit ran.
    if (error == EEXIST)
        Console.Error(SOutputExists + output + "; decoded into " + partial);
    else
        Console.Error(SCannotAccess + output + SystemReason(error) + "; decoded into " + partial);
    return false;
}

void TBatchDecoder::ReportDone(size_t Index, const TDecodeJob::TJobReport &Report, uint64_t Frames,
                               uint32_t SampleRate, double ActionDb)
{
    const std::string input = QuoteName(Inputs[Index]);
    const std::string output = QuoteName(Outputs[Index]);
    const double audioSeconds = double(Frames) / SampleRate;
    std::string line = input + " -> " + output + ": " + std::to_string(Frames) + " frames, "
            + Format("%.3f s audio, ", audioSeconds) + std::to_string(Report.ElapsedMs) + " ms, ";
    if (Report.ElapsedMs > 0)
        line += Format("%.0fx real time", audioSeconds * 1000.0 / Report.ElapsedMs);
    else
        line += Format(">%.0fx real time", audioSeconds * 1000.0);
    line += Format(", action %.1f dB", ActionDb);
    if (Report.NonFiniteSamples > 0)
        line += ", " + std::to_string(Report.NonFiniteSamples) + SNonFiniteSamples;
    if (Report.ClippedSamples > 0)
        line += ", " + std::to_string(Report.ClippedSamples) + SSamplesClipped;
    Console.Summary(line);

    // The file is what was asked for (exit 0), but not a faithful decode.
    const std::string &in = input;
    // These warnings follow the summary line and still count the file as done.
    if (Report.MissingInputBytes > 0)
        Console.Error(in + ": warning: the file ends " + std::to_string(Report.MissingInputBytes)
                      + " bytes before the end its head gives; decoded what it holds");
    if (Report.NonFiniteSamples > 0)
        Console.Error(in + ": warning: " + std::to_string(Report.NonFiniteSamples)
                      + " samples were infinite or NaN and were written as 0");
    if (Report.ClippedSamples > 0)
        Console.Error(output + ": warning: " + std::to_string(Report.ClippedSamples)
                      + " samples clipped at full scale; a reference level nearer 0 dB "
                        "(--level), or a float output, avoids it");
}

bool TBatchDecoder::DecodeStretchFile(size_t Index, TWavFileOut &WavOut)
{
    const std::string input = QuoteName(Inputs[Index]);
    TPreviewSource source;
    if (const TInputAcceptance accepted = source.Open(Inputs[Index]);
        accepted.Result != TInputCheck::Accepted) {
        // The output is closed before FinishOutput, which, given Aborted, keeps the partial file
        // and reports it.
        WavOut.Close();
        Console.Error(accepted.Text + input);
        FinishOutput(Index, {TJobResult::Aborted});
        return false;
    }
    source.SetMode(Options.Mode);
    source.SetLevel(Options.LevelDb);
    const uint32_t rate = source.SampleRate();
    // Without ToSeconds the end is UINT64_MAX, so the stretch runs to the end of the input.
    const TStretch stretch {SecondsToFrames(Options.FromSeconds.value_or(0.0), rate),
                            Options.ToSeconds ? SecondsToFrames(*Options.ToSeconds, rate)
                                              : UINT64_MAX};
    const TJobResult result = DecodeStretch(
            source, WavOut, stretch, [this] { return Stop.load(std::memory_order_relaxed); });
    if (result != TJobResult::Done) {
        const std::string about
                = result == TJobResult::IncompleteOutput ? QuoteName(Partials[Index]) : input;
        Console.Error(about + ": " + JobResultText(result));
    }
    // Counts the frames actually written, from the data bytes, whatever the result.
    const uint64_t frames = WavOut.DataBytes() / source.BlockAlign();
    // Written under the partial name like every file output; named when Done.
    if (!FinishOutput(Index, {result}))
        return false;
    Console.Summary(input + " -> " + QuoteName(Outputs[Index]) + ": " + std::to_string(frames)
                    + " frames from frame " + std::to_string(stretch.FromFrame)
                    + Format(" (%.3f s)", double(stretch.FromFrame) / rate)
                    + Format(", action %.1f dB", source.ActionDb()));
    return true;
}

size_t TBatchDecoder::Run()
{
    std::atomic<size_t> next {0};
    std::atomic<size_t> failed {0};
    // Never more threads than inputs. With Jobs at 0 or 1 the calling thread decodes alone.
    const size_t threads = std::min<size_t>(Options.Jobs, Inputs.size());
    // Files side by side use the cores best, as they share nothing; the
    // pipeline is for the cores that files alone leave idle. The expander
    // thread keeps one core busy, reading and writing take most of another.
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // Auto uses the pipeline when fewer file threads run than there are cores: for example, 2
    // inputs on 8 cores. hardware_concurrency may report 0, so at least 1 core is assumed.
    const bool pipelined = Options.Pipeline == TPipelineUse::On
            || (Options.Pipeline == TPipelineUse::Auto && threads < cores);
    auto worker = [&] {
        // Each fetch-and-increment hands out one index, so every input goes to exactly one worker.
        for (size_t i = next++; i < Inputs.size(); i = next++) {
            // After a stop, the remaining inputs are counted as failed without being started.
            if (Stop.load(std::memory_order_relaxed)) {
                ++failed;
                continue;
            }
            // Set before decoding, so the "Not started" report below leaves out inputs that were
            // begun and then stopped.
            Started[i] = true;
            if (!DecodeFile(i, pipelined))
                ++failed;
        }
    };
    if (threads <= 1) {
        worker();
    } else {
        // The jthreads join when pool goes out of scope, so every worker has finished before the
        // report below.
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
    // The count includes inputs skipped after a stop; 0 means every input was decoded.
    return failed;
}
