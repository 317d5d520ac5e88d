// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a command and prints its wall time and peak resident memory, the two
// figures the decode benchmark script needs (GNU time is not installed).
//
//   runstat COMMAND [ARGS...]
//   -> "wall_ms=<ms> cpu_ms=<user + system ms> maxrss_kb=<kB> status=<exit status>"
//      on standard error

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: runstat COMMAND [ARGS...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("runstat: fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        std::perror("runstat: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) < 0) {
        std::perror("runstat: wait4");
        return 2;
    }
    const auto wall = std::chrono::steady_clock::now() - start;
    const double wallMs = std::chrono::duration<double, std::milli>(wall).count();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
            + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    std::fprintf(stderr, "wall_ms=%.3f cpu_ms=%.3f maxrss_kb=%ld status=%d\n", wallMs, cpuMs,
                 usage.ru_maxrss, code);
    return code;
}
