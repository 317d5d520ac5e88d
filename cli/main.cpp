// cxdecode: decodes CX-encoded WAV files from the command line with the same
// job as the window, for whole collections and machines without a display.

#include "base/MessageBody.h"
#include "batch/RunLog.h"
#include "batch/SettingsFile.h"
#include "cli/CliOptions.h"
#include "cli/Console.h"
#include "cli/ProcessLimits.h"
#include "cli/Signals.h"
#include "cx/ReferenceLevel.h"
#include "decode/UserTexts.h"
#include "decode/mmclock.h"
#include "life/CalibrationRun.h"
#include "life/DecodeRun.h"
#include "life/ExpanderProcessor.h"
#include "life/LifeTexts.h"
#include "life/RunLogEvents.h"
#include "life/RunPlan.h"

#include "ostrel_version.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
// A stop signal gives the shell's status for a process it killed: 128 + the
// signal (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
constexpr int ExitSignalBase = 128;

void AddStretchOptions(CLI::App &App, std::optional<double> &From, std::optional<double> &To)
{
    const auto seconds = CLI::Validator(
            [](std::string &Text) -> std::string {
                double value = 0.0;
                if (!CLI::detail::lexical_cast(Text, value) || !std::isfinite(value) || value < 0.0)
                    return "must be a number of seconds, 0 or more";
                return {};
            },
            "SECONDS");
    App.add_option("--from", From,
                   "Decode only from this time on (seconds); the expander settles on the "
                   "seconds before it, which are not written")
            ->check(seconds);
    App.add_option("--to", To, "Decode only up to this time (seconds)")->check(seconds);
}

void CheckStretch(const std::optional<double> &From, const std::optional<double> &To)
{
    if (To && From.value_or(0.0) >= *To)
        throw CLI::ValidationError("--to", "must be after --from");
}

// Which of the standard descriptors were closed when the process started.
unsigned ClosedAtStart = 0;

int Main(int argc, char **argv)
{
    CLI::App app {"Decodes CX-encoded stereo captures (CX 20 vinyl discs, CX 15 LaserDisc "
                  "soundtracks).\n"
                  "In: WAV (also extensible), RF64, W64, FLAC, AIFF at 8000..384000 Hz; "
                  "16/24/32-bit integer or 32-bit float; headerless stereo with --raw; "
                  "- for standard input.\n"
                  "Out: the container of -o's extension (.wav .flac .rf64 .w64 .pcm .raw), "
                  "in the input's sample format unless --sample-format says otherwise; "
                  "-o - writes to standard output.\n"
                  "Examples:\n"
                  "  cxdecode side1.flac -o side1_dec.flac          vinyl capture, CX 20\n"
                  "  cxdecode --mode cx15 --raw s16le --rate 44100 movie.pcm    LaserDisc\n"
                  "  ... | cxdecode --mode cx15 --raw s16le --rate 44100 -o - - | ffmpeg "
                  "-f s16le -ar 44100 -ac 2 -i - out.flac\n"
                  "  cxdecode --pair take_L.wav take_R.wav -o take_dec.wav    two mono files\n"
                  "  cxdecode -r -O decoded --log run.csv --keep-metadata --skip-existing caps    "
                  "a folder tree, safe to run again",
                  "cxdecode"};
    app.set_version_flag("--version", std::string("cxdecode " OSTREL_RELEASE_VERSION));
    app.footer(OSTREL_BUILD_DETAILS);

    std::string mode = "cx20";
    double levelDb = ReferenceLevel::DefaultDb;
    CLI::Option *modeOption = AddModeAndLevelOptions(app, mode, levelDb);
    std::string output;
    CLI::Option *outputOption
            = app.add_option("-o,--output", output,
                             "Output file (only with one INPUT), - for standard output; default: "
                             "the input name with _dec before the extension");
    std::string sampleFormat = "same";
    auto *sampleFormatOption = app.add_option("--sample-format", sampleFormat,
                                              "Output samples: same as the input, s16, s24, s32 or "
                                              "f32 (f32 clips nothing)")
                                       ->check(CLI::IsMember({"same", "s16", "s24", "s32", "f32"}))
                                       ->capture_default_str();
    TInputOptions inputOptions;
    AddInputOptions(app, inputOptions);
    bool force = false;
    auto *forceOption = app.add_flag("--force", force, "Overwrite existing output files");
    bool skipExisting = false;
    auto *skipOption
            = app.add_flag(
                         "--skip-existing", skipExisting,
                         "Skip an input whose output exists (complete: outputs get their name only "
                         "when done), so an interrupted batch can be run again as it is")
                      ->excludes(forceOption);
    const unsigned processors = std::thread::hardware_concurrency();
    unsigned jobs = processors > 0 ? processors : 1;
    auto *jobsOption = app.add_option("--jobs", jobs, "Files decoded at once")
                               ->check(CLI::Range(1u, 1024u))
                               ->capture_default_str();
    std::optional<double> fromSeconds, toSeconds;
    AddStretchOptions(app, fromSeconds, toSeconds);
    std::string pipeline = "auto";
    auto *pipelineOption
            = app.add_option(
                         "--pipeline", pipeline,
                         "Overlap reading and writing of a file with its expander on two threads: "
                         "auto does so while fewer files run at once than there are cores")
                      ->check(CLI::IsMember({"auto", "on", "off"}))
                      ->capture_default_str();
    bool quiet = false;
    auto *quietOption = app.add_flag("-q,--quiet", quiet,
                                     "Print only errors (no warnings, notes or summaries)");
    bool verbose = false;
    app.add_flag("--verbose", verbose, "Say more of each file: what was read, how it was decoded")
            ->excludes(quietOption);
    bool keepMetadata = false;
    auto *keepOption = app.add_flag(
            "--keep-metadata", keepMetadata,
            "Carry the input's tags to the output as far as its container holds them (FLAC "
            "Vorbis comments and pictures, WAV LIST and bext chunks, AIFF text), and note how "
            "it was decoded");
    bool recursive = false;
    auto *recursiveOption = app.add_flag("-r,--recursive", recursive,
                                         "Walk the folders in folders given as INPUT");
    std::string outputDir;
    auto *outputDirOption
            = app.add_option("-O,--output-dir", outputDir,
                             "Write each output under DIR at its input's path below the folder "
                             "given (a file given alone: its name)")
                      ->type_name("DIR")
                      ->excludes(outputOption);
    std::string settingsPath;
    auto *settingsOption
            = app.add_option("--settings", settingsPath,
                             "Mode and level per input from FILE: lines of INPUT, MODE, LEVEL (as "
                             "--calibrate "
                             "--settings-line prints them); other inputs take --mode and --level")
                      ->type_name("FILE");
    std::string logPath;
    auto *logOption = app.add_option("--log", logPath,
                                     "Append one row per input to FILE as each ends: CSV (.csv) "
                                     "or JSON Lines (.jsonl, .json)")
                              ->type_name("FILE");
    std::vector<std::string> inputs;
    auto *inputOption = app.add_option(
            "INPUT", inputs,
            "Captures to decode (stereo), or folders holding them; - for standard input");
    inputOption->excludes(inputOptions.PairOption);
    std::string captureMeta, cxSwitch = "auto";
    auto *captureMetaOption
            = app.add_option("--capture-meta", captureMeta,
                             "LaserDisc capture metadata (NAME.tbc.db or NAME.tbc.json) of the one "
                             "INPUT; by default found beside NAME.pcm")
                      ->check(CLI::ExistingFile);
    app.add_option("--cx", cxSwitch,
                   "Where a LaserDisc capture is CX-decoded: auto where the disc's status codes "
                   "say CX on, on or off throughout")
            ->check(CLI::IsMember({"auto", "on", "off"}))
            ->capture_default_str();
    std::string calibrateReference, plotPath, tracePath;
    auto *calibrate = app.add_option("--calibrate", calibrateReference,
                                     "Find --mode and --level for INPUT (or --pair) from "
                                     "REFERENCE, a recording of the same programme without CX; "
                                     "--raw and --rate apply to both; decodes nothing")
                              ->option_text("REFERENCE");
    // What a calibration does not do is refused, not ignored.
    for (CLI::Option *decodeOnly :
         {outputOption, sampleFormatOption, skipOption, jobsOption, pipelineOption, keepOption,
          recursiveOption, outputDirOption, settingsOption, logOption})
        calibrate->excludes(decodeOnly);
    app.add_option("--plot", plotPath, "With --calibrate: draw match error against level (SVG)")
            ->needs(calibrate);
    TCalibOptions calibOptions;
    app.add_option("--max-offset", calibOptions.MaxOffsetSeconds,
                   "With --calibrate: how far apart in time (s) the two may hold the same "
                   "passage; default anywhere")
            ->needs(calibrate)
            ->check(CLI::PositiveNumber);
    bool settingsLine = false;
    app.add_flag("--settings-line", settingsLine,
                 "With --calibrate: print only the line for --settings (INPUT, MODE, LEVEL) on "
                 "standard output, the report on standard error")
            ->needs(calibrate);
    app.add_option("--trace", tracePath,
                   "Write one CSV row per block: time, action, peaks, samples clipped (one "
                   "INPUT); - for standard output")
            ->excludes(calibrate);

    try {
        app.parse(argc, argv);
        if (outputOption->count() > 0 && output.empty())
            throw CLI::ValidationError("-o,--output", "must not be empty");
        const std::vector<std::string> &pair = inputOptions.Pair;
        if (inputs.empty() && pair.empty())
            throw CLI::RequiredError("INPUT or --pair");
        CheckInputOptions(inputOptions);
        if (!pair.empty())
            inputs = {pair[0]};
        if (!output.empty() && inputs.size() != 1)
            throw CLI::ValidationError("-o,--output", "needs exactly one INPUT");
        for (const std::string &input : inputs)
            if (input == "-"
                && (inputs.size() != 1 || (output.empty() && calibrateReference.empty())))
                throw CLI::ValidationError("INPUT",
                                           "- (standard input) needs -o and no other INPUT");
        if (captureMetaOption->count() > 0 && inputs.size() != 1)
            throw CLI::ValidationError("--capture-meta", "needs exactly one INPUT");
        if (settingsLine && plotPath == "-")
            throw CLI::ValidationError("--settings-line",
                                       "takes standard output, which --plot - takes already");
        if (logOption->count() > 0) {
            if (const std::string refusal = LogNameRefusal(logPath); !refusal.empty())
                throw CLI::ValidationError("--log", refusal);
        }
        CheckStretch(fromSeconds, toSeconds);
        if ((fromSeconds || toSeconds) && !calibrateReference.empty())
            throw CLI::ValidationError("--from/--to", "decode a stretch, not a calibration");
        if ((!calibrateReference.empty() || !tracePath.empty()) && inputs.size() != 1)
            throw CLI::ValidationError(calibrateReference.empty() ? "--trace" : "--calibrate",
                                       "needs exactly one INPUT");
    } catch (const CLI::ParseError &error) {
        return app.exit(error) == 0 ? ExitOk : ExitUsage;
    }

    RequestTimerResolution();
    // Before any ability starts. SIGPIPE is ignored for every run: a reader
    // that goes away, of the audio on standard output or of the summaries,
    // is a failed write, reported, not a silent death.
    InstallSignalHandlers();
    const auto exitStatus
            = [](int Status) { return StopSignal() != 0 ? ExitSignalBase + StopSignal() : Status; };

    if (!calibrateReference.empty()) {
        // A plot on standard output leaves the report to standard error; the
        // report is the result, not a summary: printed also with -q.
        TConsole console({.Tool = "cxdecode",
                          .Verbose = verbose,
                          .ShowProgress = isatty(STDERR_FILENO) == 1,
                          .SummariesToStderr = plotPath == "-" || settingsLine});
        TCalibrationRun run(console, StopRequested(), inputOptions.Choice(), force, calibOptions);
        const TFileReport report = run.Live(calibrateReference, inputs.front(), plotPath);
        // The line to add to a settings file, alone on standard output.
        if (settingsLine && report.Status == TFileStatus::Done
            && (std::fputs(FormatSettingsLine(inputs.front(), report.Mode, report.LevelDb).c_str(),
                           stdout)
                        < 0
                || std::fflush(stdout) != 0)) {
            console.Error(ShownOutput("-"),
                          MessageBody(SCannotAccess) + ": the settings line could not be written");
            return exitStatus(ExitFailed);
        }
        // A report that could not be written fails the run.
        if (console.SummariesLost()) {
            console.Error(ShownOutput("-"),
                          MessageBody(SCannotAccess) + ": the report could not be written");
            return exitStatus(ExitFailed);
        }
        return exitStatus(RunExitStatus({report}));
    }

    const TCXMode cxMode = mode == "cx15" ? TCXMode::CX15 : TCXMode::CX20;
    const double gridLevelDb = ReferenceLevel::OnGrid(levelDb);
    TDecodeOptions options;
    options.Force = force;
    options.SkipExisting = skipExisting;
    options.SampleFormat = sampleFormat;
    options.KeepMetadata = keepMetadata;
    options.Input = inputOptions.Choice();
    options.FromSeconds = fromSeconds;
    options.ToSeconds = toSeconds;
    TCaptureChoice capture;
    capture.MetaPath = captureMeta;
    capture.Cx = cxSwitch == "on" ? TCxSwitch::On
            : cxSwitch == "off"   ? TCxSwitch::Off
                                  : TCxSwitch::Auto;
    // Every CX LaserDisc is CX 15; an explicit --mode still says.
    capture.OnMode = modeOption->count() > 0 ? cxMode : TCXMode::CX15;
    capture.LevelDb = gridLevelDb;
    options.Capture = capture;
    options.Tool = "cxdecode";
    options.ToolVersion = OSTREL_RELEASE_VERSION;
    TRunRequest request;
    request.Paths = inputs;
    request.Recursive = recursive;
    request.OutputDir = outputDir;
    request.Output = output;
    request.Trace = tracePath;
    if (!options.Input.PairRight.empty())
        request.AlsoRead.push_back(options.Input.PairRight);
    request.SkipOwnNamedFiles = skipExisting;
    request.SettingsPath = settingsPath;
    const TRunPlan plan = PlanRun(request);
    const TRunFiles &files = plan.Files;
    const TPipelineUse pipelineUse = pipeline == "on" ? TPipelineUse::On
            : pipeline == "off"                       ? TPipelineUse::Off
                                                      : TPipelineUse::Auto;

    const bool toStdout = TDecodeRun::UsesStandardOutput(files);
    TConsole console({.Tool = "cxdecode",
                      .Quiet = quiet,
                      .Verbose = verbose,
                      .ShowProgress = isatty(STDERR_FILENO) == 1,
                      .SummariesToStderr = toStdout});
    for (const TFileMessage &message : plan.Messages)
        console.Message(message);
    if (plan.Refused)
        return exitStatus(ExitFailed);
    TRunLog log;
    std::optional<TRunLogEvents> logEvents;
    if (!logPath.empty()) {
        if (std::string error; !log.Open(logPath, error)) {
            console.Error(ShownOutput(logPath), error);
            return ExitFailed;
        }
        logEvents.emplace(console, log, logPath);
    }
    TLifeEvents &events = logEvents ? static_cast<TLifeEvents &>(*logEvents) : console;
    // A folder may hold more than the one input these ask for.
    if ((!output.empty() || !tracePath.empty()) && files.Inputs.size() > 1) {
        console.Error({},
                      std::string(output.empty() ? "--trace" : "-o") + " needs exactly one input; "
                              + std::to_string(files.Inputs.size()) + " were found");
        return ExitUsage;
    }
    // Audio into a standard output that was closed would vanish into the
    // /dev/null put there at start: no success into nowhere.
    if ((ClosedAtStart & 2u) != 0 && toStdout) {
        console.Error(ShownOutput("-"), MessageBody(SCannotAccess) + ": it is closed");
        return ExitFailed;
    }
    const auto started = std::chrono::steady_clock::now();
    TDecodeRun run(options, files, events, StopRequested(),
                   [&plan, cxMode, gridLevelDb](size_t Index, const std::string &) {
                       const std::optional<TInputSettings> &settings = plan.Settings.at(Index);
                       return std::make_unique<TExpanderProcessor>(
                               settings ? settings->Mode : cxMode,
                               settings ? settings->LevelDb : gridLevelDb);
                   });
    const std::vector<TFileReport> reports
            = run.Run(JobsWithinDescriptorLimit(jobs, RaiseDescriptorLimit()), pipelineUse);
    if (plan.Batch || logEvents)
        console.Closing(RunSummaryText(
                reports,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()));
    const bool failed = plan.Failed || (logEvents && logEvents->Failed());
    return exitStatus(failed ? ExitFailed : RunExitStatus(reports));
}

} // namespace

int main(int argc, char **argv)
{
    // First of all: before this, any file opened could become standard output.
    ClosedAtStart = OpenClosedStandardDescriptors();
    try {
        return Main(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cxdecode: error: %s\n", error.what());
        return ExitFailed;
    }
}
