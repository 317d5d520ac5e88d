// SPDX-License-Identifier: GPL-3.0-or-later
#include "cx/leadlagfilt.h"

#include <cmath>
#include <numbers>

const std::array<TLeadLagRow, 6> LeadLagCoeffs = {{
        // CX 20, corner 100 Hz
        {0.99292648, 1.0, -0.99292648, -0.98585296, 0.0, 0.0}, // 44100 Hz
        {0.99349748, 1.0, -0.99349748, -0.98699496, 0.0, 0.0}, // 48000 Hz
        {0.99673817, 1.0, -0.99673817, -0.99347634, 0.0, 0.0}, // 96000 Hz
        // CX 15, corner 500 Hz
        {0.96559206, 1.0, -0.96559206, -0.93118412, 0.0, 0.0}, // 44100 Hz
        {0.96830110, 1.0, -0.96830110, -0.93660221, 0.0, 0.0}, // 48000 Hz
        {0.98389954, 1.0, -0.98389954, -0.96779909, 0.0, 0.0}, // 96000 Hz
}};

int LeadLagRowIndex(TCXMode Mode, uint32_t SampleRate)
{
    if (Mode != TCXMode::CX20 && Mode != TCXMode::CX15)
        return -1;
    int rateIndex;
    switch (SampleRate) {
    case 44100:
        rateIndex = 0;
        break;
    case 48000:
        rateIndex = 1;
        break;
    case 96000:
        rateIndex = 2;
        break;
    default:
        return -1;
    }
    // CX 20 takes rows 0 to 2 and CX 15 takes rows 3 to 5; for example, CX 15 at 48000 Hz is 3 + 1
    // = 4.
    return (Mode == TCXMode::CX20 ? 0 : 3) + rateIndex;
}

double LeadLagCornerHz(TCXMode Mode)
{
    if (Mode == TCXMode::CX20)
        return 100.0;
    if (Mode == TCXMode::CX15)
        return 500.0;
    return 0.0;
}

double LeadLagTimeConstantS(TCXMode Mode)
{
    const double corner = LeadLagCornerHz(Mode);
    // For CX 20 this is 1/(2*pi*100), about 1.59 ms.
    return corner > 0.0 ? 1.0 / (2.0 * std::numbers::pi * corner) : 0.0;
}

TLeadLagRow LeadLagModelRow(TCXMode Mode, uint32_t SampleRate)
{
    const double corner = LeadLagCornerHz(Mode);
    // The identity row has B0 1, B1 0 and A1 0, so Step returns its input unchanged.
    if (corner <= 0.0 || SampleRate == 0)
        return {1.0, 1.0, 0.0, 0.0, 0.0, 0.0};
    // Prewarping puts the model's -3 dB point exactly at the corner at every rate.
    const double t = std::tan(std::numbers::pi * corner / static_cast<double>(SampleRate));
    const double b0 = 1.0 / (1.0 + t);
    return {b0, 1.0, -b0, -(1.0 - t) / (1.0 + t), 0.0, 0.0};
}

std::optional<TLeadLagRow> LeadLagRowFor(TCXMode Mode, uint32_t SampleRate)
{
    const int index = LeadLagRowIndex(Mode, SampleRate);
    // Tabled rates return their rounded literals first, so the model is used only for rates the
    // table lacks.
    if (index >= 0)
        return LeadLagCoeffs[index];
    // Here a rate outside 8000..384000 gets nothing; a caller that loads only on a value keeps the
    // filter's current row.
    if ((Mode != TCXMode::CX20 && Mode != TCXMode::CX15) || SampleRate < LeadLagMinRateHz
        || SampleRate > LeadLagMaxRateHz)
        return std::nullopt;
    return LeadLagModelRow(Mode, SampleRate);
}

void TLeadLagFilter::Init()
{
    // Besides the identity row, Init clears the delay state X1 and Y1.
    B0 = 1.0;
    A0 = 1.0;
    B1 = 0.0;
    A1 = 0.0;
    B2 = 0.0;
    A2 = 0.0;
    X0 = 0.0;
    X1 = 0.0;
    Y1 = 0.0;
}

void TLeadLagFilter::LoadCoefficients(const TLeadLagRow &Row)
{
    // X1 and Y1 are not touched, so a row loaded mid-stream continues from the old history.
    B0 = Row[0];
    A0 = Row[1];
    B1 = Row[2];
    A1 = Row[3];
    B2 = Row[4];
    A2 = Row[5];
}
