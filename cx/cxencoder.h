// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/ReferenceLevel.h"
#include "cx/cxglr.h"
#include "cx/cxmode.h"
#include "cx/leadlagfilt.h"

#include <cstddef>
#include <cstdint>

// The numerical inverse of TCXCalc at one mode, level and rate: for a clean
// stereo signal y it writes x such that TCXCalc, set up the same way and fed
// x from the start, gives back y. It models our decoder's inverse, not any
// historical CX encoder hardware; use it to make test material.
//
// The decoder divides frame n by a gain taken from a detector that already
// sees frame n, so x[n] = y[n] * 5 / V2(x[n]) is an implicit equation. V2
// moves only by KAttack*KUp (about 2e-5 at 44100 Hz) per unit of the
// rectified input, so the map is a strong contraction and a fixed-point
// iteration per frame reaches it to the last bits; the detector and filters
// are then advanced with the solved x exactly as the decoder advances them.
//
// The second stage switches its time constant when V1 crosses V2 +- 0.6, a
// jump in V2 of at most 0.6*KUp. A target that falls into such a jump has no
// exact inverse; that frame is then off by at most 0.6*KUp/V2 relative (under
// 1e-3, below 0.01 dB) and counted in UnreachedFrames(). Later frames are
// exact again, since the state follows the x that was written.
//
// Encoding lowers loud passages and raises quiet ones; at an onset the output
// overshoots full scale for the attack time. Outputs are doubles, unclipped.
class TCXEncoder
{
public:
    TCXEncoder();

    // Prepares a run from a cleared state, as TCXCalc::Setup does. Returns
    // false (and encodes nothing until the next good Setup) unless Mode is
    // CX20 or CX15 and SampleRate is positive.
    bool Setup(uint32_t SampleRate, TCXMode Mode);

    // Reference level in dB, as TCXCalc::SetLevel; applies from the next frame.
    void SetLevel(double Db);
    double Level() const { return LevelDb; }

    // Encodes frames 0 .. Count-1 and returns Count; 0 when refused (no good
    // Setup, an absent array). Any Count; In == Out is allowed. State carries
    // over between calls.
    size_t Process(const double *InLeft, const double *InRight, double *OutLeft, double *OutRight,
                   size_t Count);

    // Frames since Setup whose target had no exact inverse (see above).
    uint64_t UnreachedFrames() const { return Unreached; }

private:
    double SolveLevel(double Left, double Right);
    double TrialLevel(double Left, double Right, double V2) const;

    bool Ready = false;
    double LevelDb = ReferenceLevel::DefaultDb;
    double LevelFactor = 0.0;
    uint64_t Unreached = 0;
    TLeadLagFilter FilterLeft;
    TLeadLagFilter FilterRight;
    TCXGainLevelDetector Detector;
};
