#include "cli/BatchDecoder.h"

#include "cli/OutputFile.h"
#include "cli/ProcessLimits.h"
#include "cx/cxcalc.h"
#include "decode/DecodeJob.h"
#include "decode/UserTexts.h"
#include "decode/inputcheck.h"
#include "wav/WavFileIn.h"
#include "wav/WavFileOut.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include <fcntl.h>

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
        Outputs.push_back(this->Options.Output.empty() ? DecodedName(input) : this->Options.Output);
    for (const std::string &output : Outputs)
        Partials.push_back(PartialName(output));
    std::vector<std::string> written = Outputs;
    written.insert(written.end(), Partials.begin(), Partials.end());
    Refusal = std::make_unique<TOutputRefusal>(this->Inputs, written);
    Started = std::vector<std::atomic<bool>>(this->Inputs.size());
}

std::string TBatchDecoder::RefuseOutput(size_t Index) const
{
    const std::string &output = Outputs[Index];
    // Creating the output would empty it: never write over an input, and
    // never let two inputs of this run share one output (or partial file).
    if (Refusal->Refuses(Index) || Refusal->Refuses(Outputs.size() + Index))
        return SCannotAccess + QuoteName(output);
    // A dangling link counts as existing: writing would create its target.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(output, error);
    // Decoding would be for nothing: the rename at the end cannot replace a folder.
    if (std::filesystem::is_directory(status))
        return SCannotAccess + QuoteName(output);
    if (!Options.Force && std::filesystem::exists(status))
        return "Output exists, not overwritten (use --force): " + QuoteName(output);
    return {};
}

bool TBatchDecoder::DecodeFile(size_t Index)
{
    const std::string &inputName = Inputs[Index];
    const std::string &partialName = Partials[Index];
    const std::string input = QuoteName(inputName);

    auto wavIn = std::make_unique<TWavFileIn>();
    wavIn->Filename = inputName;
    // The job's own refusal is asked here too, before the output exists, so
    // a refused input leaves no file behind.
    const TInputAcceptance accepted = AcceptInput(*wavIn);
    if (accepted.Result == TInputCheck::JobRefuses) {
        Console.Error(input + ": " + accepted.Text);
        return false;
    }
    if (accepted.Result != TInputCheck::Accepted) {
        const std::string reason = accepted.Result == TInputCheck::CannotOpen
                ? SystemReason(wavIn->OpenError())
                : "";
        Console.Error(accepted.Text + input + reason);
        return false;
    }
    if (const std::string refusal = RefuseOutput(Index); !refusal.empty()) {
        Console.Error(refusal);
        return false;
    }
    auto wavOut = std::make_unique<TWavFileOut>();
    // Never through a link planted at the partial name.
    wavOut->ExtraOpenFlags = O_NOFOLLOW;
    if (!wavOut->OpenFile(partialName)) {
        Console.Error(SCannotAccess + QuoteName(Outputs[Index])
                      + SystemReason(wavOut->OpenError()));
        return false;
    }

    TCXCalc calc;
    calc.SetLevel(Options.LevelDb);
    TDecodeJob job(*wavIn, *wavOut, calc);
    job.SetProcessingMode(Options.Mode);
    job.AbortRequested = [this] { return Stop.load(std::memory_order_relaxed); };

    const uint32_t dataBytes = wavIn->DataHead().Size;
    const double bytesPerSecond = double(wavIn->SampleRate()) * wavIn->BlockAlign();
    const int progressId = static_cast<int>(Index);
    if (Console.ShowsProgress()) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        auto lastDraw = start;
        TWavFileOut &out = *wavOut;
        const std::string name = QuoteName(FileNamePart(inputName));
        job.OnBlockProcessed = [&, start, lastDraw, name]() mutable {
            const auto now = Clock::now();
            if (now - lastDraw < std::chrono::milliseconds(100))
                return;
            lastDraw = now;
            const double seconds = std::chrono::duration<double>(now - start).count();
            const double percent = dataBytes ? 100.0 * out.DataBytes() / dataBytes : 100.0;
            const double speed = out.DataBytes() / bytesPerSecond / seconds;
            Console.Progress(progressId,
                             name + Format(" %3.0f%%", percent) + Format(" %.0fx", speed));
        };
    }

    const TDecodeJob::TJobReport report = job.RunJob();
    Console.ProgressDone(progressId);
    // A halted job still holds its files; the partial file must be complete
    // before it is named.
    wavIn->Close();
    wavOut->Close();

    if (report.Result != TJobResult::Done) {
        const std::string about
                = report.Result == TJobResult::IncompleteOutput ? QuoteName(partialName) : input;
        Console.Error(about + ": " + JobResultText(report.Result));
    }
    if (!FinishOutput(Index, report))
        return false;
    ReportDone(Index, report, wavOut->DataBytes() / wavIn->BlockAlign(), wavIn->SampleRate(),
               calc.GetAction());
    return true;
}

bool TBatchDecoder::FinishOutput(size_t Index, const TDecodeJob::TJobReport &Report)
{
    const std::string partial = QuoteName(Partials[Index]);
    if (Report.Result != TJobResult::Done) {
        Console.Error("Partial output kept: " + partial);
        return false;
    }
    if (CommitOutput(Partials[Index], Outputs[Index], Options.Force))
        return true;
    const int error = errno;
    const std::string output = QuoteName(Outputs[Index]);
    if (error == EEXIST)
        Console.Error("Output exists, not overwritten (use --force): " + output + "; decoded into "
                      + partial);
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
    if (Report.MissingInputBytes > 0)
        Console.Error(input + ": warning: the file ends " + std::to_string(Report.MissingInputBytes)
                      + " bytes before the end its head gives; decoded what it holds");
    if (Report.NonFiniteSamples > 0)
        Console.Error(input + ": warning: " + std::to_string(Report.NonFiniteSamples)
                      + " samples were infinite or NaN and were written as 0");
    if (Report.ClippedSamples > 0)
        Console.Error(output + ": warning: " + std::to_string(Report.ClippedSamples)
                      + " samples clipped at full scale; a reference level nearer 0 dB "
                        "(--level), or a float output, avoids it");
}

size_t TBatchDecoder::Run()
{
    std::atomic<size_t> next {0};
    std::atomic<size_t> failed {0};
    auto worker = [&] {
        for (size_t i = next++; i < Inputs.size(); i = next++) {
            if (Stop.load(std::memory_order_relaxed)) {
                ++failed;
                continue;
            }
            Started[i] = true;
            if (!DecodeFile(i))
                ++failed;
        }
    };
    const size_t threads = std::min<size_t>(Options.Jobs, Inputs.size());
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
