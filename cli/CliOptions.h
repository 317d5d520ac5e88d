#pragma once

#include <CLI/CLI.hpp>

#include <cmath>
#include <string>

// Option rules the command-line tools share, so they take the same values.

// --level: a finite number of dB from -20.0 to 0.0, the window slider's range.
inline CLI::Validator LevelDbValidator()
{
    return CLI::Validator(
            [](std::string &Text) -> std::string {
                double value = 0.0;
                if (!CLI::detail::lexical_cast(Text, value) || !std::isfinite(value)
                    || value < -20.0 || value > 0.0)
                    return "must be a number from -20.0 to 0.0";
                return {};
            },
            "[-20.0 - 0.0]");
}

// On the window slider's grid: whole tenths of a dB.
inline double OnLevelGrid(double Db)
{
    return std::nearbyint(Db * 10.0) / 10.0;
}
