// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/cxmode.h"

#include <array>
#include <cstdint>
#include <optional>

// One coefficient row, in the order B0, A0, B1, A1, B2, A2.
using TLeadLagRow = std::array<double, 6>;

// First-order high-pass rows (bilinear transform, corner 100 Hz for CX 20 and
// 500 Hz for CX 15), rounded to eight decimals. Order: CX 20 at 44100, 48000
// and 96000 Hz, then CX 15 at the same three rates.
extern const std::array<TLeadLagRow, 6> LeadLagCoeffs;

// Index into LeadLagCoeffs for Mode (CX 20 or CX 15) and SampleRate in Hz,
// or -1 when the table has no row for them.
int LeadLagRowIndex(TCXMode Mode, uint32_t SampleRate);

// The rows come from one continuous-time high-pass per mode,
// H(s) = s*Tau / (1 + s*Tau) with Tau = 1 / (2*pi*corner), discretised by the
// bilinear transform prewarped at the corner: t = tan(pi*corner/rate),
// B0 = 1/(1 + t), B1 = -B0, A1 = -(1 - t)/(1 + t). The table holds that model
// rounded to eight decimals at its three rates; other rates get it unrounded.
constexpr uint32_t LeadLagMinRateHz = 8000;
constexpr uint32_t LeadLagMaxRateHz = 384000;

// Corner frequency of Mode's high-pass in Hz: 100 (CX 20), 500 (CX 15), 0 for other modes.
double LeadLagCornerHz(TCXMode Mode);

// Tau of Mode's high-pass in seconds (the time constant, 1/(2*pi*corner)); 0 for other modes.
double LeadLagTimeConstantS(TCXMode Mode);

// The model's row at SampleRate, in full double precision. Mode must be CX 20
// or CX 15 and SampleRate positive; the identity row otherwise.
TLeadLagRow LeadLagModelRow(TCXMode Mode, uint32_t SampleRate);

// The row a job loads: the tabled literals at 44100, 48000 and 96000 Hz (so
// those rates filter bit for bit as always), the model's row at any other
// rate in LeadLagMinRateHz..LeadLagMaxRateHz; nothing for other modes or rates.
std::optional<TLeadLagRow> LeadLagRowFor(TCXMode Mode, uint32_t SampleRate);

// First-order recursive section: y[n] = B0*x[n] + B1*x[n-1] - A1*y[n-1].
// A0, B2 and A2 are carried so a whole table row can be loaded, but the step
// does not apply them. A plain value object; the owner embeds it and calls Init.
class TLeadLagFilter
{
public:
    double B0 = 1.0;
    double A0 = 1.0;
    double B1 = 0.0;
    double A1 = 0.0;
    double B2 = 0.0;
    double A2 = 0.0;
    double X0 = 0.0;
    double X1 = 0.0;
    double Y1 = 0.0;

    // Identity coefficients and cleared state: the filter passes its input unchanged.
    void Init();

    // Copies a row into B0..A2; the delay state is kept.
    void LoadCoefficients(const TLeadLagRow &Row);

    double Step(double X)
    {
        X0 = X;
        // The two input products are summed first, then the feedback is subtracted.
        const double Y = (B0 * X0 + B1 * X1) - A1 * Y1;
        X1 = X0;
        Y1 = Y;
        return Y;
    }
};
