// SPDX-License-Identifier: GPL-3.0-or-later
#include "cx/cxglr.h"

#include <cmath>

void TCXGainLevelDetector::Init()
{
    C1 = 1.0e-7;
    R1Attack = 9000.0;
    R1Release = 91000.0;
    C2 = 1.0e-5;
    R2Up = 3000.0;
    R2Band = 200000.0;
    R2Down = 20000.0;
    Rect = 0.0;
    V1 = 0.0;
    V2 = 0.0;
    KAttack = 0.0;
    KRelease = 0.0;
    KUp = 0.0;
    KBand = 0.0;
    KDown = 0.0;
    RectGain = 7.0;
    Floor = 0.5;
    // GainLaw also sets LawGain, so the action is readable before any step: with Floor 0.5 the
    // gain is 5/0.5 = 10 and GetAction gives -20 dB.
    Gain = GainLaw(Floor);
}

void TCXGainLevelDetector::Configure(uint32_t SampleRate, TCXMode Mode)
{
    const double T = 1.0 / static_cast<double>(SampleRate);
    // Each coefficient is a one-pole smoothing factor. At 44100 Hz, T is about 22.7 µs and
    // C1*R1Attack is 0.9 ms, so KAttack is about 0.0246.
    KAttack = T / (T + C1 * R1Attack);
    KRelease = T / (T + C1 * R1Release);
    KUp = T / (T + C2 * R2Up);
    KBand = T / (T + C2 * R2Band);
    KDown = T / (T + C2 * R2Down);
    SetMode(Mode);
    // Reset comes after SetMode, so Rect, V1 and V2 start at the new mode's floor.
    Reset();
}

void TCXGainLevelDetector::SetMode(TCXMode Mode)
{
    if (Mode == TCXMode::CX20)
        Floor = 0.5;
    else if (Mode == TCXMode::CX15)
        Floor = 1.0;
}

void TCXGainLevelDetector::Reset()
{
    Rect = Floor;
    V1 = Floor;
    V2 = Floor;
}

double TCXGainLevelDetector::GetAction() const
{
    // The zero-level gain of 1000 reads as -60 dB.
    return -20.0 * std::log10(LawGain);
}
