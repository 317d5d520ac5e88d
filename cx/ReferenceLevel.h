// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>

// The expander's reference level: the input level, in dB below full scale,
// at which the expander leaves the signal unchanged. Every front, the
// processors and the calibration take it on this range and grid, and start
// from its default; the window's slider counts it in tenths (grid steps).
namespace ReferenceLevel {

inline constexpr double MinDb = -20.0;
inline constexpr double MaxDb = 0.0;
inline constexpr double DefaultDb = -10.0;
// The grid: whole tenths of a dB.
inline constexpr int StepsPerDb = 10;
inline constexpr double StepDb = 1.0 / StepsPerDb;

// The range and default in grid steps, for controls that count steps (exact:
// each is a whole number of tenths).
inline constexpr int MinTenths = static_cast<int>(MinDb * StepsPerDb);
inline constexpr int MaxTenths = static_cast<int>(MaxDb * StepsPerDb);
inline constexpr int DefaultTenths = static_cast<int>(DefaultDb * StepsPerDb);
static_assert(MinTenths == MinDb * StepsPerDb && DefaultTenths == DefaultDb * StepsPerDb);

// A count of grid steps in dB.
inline constexpr double TenthsToDb(int Tenths)
{
    return Tenths / double(StepsPerDb);
}

inline constexpr bool InRange(double Db)
{
    return Db >= MinDb && Db <= MaxDb;
}

// Db on the grid: whole tenths of a dB, ties to even.
inline double OnGrid(double Db)
{
    return std::nearbyint(Db * StepsPerDb) / StepsPerDb;
}

} // namespace ReferenceLevel
