// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Opening a file for the WAV reader and writer: regular files only, with an
// advisory flock taken without waiting.
// Either mode opens the file unlocked on a file system without flock
// support (ENOLCK, EOPNOTSUPP): there the locks protect nothing.
enum class TLockMode {
    // Refused when another open file description holds it exclusively.
    Shared,
    // Refused when any other open file description holds a lock.
    Exclusive,
};

// Opens Path with Flags (open(2) flags; close-on-exec is added). A FIFO or
// device cannot stall the open and is refused, as is anything but a regular
// file. Returns the descriptor, in blocking mode, or -1; the file's contents
// are never changed here (Flags must not hold O_TRUNC).
int OpenLockedRegularFile(const std::string &Path, int Flags, TLockMode Mode);

// Empties Fd, a file opened above and locked, for writing anew. A file that
// is already empty (a new one) is left alone: on ext4, truncating even an
// empty file makes its last close write all that was written since out at
// once, and the closing job waits for the disk. False, with errno, when the
// file could not be emptied.
bool EmptyLockedFile(int Fd);
