// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// ": " and the system's text for Error; empty for 0.
std::string SystemReason(int Error);

// Why Path could not be opened with Error, after ": ": the system's text, or
// for a path that is no regular file, what it is ("it is a folder", "it is a
// FIFO", "it is a device").
std::string OpenReason(const std::string &Path, int Error);

// What a file of st_mode Mode is, for a text that says it is not the regular
// file wanted: "a folder", "a FIFO", "a device", "a socket", "a symbolic
// link"; "a regular file" for one.
const char *FileKindText(unsigned Mode);
