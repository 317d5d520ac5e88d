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

// --mode and --level, as every tool of ours takes them.
inline void AddModeAndLevelOptions(CLI::App &App, std::string &Mode, double &LevelDb)
{
    App.add_option("--mode", Mode, "CX 20 (vinyl discs) or CX 15 (LaserDisc)")
            ->check(CLI::IsMember({"cx20", "cx15"}))
            ->capture_default_str();
    App.add_option("--level", LevelDb, "Reference level in dB, -20.0 to 0.0, in 0.1 dB steps")
            ->check(LevelDbValidator())
            ->default_str("-10.0");
}

// On the window slider's grid: whole tenths of a dB.
inline double OnLevelGrid(double Db)
{
    return std::nearbyint(Db * 10.0) / 10.0;
}
