#pragma once

#include <string>

// cxdecode writes each output under a partial name beside it and gives it
// its final name only when the job is Done: a run that is interrupted,
// killed or fails never leaves a file under the output's name, and an
// earlier output there survives until the new one is complete.

// "x_dec.wav" -> "x_dec.partial.wav": ".partial" before the extension of the
// file-name part, or at the end of a name without one.
std::string PartialName(const std::string &Output);

// Renames Partial to Output. Without Replace an existing Output - also a
// symbolic link, dangling or not - is kept, and the result is false with
// errno EEXIST; the check and the rename are one step. With Replace an
// existing Output (a link itself, not its target) is replaced.
bool CommitOutput(const std::string &Partial, const std::string &Output, bool Replace);
