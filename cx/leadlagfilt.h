#pragma once

#include "cx/cxmode.h"

#include <array>
#include <cstdint>

// One coefficient row, in the order B0, A0, B1, A1, B2, A2.
using TLeadLagRow = std::array<double, 6>;

// First-order high-pass rows (bilinear transform, corner 100 Hz for CX 20 and
// 500 Hz for CX 15), rounded to eight decimals. Order: CX 20 at 44100, 48000
// and 96000 Hz, then CX 15 at the same three rates.
extern const std::array<TLeadLagRow, 6> LeadLagCoeffs;

// Index into LeadLagCoeffs for Mode (CX 20 or CX 15) and SampleRate in Hz,
// or -1 when the table has no row for them.
int LeadLagRowIndex(TCXMode Mode, uint32_t SampleRate);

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
