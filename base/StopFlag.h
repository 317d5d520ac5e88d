// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

// A stop the process was asked for (a signal handler sets the flag), seen by
// I/O on pipes and devices: such I/O can wait forever for the other end, so
// it waits in short slices and gives up once the flag is set, whatever
// thread the signal was delivered to. Regular files never wait this way.

// The flag to watch; nullptr (the default) watches none.
void SetIoStopFlag(const std::atomic<bool> *Flag);
// Whether a stop was requested.
bool IoStopRequested();
// Waits until Fd is ready for Events (POLLIN or POLLOUT): true when it is,
// or when poll cannot tell (the read or write that follows reports the
// error); false once a stop is requested.
bool WaitUntilReady(int Fd, short Events);
