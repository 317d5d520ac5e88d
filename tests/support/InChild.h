// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace testkit {

struct TChildResult
{
    bool Exited = false; // ended by _exit, not by a signal
    int Status = -1; // its exit status: 0 when Body returned, 2 when Body gave up
    std::string Text; // what Body returned
};

// Runs Body in a forked child, for what must not touch the test's own
// process (a file size limit, another user's rights). Body returns the text
// to hand back, or nothing to give up (exit status 2).
template<class TBody> TChildResult InChild(TBody Body)
{
    TChildResult result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return result;
    const pid_t child = ::fork();
    if (child < 0)
        return result;
    if (child == 0) {
        ::close(pipeFds[0]);
        const auto text = Body();
        if (!text)
            ::_exit(2);
        const bool written
                = ::write(pipeFds[1], text->data(), text->size()) == ssize_t(text->size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeFds[1]);
    char block[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], block, sizeof block)) > 0;)
        result.Text.append(block, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.Exited = WIFEXITED(status);
    result.Status = result.Exited ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace testkit
