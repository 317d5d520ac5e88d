// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calib/Fft.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The reference chain's frequency response against the input's, and its
// inverse applied to the reference, so that a shelf or a tilt inside one of
// the matcher's bands cannot make that band's gain follow the programme's
// spectrum from window to window.
//
// Model: each 4096-frame stretch t of the reference holds the input's
// spectrum times a gain K(t) that is the same at every frequency (the
// expander's action, a level difference) and a power response H(f) that is
// the same in every stretch (the chain's). H and K are fitted in dB by
// alternating least squares in 1/12-octave bins from 63 Hz to 0.45 times the
// rate, over the bins of loud stretches that stand within 50 dB of the
// stretch's strongest in both, then smoothed over 1/6 octave. Only H's shape
// matters: its mean is 0 dB.
class TChainResponse
{
public:
    explicit TChainResponse(uint32_t SampleRate);

    // One aligned pair of stretches of equal length, stereo, at SampleRate.
    void Add(const double *ReferenceLeft, const double *ReferenceRight, const double *InputLeft,
             const double *InputRight, size_t Frames);

    // Fits H from what was added. False, and a flat response, when too few
    // stretches were loud.
    bool Fit();

    // The smoothed response at Hz in dB (held beyond the bins' ends).
    double ResponseDb(double Hz) const;

    // Filters a stereo stretch by the inverse of the response, with zero
    // phase. The ends, within a few milliseconds, are not meaningful.
    void Flatten(std::vector<double> &Left, std::vector<double> &Right) const;

    // Frames per stretch.
    static constexpr size_t FrameSize = 4096;

private:
    uint32_t SampleRate;
    std::vector<double> CentreHz; // of each bin
    std::vector<std::vector<double>> ReferenceDb, InputDb; // [stretch][bin]
    std::vector<double> ResponseOfBin; // dB, after Fit
    bool Flat = true;
    mutable std::unique_ptr<TFft> Transform; // Flatten's, kept for the next stretch
};
