// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "life/CopyProcessor.h"
#include "life/DecodeRun.h"
#include "life/EncoderProcessor.h"
#include "open/InputAcceptance.h"
#include "open/OutputRuleTexts.h"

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

// cxencode's command line: every option's value.
struct TCommandLine
{
    std::string Mode = "cx20";
    double LevelDb = ReferenceLevel::DefaultDb;
    std::string SampleFormat = "f32";
    std::string Output;
    bool Force = false;
    TInputOptions Input;
    double DemoSeconds = 0.0;
    std::string DemoClean;
    std::string InputPath;

    CLI::Option *OutputOption = nullptr;
};

void AddOptions(CLI::App &App, TCommandLine &Line)
{
    AddModeAndLevelOptions(App, Line.Mode, Line.LevelDb);
    App.add_option("--sample-format", Line.SampleFormat,
                   "Output samples: same as the input, 16/24/32-bit integer or 32-bit float "
                   "(encoding raises quiet passages and can overshoot full scale)")
            ->check(CLI::IsMember({"same", "s16", "s24", "s32", "f32"}))
            ->capture_default_str();
    Line.OutputOption = App.add_option(
            "-o,--output", Line.Output,
            "Output file, - for standard output; default: the input name with _enc before "
            "the extension");
    App.add_flag("--force", Line.Force, "Overwrite an existing output file");
    AddInputOptions(App, Line.Input);
    auto *demo = App.add_option("--demo-signal", Line.DemoSeconds,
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
    App.add_option("--demo-clean", Line.DemoClean,
                   "With --demo-signal: also write the clean signal here, as a reference")
            ->needs(demo);
    auto *inputOption = App.add_option("INPUT", Line.InputPath,
                                       "Clean stereo recording (any input cxdecode takes); - for "
                                       "standard input with --raw");
    inputOption->excludes(demo);
    Line.Input.PairOption->excludes(inputOption)->excludes(demo);
}

// What the parser cannot see; throws the parser's errors.
void CheckCommandLine(TCommandLine &Line)
{
    if (Line.OutputOption->count() > 0 && Line.Output.empty())
        throw CLI::ValidationError("-o,--output", "must not be empty");
    CheckInputOptions(Line.Input);
    if (!Line.Input.Pair.empty())
        Line.InputPath = Line.Input.Pair[0];
    if (Line.InputPath.empty() && Line.DemoSeconds == 0.0)
        throw CLI::RequiredError("INPUT");
    if (Line.InputPath == "-" && Line.Output.empty())
        throw CLI::ValidationError("INPUT", "- (standard input) needs -o");
}

// The files of the run: the input and its output, or the demo signal's
// (the clean one first, as a reference beside its encoding). Opener is set
// for the demo, which no file holds.
TRunFiles PlanFiles(const TCommandLine &Line, TInputOpener &Opener)
{
    TRunFiles files;
    if (!Line.InputPath.empty()) {
        files.Inputs = {Line.InputPath};
        files.Outputs
                = {Line.Output.empty() ? OutputNameBeside(Line.InputPath, "_enc") : Line.Output};
        if (!Line.Input.Pair.empty())
            files.AlsoRead.push_back(Line.Input.Pair[1]);
        return files;
    }
    Opener = [demoSeconds = Line.DemoSeconds](const std::string &) {
        return OpenDemo(demoSeconds);
    };
    if (!Line.DemoClean.empty()) {
        files.Inputs.push_back("demo signal (clean)");
        files.Outputs.push_back(Line.DemoClean);
    }
    files.Inputs.push_back("demo signal");
    files.Outputs.push_back(Line.Output.empty() ? "demo_enc.wav" : Line.Output);
    return files;
}

int Encode(const TCommandLine &Line)
{
    const bool toStdout = Line.Output == "-" || Line.DemoClean == "-";
    TConsole console({.Tool = "cxencode", .SummariesToStderr = toStdout});
    if (ClosedStdout && toStdout) {
        console.Error(ShownOutput("-"), MessageBody(SCannotAccess) + ": it is closed");
        return ExitFailed;
    }
    const TCXMode cxMode = Line.Mode == "cx15" ? TCXMode::CX15 : TCXMode::CX20;
    const double gridLevelDb = ReferenceLevel::OnGrid(Line.LevelDb);

    TDecodeOptions options;
    options.Force = Line.Force;
    options.SampleFormat = Line.SampleFormat;
    options.SameInOwnHead = true;
    options.Input = Line.Input.Choice();
    options.Verb = "encoded";
    TInputOpener opener;
    const TRunFiles files = PlanFiles(Line, opener);
    const size_t cleanIndex = Line.DemoClean.empty() ? SIZE_MAX : 0;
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
    TCommandLine line;
    AddOptions(app, line);
    try {
        app.parse(argc, argv);
        CheckCommandLine(line);
    } catch (const CLI::ParseError &error) {
        return app.exit(error) == 0 ? ExitOk : ExitUsage;
    }
    InstallSignalHandlers();
    return Encode(line);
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
