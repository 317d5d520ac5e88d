// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/NumberText.h"
#include "cx/ReferenceLevel.h"
#include "cx/leadlagfilt.h"
#include "open/CommandLineInput.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <string>
#include <vector>

// Option rules the command-line tools share, so they take the same values.

// The reference level's range as the options show it, one decimal each.
inline std::string LevelRangeText(const char *Between)
{
    return NumberText("%.1f", ReferenceLevel::MinDb) + Between
            + NumberText("%.1f", ReferenceLevel::MaxDb);
}

// --level: a finite number of dB on the reference level's range.
inline CLI::Validator LevelDbValidator()
{
    return CLI::Validator(
            [](std::string &Text) -> std::string {
                double value = 0.0;
                if (!CLI::detail::lexical_cast(Text, value) || !std::isfinite(value)
                    || !ReferenceLevel::InRange(value))
                    return "must be a number from " + LevelRangeText(" to ");
                return {};
            },
            "[" + LevelRangeText(" - ") + "]");
}

// --mode and --level, as every tool of ours takes them; returns --mode.
inline CLI::Option *AddModeAndLevelOptions(CLI::App &App, std::string &Mode, double &LevelDb)
{
    CLI::Option *mode = App.add_option("--mode", Mode, "CX 20 (vinyl discs) or CX 15 (LaserDisc)")
                                ->check(CLI::IsMember({"cx20", "cx15"}))
                                ->capture_default_str();
    App.add_option("--level", LevelDb,
                   "Reference level in dB, " + LevelRangeText(" to ")
                           + NumberText(", in %.1f dB steps", ReferenceLevel::StepDb))
            ->check(LevelDbValidator())
            ->default_str(NumberText("%.1f", ReferenceLevel::DefaultDb));
    return mode;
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
