// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/cxmode.h"

#include <cmath>
#include <cstdint>

// Control side of the CX expander, shared by both channels.
//
// Model: the larger of the two rectified (x7) filtered samples, floored at
// Floor, charges an RC stage V1 (0.9 ms attack, 9.1 ms release). A second RC
// stage V2 follows V1 with 30 ms when V1 is more than 0.6 above it, 200 ms when
// more than 0.6 below, and 2 s inside that band. The gain law is 5/V2: the
// expander is neutral at V2 = 5, and the decoded output is the input divided
// by the gain. Time constants are C*R; coefficients are T/(T + C*R).
//
// A plain value object: the owner embeds it, calls Init once, Configure per job.
class TCXGainLevelDetector
{
public:
    double C1 = 0.0;
    double R1Attack = 0.0;
    double R1Release = 0.0;
    double C2 = 0.0;
    double R2Up = 0.0;
    double R2Band = 0.0;
    double R2Down = 0.0;
    double Rect = 0.0;
    double V1 = 0.0;
    double V2 = 0.0;
    double KAttack = 0.0;
    double KRelease = 0.0;
    double KUp = 0.0;
    double KBand = 0.0;
    double KDown = 0.0;
    double Floor = 0.0;
    double RectGain = 0.0;
    double Gain = 0.0;

    // Component constants, Floor 0.5, and the gain law on Floor: Gain 10, action -20 dB.
    void Init();

    // Coefficients for SampleRate (must be positive), floor for Mode, then Reset.
    void Configure(uint32_t SampleRate, TCXMode Mode);

    // CX 20: floor 0.5; CX 15: floor 1.0; other modes keep the floor.
    void SetMode(TCXMode Mode);

    // Rect, V1 and V2 to Floor; Gain and the action are kept.
    void Reset();

    // One sample frame of the two filtered signals; returns the new Gain.
    double Step(double Left, double Right)
    {
        Gain = GainLaw(StepLevel(Left, Right));
        return Gain;
    }

    // The rectifier and both smoothing stages of one frame, without the gain
    // law; returns V2. Lets a caller evaluate the gain law for a whole block
    // at once. Written with selects rather than branches: the comparisons
    // follow the signal and would defeat branch prediction.
    double StepLevel(double Left, double Right)
    {
        return StepRectified(std::fabs(RectGain * Left), std::fabs(RectGain * Right));
    }

    // StepLevel from the two rectified samples |RectGain * Left| and
    // |RectGain * Right|, for a caller that already has them.
    double StepRectified(double a, double b)
    {
        double rect = Floor;
        rect = a > rect ? a : rect;
        rect = b > rect ? b : rect;
        Rect = rect;

        const double v1 = V1 + (rect - V1) * (rect > V1 ? KAttack : KRelease);
        V1 = v1;

        const double v2 = V2;
        const double k = (v1 - 0.6 > v2) ? KUp : ((v1 + 0.6 < v2) ? KDown : KBand);
        V2 = v2 + (v1 - v2) * k;
        return V2;
    }

    // The gain for level X (1000 for X = 0, else 5/X); sets the action.
    double GainLaw(double X)
    {
        LawGain = (X == 0.0) ? 1000.0 : 5.0 / X;
        return LawGain;
    }

    // Expander action in dB, -20*log10(gain) of the last gain-law evaluation.
    // Derived here rather than in every step: it is only read once per block.
    double GetAction() const;

private:
    double LawGain = 0.0;
};
