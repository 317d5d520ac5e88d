#pragma once

#include <string>

// ": " and the system's text for errors that are not about the file itself
// (no descriptors or memory left, an I/O error, a full disk); empty for the
// others, whose message already says enough.
std::string SystemReason(int Error);
