// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calib/Alignment.h"

#include <vector>

// A time in the input and where the reference holds it, in seconds, found by
// one correlation of strength Weight; Group names where it came from (a
// block, a segment).
struct TTimePair
{
    double InputSeconds = 0.0;
    double ReferenceSeconds = 0.0;
    double Weight = 0.0;
    int Group = 0;
};

// The line that most pairs agree with (within Tolerance; through each two of
// them, or through one at the scale of Line, at most MaxDrift from 1), then
// least squares through those (its own scale only from pairs about a second
// or more apart). Returns how many agree; Agrees marks them; Line is set when
// any agree.
int LineConsensus(const std::vector<TTimePair> &Pairs, double Tolerance, double MaxDrift,
                  TAlignment &Line, std::vector<bool> &Agrees);
