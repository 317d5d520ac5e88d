// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "open/OutputRule.h"

// One output opened as its TOutputTarget says, and named when complete.
// Closes its descriptor with it; a partial file that was never committed
// stays (a failed or interrupted run names it to the user).
class TOutputFile
{
public:
    TOutputFile() = default;
    ~TOutputFile();
    TOutputFile(const TOutputFile &) = delete;
    TOutputFile &operator=(const TOutputFile &) = delete;

    // File: creates the partial file anew (O_EXCL, never through a link),
    // under an exclusive lock. A leftover there (a regular file with one name
    // that no run holds locked) is removed first; anything else is refused
    // (EEXIST), and so is a partial file another run holds (EWOULDBLOCK).
    // Device: opens it for writing as it is (a FIFO waits for its reader; a
    // signal ends the wait with EINTR). Standard output: descriptor 1, not
    // closed here. False, with the errno in Error().
    bool Open(const TOutputTarget &Target);
    int Fd() const { return FFd; }
    int Error() const { return FError; }
    const TOutputTarget &Target() const { return FTarget; }
    // A descriptor of its own for a writer that closes what it is given
    // (the lock is shared with it); -1 on failure.
    int Duplicate() const;

    // Gives a file output its name: the partial file is renamed. Without
    // Replace an existing name is kept (false, errno EEXIST), checked and
    // renamed in one step; with it only a regular file there is replaced.
    // True at once for a device or standard output.
    bool Commit(bool Replace);
    // Closes the descriptor (standard output stays open).
    void Close();
    // After a failure that wrote nothing: removes a partial file that is
    // still empty, so none is left; true when it did.
    bool DiscardIfEmpty();

private:
    TOutputTarget FTarget;
    int FFd = -1;
    bool Owned = false;
    int FError = 0;
};
