// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "decode/mmclock.h"
#include "life/CalibrationRun.h"
#include "life/DecodeRun.h"
#include "life/ExpanderProcessor.h"
#include "life/LifeTexts.h"
#include "life/RunLogEvents.h"
#include "life/RunPlan.h"
#include "open/OutputRuleTexts.h"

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

// 0 when the run succeeded, 1 when it failed, 2 when the parser or CheckCommandLine refused the
// command line; ExitStatus lets a stop signal override the first two.
constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
// A stop signal gives the shell's status for a process it killed: 128 + the
// signal (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
constexpr int ExitSignalBase = 128;

// One validator serves both options and takes any finite number of seconds from 0 up; whether --to
// lies after --from is checked after parsing, by CheckStretch.
void AddStretchOptions(CLI::App &App, std::optional<double> &From, std::optional<double> &To)
{
    const auto seconds = CLI::Validator(
            [](std::string &Text) -> std::string {
                double value = 0.0;
                // lexical_cast refuses text that is not a number; isfinite also refuses inf and
                // nan, which do parse.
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
    // A missing --from counts as 0, so --to 0 alone is refused, and so is --from 5 --to 5: the
    // stretch must hold some time.
    if (To && From.value_or(0.0) >= *To)
        throw CLI::ValidationError("--to", "must be after --from");
}

// Which of the standard descriptors were closed when the process started.
unsigned ClosedAtStart = 0;

// The shell's status for a run a stop signal ended, Status otherwise.
int ExitStatus(int Status)
{
    // A stop signal wins over Status whether the run succeeded or failed.
    return StopSignal() != 0 ? ExitSignalBase + StopSignal() : Status;
}

// cxdecode's command line: every option's value, and the options whose
// presence counts after parsing or which others exclude.
struct TCommandLine
{
    std::string Mode = "cx20";
    double LevelDb = ReferenceLevel::DefaultDb;
    std::string Output;
    // "same" keeps the input's sample format.
    std::string SampleFormat = "same";
    TInputOptions Input;
    bool Force = false;
    bool SkipExisting = false;
    unsigned Jobs = 1;
    // Unset means the start or the end of the input.
    std::optional<double> FromSeconds, ToSeconds;
    std::string Pipeline = "auto";
    bool Quiet = false;
    bool Verbose = false;
    bool KeepMetadata = false;
    bool Recursive = false;
    std::string OutputDir;
    std::string SettingsPath;
    std::string LogPath;
    // After CheckCommandLine, this holds only --pair's left file when --pair was given.
    std::vector<std::string> Inputs;
    std::string CaptureMeta;
    std::string CxSwitch = "auto";
    std::string CalibrateReference, PlotPath, TracePath;
    TCalibOptions Calib;
    bool SettingsLine = false;

    // Kept so that count() can be asked after parsing: whether --mode was given, and whether -o,
    // --log or --capture-meta appeared even with an empty value.
    CLI::Option *ModeOption = nullptr;
    CLI::Option *OutputOption = nullptr;
    CLI::Option *LogOption = nullptr;
    CLI::Option *CaptureMetaOption = nullptr;
    // The options a calibration refuses.
    std::vector<CLI::Option *> DecodeOnly;
};

// Registers the decode options and collects in DecodeOnly those a calibration cannot use, for
// AddCalibrationOptions to exclude; it must therefore run before that function.
void AddDecodeOptions(CLI::App &App, TCommandLine &Line)
{
    Line.ModeOption = AddModeAndLevelOptions(App, Line.Mode, Line.LevelDb);
    Line.OutputOption
            = App.add_option("-o,--output", Line.Output,
                             "Output file (only with one INPUT), - for standard output; default: "
                             "the input name with _dec before the extension");
    auto *sampleFormatOption = App.add_option("--sample-format", Line.SampleFormat,
                                              "Output samples: same as the input, s16, s24, s32 or "
                                              "f32 (f32 clips nothing)")
                                       ->check(CLI::IsMember({"same", "s16", "s24", "s32", "f32"}))
                                       ->capture_default_str();
    AddInputOptions(App, Line.Input);
    auto *forceOption = App.add_flag("--force", Line.Force, "Overwrite existing output files");
    // Overwriting and skipping existing outputs contradict each other, so the parser refuses both
    // together.
    auto *skipOption
            = App.add_flag(
                         "--skip-existing", Line.SkipExisting,
                         "Skip an input whose output exists (complete: outputs get their name only "
                         "when done), so an interrupted batch can be run again as it is")
                      ->excludes(forceOption);
    const unsigned processors = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the count is unknown, and then one job is used; the
    // value set here is the --jobs default that help shows.
    Line.Jobs = processors > 0 ? processors : 1;
    // Decode later lowers this to what the descriptor limit allows.
    auto *jobsOption = App.add_option("--jobs", Line.Jobs, "Files decoded at once")
                               ->check(CLI::Range(1u, 1024u))
                               ->capture_default_str();
    AddStretchOptions(App, Line.FromSeconds, Line.ToSeconds);
    auto *pipelineOption
            = App.add_option(
                         "--pipeline", Line.Pipeline,
                         "Overlap reading and writing of a file with its expander on two threads: "
                         "auto does so while fewer files run at once than there are cores")
                      ->check(CLI::IsMember({"auto", "on", "off"}))
                      ->capture_default_str();
    // AddReportOptions and AddBatchOptions append more options to this list.
    Line.DecodeOnly
            = {Line.OutputOption, sampleFormatOption, skipOption, jobsOption, pipelineOption};
}

void AddReportOptions(CLI::App &App, TCommandLine &Line)
{
    auto *quietOption = App.add_flag("-q,--quiet", Line.Quiet,
                                     "Print only errors (no warnings, notes or summaries)");
    App.add_flag("--verbose", Line.Verbose,
                 "Say more of each file: what was read, how it was decoded")
            ->excludes(quietOption);
    // --keep-metadata joins DecodeOnly because a calibration writes no output to carry tags into.
    Line.DecodeOnly.push_back(App.add_flag(
            "--keep-metadata", Line.KeepMetadata,
            "Carry the input's tags to the output as far as its container holds them (FLAC "
            "Vorbis comments and pictures, WAV LIST and bext chunks, AIFF text), and note how "
            "it was decoded"));
}

// AddDecodeOptions must run first: -O excludes Line.OutputOption, which that function sets.
void AddBatchOptions(CLI::App &App, TCommandLine &Line)
{
    auto *recursiveOption = App.add_flag("-r,--recursive", Line.Recursive,
                                         "Walk the folders in folders given as INPUT");
    auto *outputDirOption
            = App.add_option("-O,--output-dir", Line.OutputDir,
                             "Write each output under DIR at its input's path below the folder "
                             "given (a file given alone: its name)")
                      ->type_name("DIR")
                      ->excludes(Line.OutputOption);
    auto *settingsOption
            = App.add_option("--settings", Line.SettingsPath,
                             "Mode and level per input from FILE: lines of INPUT, MODE, LEVEL (as "
                             "--calibrate "
                             "--settings-line prints them); other inputs take --mode and --level")
                      ->type_name("FILE");
    Line.LogOption = App.add_option("--log", Line.LogPath,
                                    "Append one row per input to FILE as each ends: CSV (.csv) "
                                    "or JSON Lines (.jsonl, .json)")
                             ->type_name("FILE");
    auto *inputOption = App.add_option(
            "INPUT", Line.Inputs,
            "Captures to decode (stereo), or folders holding them; - for standard input");
    // INPUT and --pair both name the files to read, so they exclude each other.
    inputOption->excludes(Line.Input.PairOption);
    // Recursion, the output folder, settings and the log only shape a decode.
    Line.DecodeOnly.insert(Line.DecodeOnly.end(),
                           {recursiveOption, outputDirOption, settingsOption, Line.LogOption});
}

void AddCaptureOptions(CLI::App &App, TCommandLine &Line)
{
    // ExistingFile makes the parser refuse a path that does not exist.
    Line.CaptureMetaOption
            = App.add_option("--capture-meta", Line.CaptureMeta,
                             "LaserDisc capture metadata (NAME.tbc.db or NAME.tbc.json) of the one "
                             "INPUT; by default found beside NAME.pcm")
                      ->check(CLI::ExistingFile);
    App.add_option("--cx", Line.CxSwitch,
                   "Where a LaserDisc capture is CX-decoded: auto where the disc's status codes "
                   "say CX on, on or off throughout")
            ->check(CLI::IsMember({"auto", "on", "off"}))
            ->capture_default_str();
}

// Must be the last Add function called, since --calibrate excludes every option collected in
// DecodeOnly by then.
void AddCalibrationOptions(CLI::App &App, TCommandLine &Line)
{
    auto *calibrate = App.add_option("--calibrate", Line.CalibrateReference,
                                     "Find --mode and --level for INPUT (or --pair) from "
                                     "REFERENCE, a recording of the same programme without CX; "
                                     "--raw and --rate apply to both; decodes nothing")
                              ->option_text("REFERENCE");
    // What a calibration does not do is refused, not ignored.
    for (CLI::Option *decodeOnly : Line.DecodeOnly)
        calibrate->excludes(decodeOnly);
    // --plot, --max-offset and --settings-line are each refused without --calibrate.
    App.add_option("--plot", Line.PlotPath,
                   "With --calibrate: draw match error against level (SVG)")
            ->needs(calibrate);
    App.add_option("--max-offset", Line.Calib.MaxOffsetSeconds,
                   "With --calibrate: how far apart in time (s) the two may hold the same "
                   "passage; default anywhere")
            ->needs(calibrate)
            ->check(CLI::PositiveNumber);
    App.add_flag("--settings-line", Line.SettingsLine,
                 "With --calibrate: print only the line for --settings (INPUT, MODE, LEVEL) on "
                 "standard output, the report on standard error")
            ->needs(calibrate);
    // A calibration decodes nothing that could be traced.
    App.add_option("--trace", Line.TracePath,
                   "Write one CSV row per block: time, action, peaks, samples clipped (one "
                   "INPUT); - for standard output")
            ->excludes(calibrate);
}

// What the parser cannot see: options that need one another or one INPUT.
// Throws the parser's errors.
void CheckCommandLine(TCommandLine &Line)
{
    // A reference, so that the replacement by --pair below reaches Line.Inputs for Decode and
    // Calibrate.
    std::vector<std::string> &inputs = Line.Inputs;
    // count() tells -o "" apart from no -o at all; both leave Output empty.
    if (Line.OutputOption->count() > 0 && Line.Output.empty())
        throw CLI::ValidationError("-o,--output", "must not be empty");
    const std::vector<std::string> &pair = Line.Input.Pair;
    if (inputs.empty() && pair.empty())
        throw CLI::RequiredError("INPUT or --pair");
    CheckInputOptions(Line.Input);
    // --pair's left file stands in for the single INPUT from here on.
    if (!pair.empty())
        inputs = {pair[0]};
    // For example, "cxdecode a.wav b.wav -o out.wav" is refused here. Files inside folders are
    // only counted after planning, in RefuseRun.
    if (!Line.Output.empty() && inputs.size() != 1)
        throw CLI::ValidationError("-o,--output", "needs exactly one INPUT");
    // Standard input must be the only INPUT and needs either -o or --calibrate, which writes no
    // audio.
    for (const std::string &input : inputs)
        if (input == "-"
            && (inputs.size() != 1 || (Line.Output.empty() && Line.CalibrateReference.empty())))
            throw CLI::ValidationError("INPUT", "- (standard input) needs -o and no other INPUT");
    if (Line.CaptureMetaOption->count() > 0 && inputs.size() != 1)
        throw CLI::ValidationError("--capture-meta", "needs exactly one INPUT");
    // With --plot - as well, both would write to standard output.
    if (Line.SettingsLine && Line.PlotPath == "-")
        throw CLI::ValidationError("--settings-line",
                                   "takes standard output, which --plot - takes already");
    // The log name is checked only when --log was given; LogNameRefusal's text becomes the error.
    if (Line.LogOption->count() > 0) {
        if (const std::string refusal = LogNameRefusal(Line.LogPath); !refusal.empty())
            throw CLI::ValidationError("--log", refusal);
    }
    CheckStretch(Line.FromSeconds, Line.ToSeconds);
    // The parser does not exclude --from and --to from --calibrate, so that pairing is refused
    // here.
    if ((Line.FromSeconds || Line.ToSeconds) && !Line.CalibrateReference.empty())
        throw CLI::ValidationError("--from/--to", "decode a stretch, not a calibration");
    // Calibration and trace each take exactly one input; the error names --calibrate when both
    // were given.
    if ((!Line.CalibrateReference.empty() || !Line.TracePath.empty()) && inputs.size() != 1)
        throw CLI::ValidationError(Line.CalibrateReference.empty() ? "--trace" : "--calibrate",
                                   "needs exactly one INPUT");
}

// Compares the one input with the reference and reports a mode and level. With --settings-line, a
// Done report also prints the settings line alone on standard output. Failing to write either the
// line or the report fails the run, under ExitStatus like any other result.
int Calibrate(const TCommandLine &Line)
{
    // A plot on standard output leaves the report to standard error; the
    // report is the result, not a summary: printed also with -q.
    TConsole console({.Tool = "cxdecode",
                      .Verbose = Line.Verbose,
                      .ShowProgress = isatty(STDERR_FILENO) == 1,
                      .SummariesToStderr = Line.PlotPath == "-" || Line.SettingsLine});
    TCalibrationRun run(console, StopRequested(), Line.Input.Choice(), Line.Force, Line.Calib);
    // CheckCommandLine leaves exactly one input for a calibration, so front() exists.
    const std::string &input = Line.Inputs.front();
    const TFileReport report = run.Live(Line.CalibrateReference, input, Line.PlotPath);
    // The line to add to a settings file, alone on standard output.
    if (Line.SettingsLine && report.Status == TFileStatus::Done
        && (std::fputs(FormatSettingsLine(input, report.Mode, report.LevelDb).c_str(), stdout) < 0
            || std::fflush(stdout) != 0)) {
        // Both fputs and fflush are checked, because a buffered line could otherwise fail unseen
        // only at exit.
        console.Error(ShownOutput("-"),
                      MessageBody(SCannotAccess) + ": the settings line could not be written");
        return ExitStatus(ExitFailed);
    }
    // A report that could not be written fails the run.
    if (console.SummariesLost()) {
        console.Error(ShownOutput("-"),
                      MessageBody(SCannotAccess) + ": the report could not be written");
        return ExitStatus(ExitFailed);
    }
    // The single report is passed as a list of one.
    return ExitStatus(RunExitStatus({report}));
}

// Any text other than "cx15" means CX 20.
TCXMode CxModeOf(const TCommandLine &Line)
{
    return Line.Mode == "cx15" ? TCXMode::CX15 : TCXMode::CX20;
}

// Builds the job options from the command line. Capture settings use CX 15 unless --mode was given
// explicitly, and use the level on the grid.
TDecodeOptions DecodeOptionsOf(const TCommandLine &Line)
{
    TDecodeOptions options;
    options.Force = Line.Force;
    options.SkipExisting = Line.SkipExisting;
    options.SampleFormat = Line.SampleFormat;
    options.KeepMetadata = Line.KeepMetadata;
    options.Input = Line.Input.Choice();
    options.FromSeconds = Line.FromSeconds;
    options.ToSeconds = Line.ToSeconds;
    TCaptureChoice capture;
    capture.MetaPath = Line.CaptureMeta;
    // "auto", and any text other than "on" or "off", gives Auto.
    capture.Cx = Line.CxSwitch == "on" ? TCxSwitch::On
            : Line.CxSwitch == "off"   ? TCxSwitch::Off
                                       : TCxSwitch::Auto;
    // Every CX LaserDisc is CX 15; an explicit --mode still says.
    capture.OnMode = Line.ModeOption->count() > 0 ? CxModeOf(Line) : TCXMode::CX15;
    // Snapped with OnGrid, as the expanders in Decode get their level.
    capture.LevelDb = ReferenceLevel::OnGrid(Line.LevelDb);
    options.Capture = capture;
    options.Tool = "cxdecode";
    options.ToolVersion = OSTREL_RELEASE_VERSION;
    return options;
}

TRunRequest RunRequestOf(const TCommandLine &Line, const TDecodeOptions &Options)
{
    TRunRequest request;
    request.Paths = Line.Inputs;
    request.Recursive = Line.Recursive;
    request.OutputDir = Line.OutputDir;
    request.Output = Line.Output;
    request.Trace = Line.TracePath;
    // A non-empty right file of --pair is read besides the inputs.
    if (!Options.Input.PairRight.empty())
        request.AlsoRead.push_back(Options.Input.PairRight);
    request.SkipOwnNamedFiles = Line.SkipExisting;
    request.SettingsPath = Line.SettingsPath;
    return request;
}

// Why the planned files cannot be decoded as asked: a folder may hold more
// than the one input -o and --trace ask for; audio into a standard output
// that was closed would vanish into the /dev/null put there at start. An
// exit status, or nothing.
std::optional<int> RefuseRun(const TCommandLine &Line, const TRunFiles &Files, TConsole &Console)
{
    // -o and --trace were checked against Line.Inputs already; Files counts what planning found,
    // folders included. For example, "-o out.wav caps" with caps holding 3 files gives "-o needs
    // exactly one input; 3 were found" and exit 2.
    if ((!Line.Output.empty() || !Line.TracePath.empty()) && Files.Inputs.size() > 1) {
        Console.Error({},
                      std::string(Line.Output.empty() ? "--trace" : "-o")
                              + " needs exactly one input; " + std::to_string(Files.Inputs.size())
                              + " were found");
        return ExitUsage;
    }
    // Bit 1 of ClosedAtStart stands for standard output.
    if ((ClosedAtStart & 2u) != 0 && TDecodeRun::UsesStandardOutput(Files)) {
        Console.Error(ShownOutput("-"), MessageBody(SCannotAccess) + ": it is closed");
        return ExitFailed;
    }
    return std::nullopt;
}

// Plans the files, prints the planning messages, opens the log, refuses runs that cannot go as
// asked, runs the jobs and prints the summary. The console is made after planning because where
// summaries go depends on whether a planned output is standard output.
int Decode(const TCommandLine &Line)
{
    const TDecodeOptions options = DecodeOptionsOf(Line);
    const TRunPlan plan = PlanRun(RunRequestOf(Line, options));
    const TRunFiles &files = plan.Files;
    TConsole console({.Tool = "cxdecode",
                      .Quiet = Line.Quiet,
                      .Verbose = Line.Verbose,
                      .ShowProgress = isatty(STDERR_FILENO) == 1,
                      .SummariesToStderr = TDecodeRun::UsesStandardOutput(files)});
    // Planning messages are printed even when planning refused the run.
    for (const TFileMessage &message : plan.Messages)
        console.Message(message);
    if (plan.Refused)
        return ExitStatus(ExitFailed);
    TRunLog log;
    std::optional<TRunLogEvents> logEvents;
    // A log that cannot be opened ends the run before any file is touched, with status 1 not
    // passed through ExitStatus.
    if (!Line.LogPath.empty()) {
        if (std::string error; !log.Open(Line.LogPath, error)) {
            console.Error(ShownOutput(Line.LogPath), error);
            return ExitFailed;
        }
        logEvents.emplace(console, log, Line.LogPath);
    }
    // With a log, events go through the TRunLogEvents built on the console and the log; without
    // one, straight to the console.
    TLifeEvents &events = logEvents ? static_cast<TLifeEvents &>(*logEvents) : console;
    if (const std::optional<int> refused = RefuseRun(Line, files, console))
        return *refused;
    // Timing starts after planning and refusals, so the summary's seconds cover the run itself.
    const auto started = std::chrono::steady_clock::now();
    const TCXMode cxMode = CxModeOf(Line);
    const double gridLevelDb = ReferenceLevel::OnGrid(Line.LevelDb);
    TDecodeRun run(options, files, events, StopRequested(),
                   [&plan, cxMode, gridLevelDb](size_t Index, const std::string &) {
                       // A settings line for this input overrides --mode and --level; otherwise
                       // the command line's mode and grid level apply. plan is captured by
                       // reference and outlives run, since both are locals of Decode.
                       const std::optional<TInputSettings> &settings = plan.Settings.at(Index);
                       return std::make_unique<TExpanderProcessor>(
                               settings ? settings->Mode : cxMode,
                               settings ? settings->LevelDb : gridLevelDb);
                   });
    const TPipelineUse pipelineUse = Line.Pipeline == "on" ? TPipelineUse::On
            : Line.Pipeline == "off"                       ? TPipelineUse::Off
                                                           : TPipelineUse::Auto;
    // The soft limit is raised first and the jobs are then fitted into it. For example, --jobs 32
    // under a limit of 40 runs (40 − 16) / 2 = 12 files at once.
    const std::vector<TFileReport> reports
            = run.Run(JobsWithinDescriptorLimit(Line.Jobs, RaiseDescriptorLimit()), pipelineUse);
    // A summary of the whole run is printed for a batch, and whenever a log is kept.
    if (plan.Batch || logEvents)
        console.Closing(RunSummaryText(
                reports,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()));
    // A failed plan or a failed log write fails the run even when every file was decoded.
    const bool failed = plan.Failed || (logEvents && logEvents->Failed());
    return ExitStatus(failed ? ExitFailed : RunExitStatus(reports));
}

// Registers the options in the order their exclusions need, parses and checks them, then installs
// the signal handlers and runs either a calibration or a decode.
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

    TCommandLine line;
    AddDecodeOptions(app, line);
    AddReportOptions(app, line);
    AddBatchOptions(app, line);
    AddCaptureOptions(app, line);
    AddCalibrationOptions(app, line);
    try {
        app.parse(argc, argv);
        CheckCommandLine(line);
    } catch (const CLI::ParseError &error) {
        // app.exit prints the help, the version or the error; it returns 0 only for help and
        // version, and any other result becomes status 2.
        return app.exit(error) == 0 ? ExitOk : ExitUsage;
    }

    RequestTimerResolution();
    // Before any ability starts. SIGPIPE is ignored for every run: a reader
    // that goes away, of the audio on standard output or of the summaries,
    // is a failed write, reported, not a silent death.
    InstallSignalHandlers();
    // A non-empty --calibrate reference chooses calibration; otherwise the inputs are decoded.
    return line.CalibrateReference.empty() ? Decode(line) : Calibrate(line);
}

} // namespace

int main(int argc, char **argv)
{
    // First of all: before this, any file opened could become standard output.
    ClosedAtStart = OpenClosedStandardDescriptors();
    // Any std::exception escaping Main, such as a failed allocation, ends the process with one
    // line on standard error and status 1.
    try {
        return Main(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cxdecode: error: %s\n", error.what());
        return ExitFailed;
    }
}
