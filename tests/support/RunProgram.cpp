// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/RunProgram.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace testkit {

// Starts Program and returns without waiting. The child process redirects its streams, resets
// signals, sets limits and environment, moves into Dir and calls execv. Any failed setup step in
// the child ends it with status 127, which WaitProgram reports as Status 127. The parent gets the
// child's process id, or -1 when the pipe or fork fails.
pid_t StartProgram(const std::string &Program, const TTempDir &Dir,
                   const std::vector<std::string> &Args, const TLaunch &Launch)
{
    // WaitProgram rebuilds the same two names, so both must stay in step.
    const std::string outPath = Dir / ".stdout", errPath = Dir / ".stderr";
    std::vector<std::string> argv {Program};
    argv.insert(argv.end(), Args.begin(), Args.end());
    // execv takes mutable char pointers. These point into argv's strings, which live in this scope
    // until execv, and the list ends with the null pointer execv requires.
    std::vector<char *> cargv;
    for (std::string &a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // A pipe whose read end ends up closed in both processes, so the program's writes to standard
    // output find no reader.
    int readerGone[2] = {-1, -1};
    if (Launch.StdoutReaderGone && pipe(readerGone) != 0)
        return -1;

    const pid_t pid = fork();
    if (pid == 0) {
        // StdoutReaderGone wins over StdoutFd, and StdoutFd wins over the Dir/.stdout file.
        const int out = Launch.StdoutReaderGone ? readerGone[1]
                : Launch.StdoutFd >= 0          ? Launch.StdoutFd
                                       : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The descriptors are opened before chdir. Dir's path is absolute, so the order does not
        // change where they land, and relative arguments then resolve inside Dir.
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0
            || chdir(Dir.Path().c_str()) != 0)
            _exit(127);
        // StdinPath wins over StdinFd. With neither, the child keeps the test's own standard
        // input.
        const int in = !Launch.StdinPath.empty() ? open(Launch.StdinPath.c_str(), O_RDONLY)
                                                 : Launch.StdinFd;
        if ((!Launch.StdinPath.empty() || Launch.StdinFd >= 0) && (in < 0 || dup2(in, 0) < 0))
            _exit(127);
        // Only the write end stays in the child. Once the parent closes its copies too, no reader
        // is left.
        if (Launch.StdoutReaderGone)
            close(readerGone[0]);
        // This runs after the redirections, so 0, 1 and 2 end closed even though they were just
        // set up.
        if (Launch.CloseStandard) {
            close(0);
            close(1);
            close(2);
        }
        // A test runner may ignore these; the program must see the defaults.
        std::signal(SIGXFSZ, Launch.IgnoreFileSizeSignal ? SIG_IGN : SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        // Soft and hard limits get the same value, so the program cannot raise its own limit.
        if (Launch.AddressSpace) {
            const rlimit limit {*Launch.AddressSpace, *Launch.AddressSpace};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (Launch.FileSize) {
            const rlimit limit {*Launch.FileSize, *Launch.FileSize};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (Launch.Descriptors) {
            const rlimit limit {*Launch.Descriptors, *Launch.Descriptors};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        // putenv keeps the pointer, not a copy. Launch's strings stay valid in the child until
        // execv copies the environment.
        for (const std::string &entry : Launch.Env)
            putenv(const_cast<char *>(entry.c_str()));
        // execv does not search PATH, so Program must be a path. Reaching the next line means exec
        // failed.
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    // The parent holds neither end afterwards, so only the child's write end remains.
    if (Launch.StdoutReaderGone) {
        close(readerGone[0]);
        close(readerGone[1]);
    }
    return pid;
}

// With a file limit, SIGXFSZ is ignored, so an oversized write fails with an error instead of
// killing the program.
pid_t StartProgram(const std::string &Program, const TTempDir &Dir,
                   const std::vector<std::string> &Args, std::optional<rlim_t> FileLimit,
                   const std::string &StdinPath)
{
    return StartProgram(Program, Dir, Args,
                        {.StdinPath = StdinPath,
                         .FileSize = FileLimit,
                         .IgnoreFileSizeSignal = FileLimit.has_value()});
}

// Status stays -1 when Pid is not positive or the wait fails, and also when a signal ended the
// program. The files are read only after the wait, so they hold all the output. A file that was
// never made reads as empty.
TProgramResult WaitProgram(const TTempDir &Dir, pid_t Pid)
{
    const std::string outPath = Dir / ".stdout", errPath = Dir / ".stderr";
    const pid_t pid = Pid;
    TProgramResult result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status))
            result.Status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.Signal = WTERMSIG(status);
    }
    const Bytes out = ReadFile(outPath), err = ReadFile(errPath);
    result.Out.assign(out.begin(), out.end());
    result.Err.assign(err.begin(), err.end());
    return result;
}

TProgramResult RunProgram(const std::string &Program, const TTempDir &Dir,
                          const std::vector<std::string> &Args, std::optional<rlim_t> FileLimit,
                          const std::string &StdinPath)
{
    // When StartProgram returns -1, WaitProgram skips the wait, and the result keeps Status -1.
    return WaitProgram(Dir, StartProgram(Program, Dir, Args, FileLimit, StdinPath));
}

} // namespace testkit
