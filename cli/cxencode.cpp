// cxencode: writes the CX-encoded form of a clean recording, the exact inverse
// of cxdecode's expander at one mode and level, to make test material and to
// check decoders. It models our decoder's inverse, not any CX encoder hardware.
// It reads and writes through the same road as cxdecode: any input cxdecode
// takes, the same output rule, containers, partial files and reports.

#include "base/QuoteName.h"
#include "base/SystemReason.h"
#include "cli/CliOptions.h"
#include "cli/Console.h"
#include "cli/DemoSource.h"
#include "cli/ProcessLimits.h"
#include "cli/Signals.h"
#include "cx/cxencoder.h"
#include "decode/DecodeJob.h"
#include "decode/JobProcessor.h"
#include "decode/PipelinedJob.h"
#include "decode/UserTexts.h"
#include "open/InputAcceptance.h"
#include "open/OutputFile.h"
#include "open/OutputNames.h"
#include "open/OutputPlan.h"
#include "open/OutputRule.h"

#include "ostrel_version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

bool ClosedStdout = false; // standard output was closed when the process started

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitSignalBase = 128;

// The encoder as a job's processor; also keeps the peak it wrote.
class TEncodeProcessor final : public TJobProcessor
{
public:
    explicit TEncodeProcessor(TCXEncoder &Encoder)
        : Encoder(Encoder)
    { }

    void Setup(uint32_t SampleRate, int32_t Channels, TCXMode NewMode) override
    {
        Ready = Channels == 2 && Encoder.Setup(SampleRate, NewMode);
        RunMode = NewMode;
    }
    TCXMode Mode() const override { return RunMode; }
    uint32_t Process(const double *InLeft, const double *InRight, double *OutLeft, double *OutRight,
                     uint32_t Count) override
    {
        if (!Ready)
            return 0;
        const uint32_t n = uint32_t(Encoder.Process(InLeft, InRight, OutLeft, OutRight, Count));
        for (uint32_t i = 0; i < n; ++i)
            Peak = std::max({Peak, std::fabs(OutLeft[i]), std::fabs(OutRight[i])});
        return n;
    }
    double Peak = 0.0;

private:
    TCXEncoder &Encoder;
    bool Ready = false;
    TCXMode RunMode = TCXMode::CX20;
};

// The clean demo signal as it is.
class TCopyProcessor final : public TJobProcessor
{
public:
    void Setup(uint32_t, int32_t, TCXMode) override { }
    TCXMode Mode() const override { return TCXMode::CX20; }
    uint32_t Process(const double *InLeft, const double *InRight, double *OutLeft, double *OutRight,
                     uint32_t Count) override
    {
        std::copy_n(InLeft, Count, OutLeft);
        std::copy_n(InRight, Count, OutRight);
        for (uint32_t i = 0; i < Count; ++i)
            Peak = std::max({Peak, std::fabs(OutLeft[i]), std::fabs(OutRight[i])});
        return Count;
    }
    double Peak = 0.0;
};

std::string Format(const char *Pattern, double Value)
{
    char text[64];
    std::snprintf(text, sizeof text, Pattern, Value);
    return text;
}

// --sample-format same: the input's encoding, written out, so the head is
// always a canonical one.
std::string ResolvedSampleFormat(const std::string &Name, const TSampleSource &Source)
{
    return Name == "same" ? SampleFormatName(Source.Encoding()) : Name;
}

struct TRun
{
    TConsole &Console;
    const std::atomic<bool> &Stop;
    bool Force = false;
};

// One output of cxencode: What through Processor into Target, as cxdecode
// writes a decode. False, reported, when it is not complete under its name.
bool WriteFile(const TRun &Run, TOpenedInput &Input, TOutputFile &File, const TOutputPlan &Plan,
               TJobProcessor &Processor, TCXMode Mode, const std::string &What, const double &Peak,
               const TCXEncoder *Encoder);

bool WriteOutput(const TRun &Run, TOpenedInput &Input, const TOutputTarget &Target,
                 const TOutputPlan &Plan, TJobProcessor &Processor, TCXMode Mode,
                 const std::string &What, const double &Peak, const TCXEncoder *Encoder)
{
    const std::string shown = Target.Kind == TTargetKind::StandardOutput
            ? std::string("standard output")
            : QuoteName(Target.Name);
    TOutputFile file;
    if (!file.Open(Target)) {
        Run.Console.Error("cxencode: " + std::string(SCannotAccess) + shown + ": "
                          + std::strerror(file.Error()));
        return false;
    }
    try {
        return WriteFile(Run, Input, file, Plan, Processor, Mode, What, Peak, Encoder);
    } catch (const std::bad_alloc &) {
        Run.Console.Error("cxencode: " + QuoteName(What) + ": " + std::strerror(ENOMEM));
        if (!file.DiscardIfEmpty() && Target.Kind == TTargetKind::File)
            Run.Console.Error("cxencode: partial output kept: " + QuoteName(Target.WritePath));
        return false;
    }
}

// WriteOutput's work on the opened file.
bool WriteFile(const TRun &Run, TOpenedInput &Input, TOutputFile &File, const TOutputPlan &Plan,
               TJobProcessor &Processor, TCXMode Mode, const std::string &What, const double &Peak,
               const TCXEncoder *Encoder)
{
    const TOutputTarget &Target = File.Target();
    const std::string shown = Target.Kind == TTargetKind::StandardOutput
            ? std::string("standard output")
            : QuoteName(Target.Name);
    const std::unique_ptr<TOpenedOutput> output = OpenOutput(Plan, File, Input);
    if (!output->Sink) {
        Run.Console.Error("cxencode: " + output->Error);
        return false;
    }
    if (!Plan.Note.empty())
        Run.Console.Error("cxencode: " + Plan.Note);
    TSampleSource &source = *Input.Source;
    // Taken now: the job closes the source, which may forget its format.
    const uint32_t rate = source.SampleRate();
    TDecodeJob job(source, *output->Sink, Processor, Plan.Encoding);
    job.SetProcessingMode(Mode);
    job.AbortRequested = [&Run] { return Run.Stop.load(std::memory_order_relaxed); };
    TDecodeJob::TJobReport report = TPipelinedJob(job).Run();
    // A stopped run keeps its file partial, however far it got.
    if (Run.Stop.load())
        report.Result = TJobResult::Aborted;
    const uint64_t frames = output->Sink->FramesWritten();
    std::string readDetail;
    if (report.Result == TJobResult::InputReadError && !source.ErrorText().empty())
        readDetail = " (" + source.ErrorText() + ")";

    if (report.Result != TJobResult::Done) {
        const std::string about
                = report.Result == TJobResult::IncompleteOutput ? shown : QuoteName(What);
        Run.Console.Error("cxencode: " + about + ": " + JobResultText(report.Result) + readDetail);
        if (Target.Kind == TTargetKind::File)
            Run.Console.Error("cxencode: partial output kept: " + QuoteName(Target.WritePath));
        return false;
    }
    if (!File.Commit(Run.Force)) {
        const int error = errno;
        Run.Console.Error("cxencode: "
                          + (error == EEXIST ? SOutputExists + shown
                                             : SCannotAccess + shown + SystemReason(error))
                          + "; written into " + QuoteName(Target.WritePath));
        return false;
    }
    const TSampleEncoding encoding = Plan.Effective;
    std::string line = QuoteName(What) + " -> " + shown + ": " + std::to_string(frames)
            + " frames, " + Format("%.3f s audio, ", double(frames) / rate)
            + (encoding == TSampleEncoding::F32
                       ? std::string("float")
                       : "integer " + std::to_string(8 * SampleBytes(encoding)) + "-bit")
            + Format(", peak %.1f dBFS", 20.0 * std::log10(Peak));
    Run.Console.Summary(line + JobCountsText(report));
    for (const std::string &warning : DataMismatchWarnings(report.InputMismatch, "encoded"))
        Run.Console.Error("cxencode: " + QuoteName(What) + ": warning: " + warning);
    if (report.NonFiniteSamples > 0)
        Run.Console.Error("cxencode: " + QuoteName(What)
                          + ": warning: " + std::to_string(report.NonFiniteSamples)
                          + " samples were infinite or NaN and were written as 0");
    if (report.DamagedInputSamples > 0)
        Run.Console.Error("cxencode: " + QuoteName(What)
                          + ": warning: " + std::to_string(report.DamagedInputSamples)
                          + " input samples lie more than 1000 times beyond full scale: the "
                            "input is damaged there");
    if (report.NonFiniteOutputSamples > 0)
        Run.Console.Error("cxencode: warning: " + shown + ": "
                          + std::to_string(report.NonFiniteOutputSamples)
                          + " output samples are infinite or NaN");
    if (report.ClippedSamples > 0)
        Run.Console.Error("cxencode: warning: " + shown + ": "
                          + std::to_string(report.ClippedSamples)
                          + " samples clipped at full scale; use --sample-format f32 to keep them");
    if (Encoder && Encoder->UnreachedFrames() > 0)
        Run.Console.Error("cxencode: note: " + std::to_string(Encoder->UnreachedFrames())
                          + " frames had no exact inverse (off by less than 0.01 dB)");
    return true;
}

int Main(int argc, char **argv)
{
    CLI::App app {"Writes the CX-encoded form of a clean stereo recording: the exact "
                  "inverse of cxdecode's expander at the same mode and level, for test "
                  "material. It models our decoder, not any CX encoder hardware. Takes every "
                  "input cxdecode takes and writes the container of -o's extension.",
                  "cxencode"};
    app.set_version_flag("--version", std::string("cxencode " OSTREL_RELEASE_VERSION));
    app.footer("Exit status: 0 written (clipped integer samples are counted and warned "
               "about, as cxdecode does), 1 failed, 2 usage.\n" OSTREL_BUILD_DETAILS);

    std::string mode = "cx20";
    double levelDb = -10.0;
    AddModeAndLevelOptions(app, mode, levelDb);
    std::string sampleFormat = "f32";
    app.add_option("--sample-format", sampleFormat,
                   "Output samples: same as the input, 16/24/32-bit integer or 32-bit float "
                   "(encoding raises quiet passages and can overshoot full scale)")
            ->check(CLI::IsMember({"same", "s16", "s24", "s32", "f32"}))
            ->capture_default_str();
    std::string output;
    auto *outputOption = app.add_option(
            "-o,--output", output,
            "Output file, - for standard output; default: the input name with _enc before "
            "the extension");
    bool force = false;
    app.add_flag("--force", force, "Overwrite an existing output file");
    TInputOptions inputOptions;
    AddInputOptions(app, inputOptions);
    double demoSeconds = 0.0;
    auto *demo = app.add_option("--demo-signal", demoSeconds,
                                "Encode a generated music-like signal of this many seconds "
                                "(44100 Hz) instead of an INPUT; default output demo_enc.wav")
                         ->check(CLI::Validator(
                                 [](std::string &Text) -> std::string {
                                     double value = 0.0;
                                     if (!CLI::detail::lexical_cast(Text, value)
                                         || !std::isfinite(value) || value < 0.1 || value > 36000.0)
                                         return "must be a number of seconds from 0.1 to 36000";
                                     return {};
                                 },
                                 "SECONDS"));
    std::string demoClean;
    app.add_option("--demo-clean", demoClean,
                   "With --demo-signal: also write the clean signal here, as a reference")
            ->needs(demo);
    std::string input;
    auto *inputOption = app.add_option("INPUT", input,
                                       "Clean stereo recording (any input cxdecode takes); - for "
                                       "standard input with --raw");
    inputOption->excludes(demo);
    inputOptions.PairOption->excludes(inputOption)->excludes(demo);

    try {
        app.parse(argc, argv);
        if (outputOption->count() > 0 && output.empty())
            throw CLI::ValidationError("-o,--output", "must not be empty");
        CheckInputOptions(inputOptions);
        if (!inputOptions.Pair.empty())
            input = inputOptions.Pair[0];
        if (input.empty() && demoSeconds == 0.0)
            throw CLI::RequiredError("INPUT");
        if (input == "-" && output.empty())
            throw CLI::ValidationError("INPUT", "- (standard input) needs -o");
    } catch (const CLI::ParseError &error) {
        return app.exit(error) == 0 ? ExitOk : ExitUsage;
    }

    InstallSignalHandlers();
    TConsole console(false, false, output == "-" || demoClean == "-");
    if (ClosedStdout && (output == "-" || demoClean == "-")) {
        console.Error("cxencode: " + std::string(SCannotAccess) + "standard output: it is closed");
        return ExitFailed;
    }
    const TRun run {console, StopRequested(), force};
    const TCXMode cxMode = mode == "cx15" ? TCXMode::CX15 : TCXMode::CX20;

    std::unique_ptr<TOpenedInput> opened;
    std::vector<std::string> inputs;
    if (!input.empty()) {
        opened = OpenInput(input, inputOptions.Choice());
        if (!opened->Source) {
            console.Error("cxencode: " + opened->Error);
            return ExitFailed;
        }
        inputs = {input};
        if (!inputOptions.Pair.empty())
            inputs.push_back(inputOptions.Pair[1]);
        if (output.empty())
            output = WritableName(DecodedName(input, "_enc"));
    } else {
        opened = std::make_unique<TOpenedInput>();
        opened->Kind = TOpenedInput::TKind::Generated;
        opened->Container = "demo signal";
        opened->Source = std::make_unique<TDemoSource>(demoSeconds);
        if (output.empty())
            output = "demo_enc.wav";
    }
    const std::string what = input.empty() ? std::string("demo signal") : input;

    // Every output is checked under the one rule before anything is written.
    std::vector<std::string> outputs {output};
    if (!demoClean.empty())
        outputs.push_back(demoClean);
    const TOutputRule rule(inputs, outputs, force);
    const std::string format = ResolvedSampleFormat(sampleFormat, *opened->Source);
    std::vector<TOutputTarget> targets(outputs.size());
    std::vector<TOutputPlan> plans(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::string refusal = rule.Check(i, targets[i]);
        if (refusal.empty()) {
            plans[i] = PlanOutput(targets[i], *opened, format);
            refusal = plans[i].Error;
        }
        if (!refusal.empty()) {
            console.Error("cxencode: " + refusal);
            return ExitFailed;
        }
    }

    if (!demoClean.empty()) {
        TCopyProcessor copy;
        if (!WriteOutput(run, *opened, targets[1], plans[1], copy, cxMode, "demo signal (clean)",
                         copy.Peak, nullptr)
            || !opened->Source->SeekFrame(0))
            return StopSignal() != 0 ? ExitSignalBase + StopSignal() : ExitFailed;
    }
    TCXEncoder encoder;
    encoder.SetLevel(OnLevelGrid(levelDb));
    TEncodeProcessor processor(encoder);
    if (!WriteOutput(run, *opened, targets[0], plans[0], processor, cxMode, what, processor.Peak,
                     &encoder))
        return StopSignal() != 0 ? ExitSignalBase + StopSignal() : ExitFailed;
    // Clipping is said in the summary and on standard error; the file is
    // what was asked for, as with cxdecode.
    return ExitOk;
}

} // namespace

int main(int argc, char **argv)
{
    const unsigned closed = OpenClosedStandardDescriptors();
    ClosedStdout = (closed & 2u) != 0;
    try {
        return Main(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cxencode: %s\n", error.what());
        return ExitFailed;
    }
}
