#pragma once

#include <atomic>

// How cxdecode reacts to signals. SIGINT, SIGTERM and SIGHUP (a closed
// terminal or ssh session) set the stop flag: running jobs end as aborted
// after the block in hand, files not yet begun are skipped. A second such
// signal kills at once. SIGPIPE is ignored, so that a closed standard output
// (`| head`) cannot kill a run in the middle of writing its files.
void InstallSignalHandlers();

// Set by the first stop signal.
const std::atomic<bool> &StopRequested();

// The first stop signal's number, 0 when none came.
int StopSignal();
