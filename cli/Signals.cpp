#include "cli/Signals.h"

#include <csignal>

namespace {

std::atomic<bool> Stop {false};
volatile std::sig_atomic_t FirstSignal = 0;

extern "C" void OnStopSignal(int Signal)
{
    if (FirstSignal == 0)
        FirstSignal = Signal;
    Stop.store(true);
}

} // namespace

void InstallSignalHandlers()
{
    struct sigaction action
    {
    };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // A second signal kills at once, for a user who does not want to wait.
    action.sa_flags = SA_RESETHAND;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);

    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

const std::atomic<bool> &StopRequested()
{
    return Stop;
}

int StopSignal()
{
    return FirstSignal;
}
