// cxencode: writes the CX-encoded form of a clean recording, the exact inverse
// of cxdecode's expander at one mode and level, to make test material and to
// check decoders. It models our decoder's inverse, not any CX encoder hardware.
// It reads and writes through the same road as cxdecode: any input cxdecode
// takes, the same output rule, containers, partial files and reports.

#include "base/MessageBody.h"
#include "cli/CliOptions.h"
#include "cli/Console.h"
#include "cli/DemoSource.h"
#include "cli/ProcessLimits.h"
#include "cli/Signals.h"
#include "cx/ReferenceLevel.h"
#include "decode/UserTexts.h"
#include "life/CopyProcessor.h"
#include "life/DecodeRun.h"
#include "life/EncoderProcessor.h"
#include "open/InputAcceptance.h"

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

// The demo signal as a tool's own input.
std::unique_ptr<TOpenedInput> OpenDemo(double Seconds)
{
    auto opened = std::make_unique<TOpenedInput>();
    opened->Kind = TOpenedInput::TKind::Generated;
    opened->Container = "demo signal";
    opened->Source = std::make_unique<TDemoSource>(Seconds);
    return opened;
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
    double levelDb = ReferenceLevel::DefaultDb;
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
    TConsole console({.Tool = "cxencode", .SummariesToStderr = output == "-" || demoClean == "-"});
    if (ClosedStdout && (output == "-" || demoClean == "-")) {
        console.Error(ShownOutput("-"), MessageBody(SCannotAccess) + ": it is closed");
        return ExitFailed;
    }
    const TCXMode cxMode = mode == "cx15" ? TCXMode::CX15 : TCXMode::CX20;
    const double gridLevelDb = ReferenceLevel::OnGrid(levelDb);

    TDecodeOptions options;
    options.Force = force;
    options.SampleFormat = sampleFormat;
    options.SameInOwnHead = true;
    options.Input = inputOptions.Choice();
    options.Verb = "encoded";
    TRunFiles files;
    TInputOpener opener;
    if (!input.empty()) {
        files.Inputs = {input};
        files.Outputs = {output.empty() ? OutputNameBeside(input, "_enc") : output};
        if (!inputOptions.Pair.empty())
            files.AlsoRead.push_back(inputOptions.Pair[1]);
    } else {
        opener = [demoSeconds](const std::string &) { return OpenDemo(demoSeconds); };
        // The clean signal first, as a reference beside its encoding.
        if (!demoClean.empty()) {
            files.Inputs.push_back("demo signal (clean)");
            files.Outputs.push_back(demoClean);
        }
        files.Inputs.push_back("demo signal");
        files.Outputs.push_back(output.empty() ? "demo_enc.wav" : output);
    }
    const size_t cleanIndex = demoClean.empty() ? SIZE_MAX : 0;
    TDecodeRun run(
            options, files, console, StopRequested(),
            [=](size_t Index, const std::string &) -> std::unique_ptr<TFileProcessor> {
                if (Index == cleanIndex)
                    return std::make_unique<TCopyProcessor>();
                return std::make_unique<TEncoderProcessor>(cxMode, gridLevelDb);
            },
            opener);
    const int status = RunExitStatus(run.Run(1, TPipelineUse::On, false));
    // Clipping is said in the summary and on standard error; the file is
    // what was asked for, as with cxdecode.
    return StopSignal() != 0 ? ExitSignalBase + StopSignal() : status;
}

} // namespace

int main(int argc, char **argv)
{
    const unsigned closed = OpenClosedStandardDescriptors();
    ClosedStdout = (closed & 2u) != 0;
    try {
        return Main(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cxencode: error: %s\n", error.what());
        return ExitFailed;
    }
}
