#pragma once

#include <string>

// Name with every control byte (below 0x20, and 0x7F) written as \xHH, so
// that a file name in a message cannot split a line or send escape sequences
// to a terminal. Every file name the tools print goes through here.
std::string QuoteName(const std::string &Name);
