// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include <sys/resource.h>

// Start-up repairs and limits of the cxdecode process.

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file opened later becomes standard input or output (summary text
// written into another file's audio). Returns which were closed: bit 0 for
// standard input, 1 for output, 2 for error.
unsigned OpenClosedStandardDescriptors();

// Raises the soft limit of open descriptors to the hard limit. Returns the
// soft limit now in force, RLIM_INFINITY when unlimited or unknown.
rlim_t RaiseDescriptorLimit();

// Jobs that can run at once within a descriptor limit: each holds its input
// and its output open, beyond a reserve for the standard descriptors and the
// library's own. At least 1.
unsigned JobsWithinDescriptorLimit(unsigned Jobs, rlim_t Limit);
