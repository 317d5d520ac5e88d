// cxdecode: decodes CX-encoded WAV files from the command line with the same
// job as the window, for whole collections and machines without a display.

#include "cli/BatchDecoder.h"
#include "cli/Calibrate.h"
#include "cli/CliOptions.h"
#include "cli/Console.h"
#include "cli/ProcessLimits.h"
#include "cli/Signals.h"
#include "decode/UserTexts.h"
#include "decode/mmclock.h"

#include "ostrel_version.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <atomic>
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
                  "  cxdecode --pair take_L.wav take_R.wav -o take_dec.wav    two mono files",
                  "cxdecode"};
    app.set_version_flag("--version",
                         std::string("cxdecode " OSTREL_VERSION_STRING "\n" OSTREL_VERSION_RECORD));

    std::string mode = "cx20";
    double levelDb = -10.0;
    AddModeAndLevelOptions(app, mode, levelDb);
    std::string output;
    CLI::Option *outputOption
            = app.add_option("-o,--output", output,
                             "Output file (only with one INPUT), - for standard output; default: "
                             "the input name with _dec before the extension");
    std::string sampleFormat = "same";
    app.add_option("--sample-format", sampleFormat,
                   "Output samples: same as the input, s16, s24, s32 or f32 (f32 clips nothing)")
            ->check(CLI::IsMember({"same", "s16", "s24", "s32", "f32"}))
            ->capture_default_str();
    TInputOptions inputOptions;
    AddInputOptions(app, inputOptions);
    bool force = false;
    auto *forceOption = app.add_flag("--force", force, "Overwrite existing output files");
    bool skipExisting = false;
    app.add_flag("--skip-existing", skipExisting,
                 "Skip an input whose output exists (complete: outputs get their name only "
                 "when done), so an interrupted batch can be run again as it is")
            ->excludes(forceOption);
    const unsigned processors = std::thread::hardware_concurrency();
    unsigned jobs = processors > 0 ? processors : 1;
    app.add_option("--jobs", jobs, "Files decoded at once")
            ->check(CLI::Range(1u, 1024u))
            ->capture_default_str();
    std::optional<double> fromSeconds, toSeconds;
    AddStretchOptions(app, fromSeconds, toSeconds);
    std::string pipeline = "auto";
    app.add_option("--pipeline", pipeline,
                   "Overlap reading and writing of a file with its expander on two threads: "
                   "auto does so while fewer files run at once than there are cores")
            ->check(CLI::IsMember({"auto", "on", "off"}))
            ->capture_default_str();
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "Print only errors");
    bool keepMetadata = false;
    app.add_flag("--keep-metadata", keepMetadata,
                 "Carry the LIST and bext chunks of a WAV input to a WAV output");
    std::vector<std::string> inputs;
    auto *inputOption
            = app.add_option("INPUT", inputs, "Captures to decode (stereo); - for standard input");
    inputOption->excludes(inputOptions.PairOption);
    std::string calibrateReference, plotPath, tracePath;
    auto *calibrate = app.add_option("--calibrate", calibrateReference,
                                     "Find --mode and --level for INPUT (or --pair) from "
                                     "REFERENCE, a recording of the same programme without CX; "
                                     "--raw and --rate apply to both; decodes nothing")
                              ->option_text("REFERENCE");
    app.add_option("--plot", plotPath, "With --calibrate: draw match error against level (SVG)")
            ->needs(calibrate);
    TCalibOptions calibOptions;
    app.add_option("--max-offset", calibOptions.MaxOffsetSeconds,
                   "With --calibrate: how far apart in time (s) the two may hold the same "
                   "passage; default anywhere")
            ->needs(calibrate)
            ->check(CLI::PositiveNumber);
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
        CheckStretch(fromSeconds, toSeconds);
        if ((fromSeconds || toSeconds) && !calibrateReference.empty())
            throw CLI::ValidationError("--from/--to", "decode a stretch, not a calibration");
        if ((!calibrateReference.empty() || !tracePath.empty()) && inputs.size() != 1)
            throw CLI::ValidationError(calibrateReference.empty() ? "--trace" : "--calibrate",
                                       "needs exactly one INPUT");
    } catch (const CLI::ParseError &error) {
        return app.exit(error) == 0 ? ExitOk : ExitUsage;
    }

    if (!calibrateReference.empty())
        return RunCalibration(calibrateReference, inputs.front(), inputOptions.Choice(), plotPath,
                              force, calibOptions);

    RequestTimerResolution();
    // SIGPIPE is ignored for every run: a reader that goes away, of the
    // audio on standard output or of the summaries, is a failed write,
    // reported, not a silent death.
    InstallSignalHandlers();

    TBatchOptions options;
    options.Mode = mode == "cx15" ? TCXMode::CX15 : TCXMode::CX20;
    options.LevelDb = OnLevelGrid(levelDb);
    options.Output = output;
    options.Force = force;
    options.SkipExisting = skipExisting;
    options.Jobs = JobsWithinDescriptorLimit(jobs, RaiseDescriptorLimit());
    options.Pipeline = pipeline == "on" ? TPipelineUse::On
            : pipeline == "off"         ? TPipelineUse::Off
                                        : TPipelineUse::Auto;
    options.SampleFormat = sampleFormat;
    options.KeepMetadata = keepMetadata;
    options.Input = inputOptions.Choice();
    options.FromSeconds = fromSeconds;
    options.ToSeconds = toSeconds;
    options.TracePath = tracePath;

    TConsole console(quiet, isatty(STDERR_FILENO) == 1, TBatchDecoder::UsesStandardOutput(options));
    // Audio into a standard output that was closed would vanish into the
    // /dev/null put there at start: no success into nowhere.
    if ((ClosedAtStart & 2u) != 0 && TBatchDecoder::UsesStandardOutput(options)) {
        console.Error(std::string(SCannotAccess) + "standard output: it is closed");
        return ExitFailed;
    }
    TBatchDecoder batch(options, inputs, console, StopRequested());
    const size_t failed = batch.Run();
    if (StopSignal() != 0)
        return ExitSignalBase + StopSignal();
    return failed == 0 ? ExitOk : ExitFailed;
}

} // namespace

int main(int argc, char **argv)
{
    // First of all: before this, any file opened could become standard output.
    ClosedAtStart = OpenClosedStandardDescriptors();
    try {
        return Main(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cxdecode: %s\n", error.what());
        return ExitFailed;
    }
}
