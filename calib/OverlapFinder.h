// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calib/Alignment.h"
#include "calib/CalibSource.h"

#include <array>
#include <cstddef>
#include <vector>

// Finds the longest passage the input and the reference share, wherever it
// lies in either (a disc side against one track of a compilation, a capture
// that starts late), and roughly where the reference holds it.
//
// Both recordings become spectral fingerprints: resampled to 8 kHz, 64 ms
// frames every 32 ms (so that stationary noise stays alike within a
// frame's misplacement), the power of both channels together (so an inverted or
// swapped channel, or a mono reference, reads alike) in 16 bands from 100 Hz
// to 3.6 kHz, in dB, each frame's mean over the bands taken away (the
// expander's gain) and each band's mean over the frames (a chain's frequency
// response). Segments of 10 s of the shorter recording (12 spread evenly
// over it; where they find no line, up to 48, every 5 s at most) are
// correlated with the whole of the longer (or within +-MaxOffsetSeconds of
// the same time); the line most segment peaks agree with gives offset and
// clock to a few tens of milliseconds. The passage is then walked
// along that line in 4 s windows: it is the longest run of windows that
// correlate, quiet windows neither ending nor starting one.
//
// Memory: the fingerprints, 64 bytes per 32 ms of each recording (7 MB an
// hour), and the longer one's in the frequency domain (16 MB an hour). Reads:
// each recording once, in order.
class TOverlapFinder
{
public:
    enum class TResult {
        Found,
        NoMatch, // no passage of the one found in the other
        InputSilent,
        ReferenceSilent,
        ReadFailed,
    };

    TOverlapFinder(const TCalibSource &Reference, const TCalibSource &Input);

    // MaxOffsetSeconds: how far the reference may hold a time of the input
    // from the same time in its own (infinite: anywhere). MaxDrift: the
    // largest clock difference, a fraction.
    TResult Find(double MaxOffsetSeconds, double MaxDrift, TOverlap &Found);

    // Segments that held sound in both, and those on the line found.
    int SoundSegments() const { return Sounding; }
    int AgreeingSegments() const { return Agreeing; }

    static constexpr size_t Bands = 16;
    using TFrame = std::array<float, Bands>;

private:
    const TCalibSource &Reference;
    const TCalibSource &Input;
    int Sounding = 0;
    int Agreeing = 0;
};
