// cxdecode: decodes CX-encoded WAV files from the command line with the same
// job as the window, for whole collections and machines without a display.

#include "cli/BatchDecoder.h"
#include "cli/Console.h"
#include "cli/ProcessLimits.h"
#include "cli/Signals.h"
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
// A stop signal gives the shell's status for a process it killed: 128 + the
// signal (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
constexpr int ExitSignalBase = 128;

int Main(int argc, char **argv)
{
    CLI::App app {"Decodes CX-encoded WAV captures (CX 20 vinyl discs, CX 15 LaserDisc "
                  "soundtracks) to WAV files in the same sample format.",
                  "cxdecode"};
    app.set_version_flag("--version", std::string("cxdecode ") + OSTREL_VERSION_STRING);

    std::string mode = "cx20";
    app.add_option("--mode", mode, "CX 20 (vinyl discs) or CX 15 (LaserDisc)")
            ->check(CLI::IsMember({"cx20", "cx15"}))
            ->capture_default_str();
    double levelDb = -10.0;
    app.add_option("--level", levelDb, "Reference level in dB, -20.0 to 0.0, in 0.1 dB steps")
            ->check(CLI::Validator(
                    [](std::string &Text) -> std::string {
                        double value = 0.0;
                        if (!CLI::detail::lexical_cast(Text, value) || !std::isfinite(value)
                            || value < -20.0 || value > 0.0)
                            return "must be a number from -20.0 to 0.0";
                        return {};
                    },
                    "[-20.0 - 0.0]"))
            ->default_str("-10.0");
    std::string output;
    CLI::Option *outputOption = app.add_option("-o,--output", output,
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

    try {
        app.parse(argc, argv);
        if (outputOption->count() > 0 && output.empty())
            throw CLI::ValidationError("-o,--output", "must not be empty");
        if (!output.empty() && inputs.size() != 1)
            throw CLI::ValidationError("-o,--output", "needs exactly one INPUT");
    } catch (const CLI::ParseError &error) {
        return app.exit(error) == 0 ? ExitOk : ExitUsage;
    }

    RequestTimerResolution();
    InstallSignalHandlers();

    TBatchOptions options;
    options.Mode = mode == "cx15" ? TCXMode::CX15 : TCXMode::CX20;
    // On the window slider's grid: whole tenths of a dB.
    options.LevelDb = std::nearbyint(levelDb * 10.0) / 10.0;
    options.Output = output;
    options.Force = force;
    options.Jobs = JobsWithinDescriptorLimit(jobs, RaiseDescriptorLimit());

    TConsole console(quiet, isatty(STDERR_FILENO) == 1);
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
    OpenClosedStandardDescriptors();
    try {
        return Main(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cxdecode: %s\n", error.what());
        return ExitFailed;
    }
}
