// cxdecode: decodes CX-encoded WAV files from the command line with the same
// job as the window, for whole collections and machines without a display.

#include "cli/BatchDecoder.h"
#include "cli/Calibrate.h"
#include "cli/CliOptions.h"
#include "cli/Console.h"
#include "decode/mmclock.h"

#include "ostrel_version.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <thread>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitInterrupted = 130;

std::atomic<bool> StopRequested {false};
volatile std::sig_atomic_t StopSignal = 0;

extern "C" void OnStopSignal(int Signal)
{
    StopSignal = Signal;
    StopRequested.store(true);
}

void InstallStopHandlers()
{
    struct sigaction action
    {
    };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // A second signal kills at once, for a user who does not want to wait.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int Main(int argc, char **argv)
{
    CLI::App app {"Decodes CX-encoded WAV captures (CX 20 vinyl discs, CX 15 LaserDisc "
                  "soundtracks) to WAV files in the same sample format.",
                  "cxdecode"};
    app.set_version_flag("--version",
                         std::string("cxdecode " OSTREL_VERSION_STRING "\n" OSTREL_VERSION_RECORD));

    std::string mode = "cx20";
    app.add_option("--mode", mode, "CX 20 (vinyl discs) or CX 15 (LaserDisc)")
            ->check(CLI::IsMember({"cx20", "cx15"}))
            ->capture_default_str();
    double levelDb = -10.0;
    app.add_option("--level", levelDb, "Reference level in dB, -20.0 to 0.0, in 0.1 dB steps")
            ->check(LevelDbValidator())
            ->default_str("-10.0");
    std::string output;
    app.add_option("-o,--output", output,
                   "Output file (only with one INPUT); default: "
                   "the input name with _dec before the extension");
    bool force = false;
    app.add_flag("--force", force, "Overwrite existing output files");
    const unsigned processors = std::thread::hardware_concurrency();
    unsigned jobs = processors > 0 ? processors : 1;
    app.add_option("--jobs", jobs, "Files decoded at once")
            ->check(CLI::Range(1u, 1024u))
            ->capture_default_str();
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "Print only errors");
    std::vector<std::string> inputs;
    app.add_option("INPUT", inputs, "WAV files to decode (stereo, 44.1/48/96 kHz)")->required();
    std::string calibrateReference, plotPath, tracePath;
    auto *calibrate = app.add_option("--calibrate", calibrateReference,
                                     "Find --mode and --level for INPUT from REFERENCE, a "
                                     "recording of the same programme without CX; decodes nothing")
                              ->option_text("REFERENCE");
    app.add_option("--plot", plotPath, "With --calibrate: draw match error against level (SVG)")
            ->needs(calibrate);
    app.add_option("--trace", tracePath,
                   "Write one CSV row per block: time, action, peaks, samples clipped (one INPUT)")
            ->excludes(calibrate);

    try {
        app.parse(argc, argv);
        if (!output.empty() && inputs.size() != 1)
            throw CLI::ValidationError("-o,--output", "needs exactly one INPUT");
        if ((!calibrateReference.empty() || !tracePath.empty()) && inputs.size() != 1)
            throw CLI::ValidationError(calibrateReference.empty() ? "--trace" : "--calibrate",
                                       "needs exactly one INPUT");
    } catch (const CLI::ParseError &error) {
        return app.exit(error) == 0 ? ExitOk : ExitUsage;
    }

    if (!calibrateReference.empty())
        return RunCalibration(calibrateReference, inputs.front(), plotPath);

    RequestTimerResolution();
    InstallStopHandlers();

    TBatchOptions options;
    options.Mode = mode == "cx15" ? TCXMode::CX15 : TCXMode::CX20;
    options.LevelDb = OnLevelGrid(levelDb);
    options.Output = output;
    options.Force = force;
    options.Jobs = jobs;
    options.TracePath = tracePath;

    TConsole console(quiet, isatty(STDERR_FILENO) == 1);
    TBatchDecoder batch(options, inputs, console, StopRequested);
    const size_t failed = batch.Run();
    if (StopSignal != 0)
        return ExitInterrupted;
    return failed == 0 ? ExitOk : ExitFailed;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return Main(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cxdecode: %s\n", error.what());
        return ExitFailed;
    }
}
