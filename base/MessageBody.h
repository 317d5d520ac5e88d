// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// A text the window shows, as the body of a command-line message, which
// names its file in a place of its own ("cxdecode: NAME: error: BODY"): the
// ": " after which the window puts the path, and the "Error: " before a job's
// result, taken off ("Cannot open: " -> "Cannot open", "Error: Input file
// must have 2 audio channels" -> "Input file must have 2 audio channels").
std::string MessageBody(const char *WindowText);
