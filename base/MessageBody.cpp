// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/MessageBody.h"

#include <string_view>

std::string MessageBody(const char *WindowText)
{
    // A null text is read as empty.
    std::string_view text = WindowText ? WindowText : "";
    constexpr std::string_view error = "Error: ";
    if (text.substr(0, error.size()) == error)
        text.remove_prefix(error.size());
    // The size test comes first because substr(size - 2) on a shorter text would throw.
    if (text.size() >= 2 && text.substr(text.size() - 2) == ": ")
        text.remove_suffix(2);
    return std::string(text);
}
