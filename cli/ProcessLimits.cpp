// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ProcessLimits.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

unsigned OpenClosedStandardDescriptors()
{
    unsigned closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        // A descriptor counts as closed only when fcntl fails with EBADF; any other failure leaves
        // it as it is.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        closed |= 1u << fd;
        // open returns the lowest free descriptor: this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // A failed open still leaves the bit set, and a descriptor that landed elsewhere is not
        // kept.
        if (opened >= 0 && opened != fd)
            ::close(opened);
    }
    return closed;
}

rlim_t RaiseDescriptorLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return RLIM_INFINITY;
    // Nothing is raised when soft already equals hard; if setrlimit fails, the old soft limit
    // stays in force.
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            return raised.rlim_cur;
    }
    return limit.rlim_cur;
}

unsigned JobsWithinDescriptorLimit(unsigned Jobs, rlim_t Limit)
{
    constexpr rlim_t Reserve = 16;
    constexpr rlim_t PerJob = 2;
    if (Limit == RLIM_INFINITY)
        return std::max(Jobs, 1u);
    // For example, limit 1024 gives (1024 − 16) / 2 = 504 jobs, and any limit of 18 or less gives
    // 1. The clamp then keeps the result between 1 and Jobs, with a Jobs of 0 counted as 1.
    const rlim_t fit = Limit > Reserve + PerJob ? (Limit - Reserve) / PerJob : 1;
    return unsigned(std::clamp<rlim_t>(fit, 1, std::max(Jobs, 1u)));
}
