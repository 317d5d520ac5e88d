#include "base/QuoteName.h"

#include <cstdio>

std::string QuoteName(const std::string &Name)
{
    std::string quoted;
    quoted.reserve(Name.size());
    for (const char c : Name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted;
}
