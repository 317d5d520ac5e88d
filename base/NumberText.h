// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Value formatted by a printf Pattern that takes one double ("%.1f dB"): the
// one way numbers get into the tools' texts.
std::string NumberText(const char *Pattern, double Value);
