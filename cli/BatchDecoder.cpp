#include "cli/BatchDecoder.h"

#include "cx/cxcalc.h"
#include "decode/DecodeJob.h"
#include "decode/PipelinedJob.h"
#include "decode/UserTexts.h"
#include "decode/inputcheck.h"
#include "wav/WavFileIn.h"
#include "wav/WavFileOut.h"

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
    Refusal = std::make_unique<TOutputRefusal>(this->Inputs, Outputs);
}

std::string TBatchDecoder::RefuseOutput(size_t Index) const
{
    const std::string &output = Outputs[Index];
    // Creating the output would empty it: never write over an input, and
    // never let two inputs of this run share one output.
    if (Refusal->Refuses(Index))
        return SCannotAccess + output;
    std::error_code error;
    if (!Options.Force && std::filesystem::exists(output, error))
        return "Output exists, not overwritten (use --force): " + output;
    return {};
}

bool TBatchDecoder::DecodeFile(size_t Index, bool Pipelined)
{
    const std::string &inputName = Inputs[Index];
    const std::string &outputName = Outputs[Index];

    auto wavIn = std::make_unique<TWavFileIn>();
    wavIn->Filename = inputName;
    // The job's own refusal is asked here too, before the output exists, so
    // a refused input leaves no file behind.
    const TInputAcceptance accepted = AcceptInput(*wavIn);
    if (accepted.Result == TInputCheck::JobRefuses) {
        Console.Error(inputName + ": " + accepted.Text);
        return false;
    }
    if (accepted.Result != TInputCheck::Accepted) {
        Console.Error(accepted.Text + inputName);
        return false;
    }
    if (const std::string refusal = RefuseOutput(Index); !refusal.empty()) {
        Console.Error(refusal);
        return false;
    }
    auto wavOut = std::make_unique<TWavFileOut>();
    if (!wavOut->OpenFile(outputName)) {
        Console.Error(SCannotAccess + outputName);
        return false;
    }

    TCXCalc calc;
    calc.SetLevel(Options.LevelDb);
    TDecodeJob job(*wavIn, *wavOut, calc);
    job.SetProcessingMode(Options.Mode);
    job.AbortRequested = [this] { return Stop.load(std::memory_order_relaxed); };

    const uint32_t dataBytes = wavIn->DataHead().Size;
    const double bytesPerSecond = double(wavIn->SampleRate()) * wavIn->BlockAlign();
    // Counted from the processed blocks, not asked of the writer, which a
    // pipelined job drives from another thread.
    const uint64_t blockBytes = uint64_t(wavIn->BlockFrames()) * wavIn->BlockAlign();
    const int progressId = static_cast<int>(Index);
    if (Console.ShowsProgress()) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        auto lastDraw = start;
        uint64_t blocks = 0;
        const std::string name = FileNamePart(inputName);
        job.OnBlockProcessed = [&, start, lastDraw, blocks, name]() mutable {
            ++blocks;
            const auto now = Clock::now();
            if (now - lastDraw < std::chrono::milliseconds(100))
                return;
            lastDraw = now;
            const double done = double(std::min<uint64_t>(blocks * blockBytes, dataBytes));
            const double seconds = std::chrono::duration<double>(now - start).count();
            const double percent = dataBytes ? 100.0 * done / dataBytes : 100.0;
            const double speed = done / bytesPerSecond / seconds;
            Console.Progress(progressId,
                             name + Format(" %3.0f%%", percent) + Format(" %.0fx", speed));
        };
    }

    const TDecodeJob::TJobReport report = Pipelined ? TPipelinedJob(job).Run() : job.RunJob();
    Console.ProgressDone(progressId);

    if (report.Result != TJobResult::Done) {
        const std::string &about
                = report.Result == TJobResult::IncompleteOutput ? outputName : inputName;
        Console.Error(about + ": " + JobResultText(report.Result));
        return false;
    }

    const uint64_t frames = wavOut->DataBytes() / wavIn->BlockAlign();
    const double audioSeconds = double(frames) / wavIn->SampleRate();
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
