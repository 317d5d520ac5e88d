// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

// How the tools react to signals. SIGINT, SIGTERM and SIGHUP (a closed
// terminal or ssh session) set the stop flag: running jobs end as aborted
// after the block in hand, I/O waiting on a pipe gives up (base/StopFlag.h),
// files not yet begun are skipped. Any second such signal kills at once.
// SIGPIPE is ignored, so that a closed standard output (`| head`) cannot kill
// a run in the middle of writing its files; SIGXFSZ too, so that a file size
// limit is a failed write that is reported.
void InstallSignalHandlers();

// Set by the first stop signal.
const std::atomic<bool> &StopRequested();

// The first stop signal's number, 0 when none came.
int StopSignal();
