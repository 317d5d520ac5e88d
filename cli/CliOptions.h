#pragma once

#include "cx/leadlagfilt.h"
#include "open/InputAcceptance.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <string>
#include <vector>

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

// How the tools are told to read their inputs, as given on the command line.
struct TInputOptions
{
    std::string Raw; // --raw ENCODING
    uint32_t RateHz = 0; // --rate
    std::vector<std::string> Pair; // --pair LEFT RIGHT

    CLI::Option *RawOption = nullptr;
    CLI::Option *PairOption = nullptr;

    // The acceptance's choice; Left receives LEFT of a pair.
    TInputChoice Choice() const
    {
        TInputChoice choice;
        if (!Raw.empty()) {
            choice.Raw = ParseRawEncoding(Raw);
            choice.RawRateHz = RateHz;
        }
        if (Pair.size() == 2)
            choice.PairRight = Pair[1];
        return choice;
    }
};

// --raw, --rate and --pair, as every tool of ours takes them: anything
// cxdecode decodes, every ability takes.
inline void AddInputOptions(CLI::App &App, TInputOptions &Options)
{
    Options.RawOption = App.add_option("--raw", Options.Raw,
                                       "Inputs are headerless stereo: s16le, s24le, s32le or f32le")
                                ->check(CLI::IsMember({"s16le", "s24le", "s32le", "f32le"}));
    auto *rate = App.add_option("--rate", Options.RateHz, "Sample rate of --raw inputs in Hz")
                         ->check(CLI::Range(LeadLagMinRateHz, LeadLagMaxRateHz));
    Options.RawOption->needs(rate);
    rate->needs(Options.RawOption);
    Options.PairOption = App.add_option("--pair", Options.Pair,
                                        "Two mono files (same rate, format and length) as the "
                                        "left and right channel of one input")
                                 ->type_name("LEFT RIGHT")
                                 ->expected(2)
                                 ->excludes(Options.RawOption);
}

// Checks after parsing: a pair takes files, not standard input.
inline void CheckInputOptions(const TInputOptions &Options)
{
    if (!Options.Pair.empty() && (Options.Pair[0] == "-" || Options.Pair[1] == "-"))
        throw CLI::ValidationError("--pair", "takes files, not standard input");
}
