#pragma once

#include <cmath>

// The expander's reference level: the input level, in dB below full scale,
// at which the expander leaves the signal unchanged. Every front and the
// calibration take it on this range and grid; the window's slider holds it in
// tenths.
namespace ReferenceLevel {

inline constexpr double MinDb = -20.0;
inline constexpr double MaxDb = 0.0;
inline constexpr double StepDb = 0.1;
inline constexpr double DefaultDb = -10.0;
// The range and default in whole steps, for controls that count steps.
inline constexpr int MinTenths = -200;
inline constexpr int MaxTenths = 0;
inline constexpr int DefaultTenths = -100;

inline constexpr bool InRange(double Db)
{
    return Db >= MinDb && Db <= MaxDb;
}

// Db on the grid: whole tenths of a dB, ties to even.
inline double OnGrid(double Db)
{
    return std::nearbyint(Db * 10.0) / 10.0;
}

} // namespace ReferenceLevel
