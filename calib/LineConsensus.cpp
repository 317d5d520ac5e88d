// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/LineConsensus.h"

#include <cmath>

// Tries candidate lines, scores each by how many pairs it fits and then by their total Weight, and
// refits by least squares through the winner's pairs. Line's incoming Scale is used for the
// single-pair candidates. With empty Pairs it returns 0, Agrees is left empty and Line is
// untouched.
int LineConsensus(const std::vector<TTimePair> &Pairs, double Tolerance, double MaxDrift,
                  TAlignment &Line, std::vector<bool> &Agrees)
{
    const auto agrees = [&](const TTimePair &p, const TAlignment &l) {
        return std::fabs(p.ReferenceSeconds - (l.OffsetSeconds + l.Scale * p.InputSeconds))
                <= Tolerance;
    };
    int bestCount = 0;
    double bestWeight = 0.0;
    TAlignment best = Line;
    const auto consider = [&](const TAlignment &l) {
        int count = 0;
        double weight = 0.0;
        for (const TTimePair &p : Pairs)
            if (agrees(p, l)) {
                ++count;
                weight += p.Weight;
            }
        // A tie in count goes to the larger weight sum; on a full tie the first candidate tried
        // stays.
        if (count > bestCount || (count == bestCount && weight > bestWeight)) {
            bestCount = count;
            bestWeight = weight;
            best = l;
        }
    };
    for (size_t i = 0; i < Pairs.size(); ++i) {
        consider({Pairs[i].ReferenceSeconds - Line.Scale * Pairs[i].InputSeconds, Line.Scale});
        for (size_t j = i + 1; j < Pairs.size(); ++j) {
            const double span = Pairs[j].InputSeconds - Pairs[i].InputSeconds;
            // Pairs under 1 ms apart in the input would give a wildly unstable scale, so they are
            // skipped.
            if (std::fabs(span) < 1e-3)
                continue;
            const double scale = (Pairs[j].ReferenceSeconds - Pairs[i].ReferenceSeconds) / span;
            // For example, pairs (10 s, 10.5 s) and (110 s, 110.6 s) have a span of 100 s and a
            // scale of 1.001, tried only if MaxDrift is at least 0.001.
            if (std::fabs(scale - 1.0) <= MaxDrift)
                consider({Pairs[i].ReferenceSeconds - scale * Pairs[i].InputSeconds, scale});
        }
    }
    Agrees.assign(Pairs.size(), false);
    if (bestCount == 0)
        return 0;
    double n = 0, st = 0, sr = 0, stt = 0, str = 0;
    for (size_t i = 0; i < Pairs.size(); ++i) {
        if (!agrees(Pairs[i], best))
            continue;
        Agrees[i] = true;
        const TTimePair &p = Pairs[i];
        n += 1;
        st += p.InputSeconds;
        sr += p.ReferenceSeconds;
        stt += p.InputSeconds * p.InputSeconds;
        str += p.InputSeconds * p.ReferenceSeconds;
    }
    // A scale of its own only from pairs at least about a second apart.
    const double det = n * stt - st * st;
    // det is n squared times the variance of the input times, so the test asks for a spread of
    // more than 1 s. Two pairs 3 s apart give det 9 > 4 and get their own scale; pairs 1.5 s apart
    // give 2.25 and keep the candidate's.
    if (n >= 2 && det > n * n) {
        const double scale = (n * str - st * sr) / det;
        if (std::fabs(scale - 1.0) <= MaxDrift)
            best.Scale = scale;
    }
    // The offset puts the line through the agreeing pairs' mean, at whichever scale survived.
    best.OffsetSeconds = (sr - best.Scale * st) / n;
    Line = best;
    return bestCount;
}
