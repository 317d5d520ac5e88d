// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Signals.h"

#include "base/StopFlag.h"

#include <csignal>

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<bool> Stop {false};
volatile std::sig_atomic_t FirstSignal = 0;

extern "C" void OnStopSignal(int Signal)
{
    if (FirstSignal == 0)
        FirstSignal = Signal;
    Stop.store(true);
    // Any second stop signal, not only the same one again, kills at once.
    struct sigaction fallback
    {
    };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (const int signal : StopSignals)
        sigaction(signal, &fallback, nullptr);
}

void Ignore(int Signal)
{
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(Signal, &ignore, nullptr);
}

} // namespace

void InstallSignalHandlers()
{
    struct sigaction action
    {
    };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking call returns EINTR and looks at the flag.
    action.sa_flags = 0;
    for (const int signal : StopSignals)
        sigaction(signal, &action, nullptr);
    Ignore(SIGPIPE);
    // Past a file size limit a write fails and is reported as an incomplete
    // output, instead of the signal killing the process without a word.
    Ignore(SIGXFSZ);
    SetIoStopFlag(&Stop);
}

const std::atomic<bool> &StopRequested()
{
    return Stop;
}

int StopSignal()
{
    return FirstSignal;
}
