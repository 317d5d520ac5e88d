// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/NumberText.h"

#include <cstdio>

std::string NumberText(const char *Pattern, double Value)
{
    char text[64];
    // snprintf cuts longer output at 63 characters and always ends it.
    std::snprintf(text, sizeof text, Pattern, Value);
    return text;
}
