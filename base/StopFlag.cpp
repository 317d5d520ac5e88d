// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/StopFlag.h"

#include <cerrno>

#include <poll.h>

namespace {

std::atomic<const std::atomic<bool> *> Watched {nullptr};

// Short enough that a stop is felt at once, long enough to cost nothing.
constexpr int SliceMs = 100;

} // namespace

void SetIoStopFlag(const std::atomic<bool> *Flag)
{
    Watched.store(Flag);
}

bool IoStopRequested()
{
    const std::atomic<bool> *flag = Watched.load();
    return flag && flag->load(std::memory_order_relaxed);
}

bool WaitUntilReady(int Fd, short Events)
{
    for (;;) {
        if (IoStopRequested())
            return false;
        pollfd wanted {Fd, Events, 0};
        const int n = ::poll(&wanted, 1, SliceMs);
        if (n > 0 || (n < 0 && errno != EINTR))
            return true;
    }
}
