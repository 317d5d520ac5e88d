#include "cli/BatchDecoder.h"
#include "cli/Trace.h"

#include "cli/OutputOpen.h"

#include "cx/cxcalc.h"
#include "decode/DecodeJob.h"
#include "decode/PipelinedJob.h"
#include "decode/PreviewSource.h"
#include "decode/StretchDecode.h"
#include "decode/UserTexts.h"
#include "decode/inputcheck.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

std::string Format(const char *Pattern, double Value)
{
    char text[64];
    std::snprintf(text, sizeof text, Pattern, Value);
    return text;
}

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
        Outputs.push_back(this->Options.Output.empty() ? ProposeOutputName(input)
                                                       : this->Options.Output);
    std::vector<std::string> readFiles = this->Inputs;
    if (!this->Options.PairRight.empty())
        readFiles.push_back(this->Options.PairRight);
    Refusal = std::make_unique<TOutputRefusal>(readFiles, Outputs);
}

std::string TBatchDecoder::RefuseOutput(size_t Index) const
{
    const std::string &output = Outputs[Index];
    if (output == "-")
        return {};
    // Creating the output would empty it: never write over an input, and
    // never let two inputs of this run share one output.
    if (Refusal->Refuses(Index))
        return SCannotAccess + output;
    std::error_code error;
    if (!Options.Force && std::filesystem::exists(output, error))
        return SOutputExists + output;
    return {};
}

bool TBatchDecoder::DecodeFile(size_t Index, bool Pipelined)
{
    const std::string &inputName = Inputs[Index];
    const std::string &outputName = Outputs[Index];

    // Every refusal of the input and of the output comes before the output
    // exists, so a refused input leaves no file behind.
    const std::unique_ptr<TOpenedInput> input = Options.PairRight.empty()
            ? OpenInput(inputName, Options.Input)
            : OpenPairInput(inputName, Options.PairRight);
    if (!input->Source) {
        Console.Error(input->Error);
        return false;
    }
    const TOutputPlan plan = PlanOutput(outputName, *input, Options.SampleFormat);
    if (!plan.Error.empty()) {
        Console.Error(plan.Error);
        return false;
    }
    if (WantsStretch()) {
        // A stretch starts with a seek, which only the WAV reader offers.
        if (input->Kind != TOpenedInput::TKind::Wav || plan.Kind != TOutputKind::Wav
            || plan.Encoding) {
            Console.Error(SStretchNeedsWav + inputName);
            return false;
        }
        const TWavFileIn &wavIn = *input->WavIn;
        if (SecondsToFrames(Options.FromSeconds.value_or(0.0), wavIn.SampleRate())
            >= wavIn.DataHead().Size / wavIn.BlockAlign()) {
            Console.Error(SStretchOutside + inputName);
            return false;
        }
    }
    if (const std::string refusal = RefuseOutput(Index); !refusal.empty()) {
        Console.Error(refusal);
        return false;
    }
    const std::unique_ptr<TOpenedOutput> output = OpenOutput(outputName, plan, *input);
    if (!output->Sink) {
        Console.Error(output->Error);
        return false;
    }
    if (!plan.Note.empty())
        Console.Error(plan.Note);
    if (Options.KeepMetadata && WantsStretch()) {
        Console.Error("LIST and bext chunks are not kept in a stretch (--from/--to): " + inputName);
    } else if (Options.KeepMetadata) {
        if (const std::string note = KeepInputChunks(inputName, *input, *output); !note.empty())
            Console.Error(note);
    }

    if (WantsStretch())
        return DecodeStretchFile(Index, *output->WavOut);

    TSampleSource &source = *input->Source;
    TSampleSink &sink = *output->Sink;
    TCXCalc calc;
    calc.SetLevel(Options.LevelDb);
    TDecodeJob job(source, sink, calc, plan.Encoding);
    job.SetProcessingMode(Options.Mode);
    job.AbortRequested = [this] { return Stop.load(std::memory_order_relaxed); };

    const std::optional<uint64_t> totalFrames = source.FrameCount();
    const uint32_t rate = source.SampleRate();
    const int progressId = static_cast<int>(Index);
    if (Console.ShowsProgress()) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        auto lastDraw = start;
        const std::string name = inputName == "-" ? "stdin" : FileNamePart(inputName);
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
        if (!trace.Open(Options.TracePath, inputName)) {
            Console.Error(SCannotAccess + Options.TracePath);
            return false;
        }
        trace.Attach(job, source, calc);
    }

    const TDecodeJob::TJobReport report = Pipelined ? TPipelinedJob(job).Run() : job.RunJob();
    Console.ProgressDone(progressId);

    if (report.Result != TJobResult::Done) {
        const std::string &about
                = report.Result == TJobResult::IncompleteOutput ? outputName : inputName;
        std::string line = about + ": " + JobResultText(report.Result);
        if (report.Result == TJobResult::InputReadError) {
            if (!source.ErrorText().empty())
                line += " (" + source.ErrorText() + ")";
            else if (source.DroppedBytes() > 0)
                line += " (" + std::to_string(source.DroppedBytes())
                        + " bytes of a cut frame at the end dropped)";
        }
        Console.Error(line);
        return false;
    }

    if (!Options.TracePath.empty() && !trace.Close()) {
        Console.Error(SCannotAccess + Options.TracePath);
        return false;
    }

    const uint64_t frames = sink.FramesWritten();
    const double audioSeconds = double(frames) / rate;
    std::string line = inputName + " -> " + outputName + ": " + std::to_string(frames) + " frames, "
            + Format("%.3f s audio, ", audioSeconds) + std::to_string(report.ElapsedMs) + " ms, ";
    if (report.ElapsedMs > 0)
        line += Format("%.0fx real time", audioSeconds * 1000.0 / report.ElapsedMs);
    else
        line += Format(">%.0fx real time", audioSeconds * 1000.0);
    line += Format(", action %.1f dB", calc.GetAction());
    Console.Summary(line);
    return true;
}

bool TBatchDecoder::DecodeStretchFile(size_t Index, TWavFileOut &WavOut)
{
    const std::string &inputName = Inputs[Index];
    const std::string &outputName = Outputs[Index];
    TPreviewSource source;
    if (const TInputAcceptance accepted = source.Open(inputName);
        accepted.Result != TInputCheck::Accepted) {
        WavOut.Close();
        Console.Error(accepted.Text + inputName);
        return false;
    }
    source.SetMode(Options.Mode);
    source.SetLevel(Options.LevelDb);
    const uint32_t rate = source.SampleRate();
    const TStretch stretch {SecondsToFrames(Options.FromSeconds.value_or(0.0), rate),
                            Options.ToSeconds ? SecondsToFrames(*Options.ToSeconds, rate)
                                              : UINT64_MAX};
    const TJobResult result = DecodeStretch(
            source, WavOut, stretch, [this] { return Stop.load(std::memory_order_relaxed); });
    if (result != TJobResult::Done) {
        const std::string &about = result == TJobResult::IncompleteOutput ? outputName : inputName;
        Console.Error(about + ": " + JobResultText(result));
        return false;
    }
    const uint64_t frames = WavOut.DataBytes() / source.BlockAlign();
    Console.Summary(inputName + " -> " + outputName + ": " + std::to_string(frames)
                    + " frames from frame " + std::to_string(stretch.FromFrame)
                    + Format(" (%.3f s)", double(stretch.FromFrame) / rate)
                    + Format(", action %.1f dB", source.ActionDb()));
    return true;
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
    auto worker = [&] {
        for (size_t i = next++; i < Inputs.size(); i = next++) {
            if (Stop.load(std::memory_order_relaxed) || !DecodeFile(i, pipelined))
                ++failed;
        }
    };
    if (threads <= 1) {
        worker();
    } else {
        std::vector<std::jthread> pool;
        for (size_t t = 0; t < threads; ++t)
            pool.emplace_back(worker);
    }
    return failed;
}
