// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/CalibrationReport.h"

#include "base/QuoteName.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace {

std::string Format(const char *Pattern, double Value)
{
    // snprintf truncates anything longer than 127 characters.
    char text[128];
    std::snprintf(text, sizeof text, Pattern, Value);
    return text;
}

int Tenths(double Db)
{
    // Rounds to the nearest tenth of a dB, so -7.349 becomes -73; as a key, it lets levels that
    // differ only by rounding error share one row.
    return static_cast<int>(std::lround(Db * 10.0));
}

// A time as minutes, seconds and tenths: 2:55.0.
std::string Clock(double Seconds)
{
    // Negative times become 0. Rounding to tenths before splitting makes carries come out right:
    // 59.96 s is 600 tenths and prints 1:00.0, not 0:60.0. Minutes do not wrap into hours, so 4000
    // s prints 66:40.0.
    const auto tenths = int64_t(std::llround(std::max(0.0, Seconds) * 10.0));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    return text;
}

// Where the passage the two share lies in each.
std::string OverlapText(const TCalibResult &Result)
{
    const TOverlap &o = Result.Overlap;
    const auto reference = [&](double InputSeconds) {
        // Carries an input time along the overlap's line: with offset 2.5, scale 1.0001 and input
        // 100 s, the reference time is 102.51 s.
        return o.Line.OffsetSeconds + o.Line.Scale * InputSeconds;
    };
    return "overlap " + Clock(o.InputFirstSeconds) + "\u2013" + Clock(o.InputLastSeconds)
            + " of the capture (" + Clock(reference(o.InputFirstSeconds)) + "\u2013"
            + Clock(reference(o.InputLastSeconds)) + " of the reference)";
}

// How the reference's channels differ from the capture's; empty when alike.
std::string ChannelText(const TChannelMap &Map)
{
    // A mono reference is reported alone; the swap and inversion flags are not shown then.
    if (Map.Mono)
        return "mono reference, compared with the capture's mid (left + right)";
    std::string text;
    if (Map.Swapped)
        text = "reference channels swapped";
    // Inverting both channels reads as one phrase; after a swap, parts are joined by commas, as in
    // "reference channels swapped, reference left channel inverted".
    if (Map.LeftInverted && Map.RightInverted)
        text += std::string(text.empty() ? "" : ", ") + "reference inverted (both channels)";
    else if (Map.LeftInverted || Map.RightInverted)
        text += std::string(text.empty() ? "" : ", ") + "reference "
                + (Map.LeftInverted ? "left" : "right") + " channel inverted";
    return text;
}

// Level against error for both modes, one row per level tried in either.
std::string TableText(const TCalibResult &Result)
{
    // Keying by tenths sorts the rows by rising level and merges both modes' points at one level
    // into a single row.
    std::map<int, std::pair<double, double>> rows; // tenths -> (cx20, cx15), NaN: not tried
    for (const TCalibPoint &p : Result.Table) {
        // A row is created only when absent; a later point of the same mode and level overwrites
        // the earlier error.
        auto [it, fresh] = rows.try_emplace(Tenths(p.LevelDb), NAN, NAN);
        (p.Mode == TCXMode::CX15 ? it->second.second : it->second.first) = p.ErrorDb;
    }
    std::string text = "  level dB   cx20 error dB   cx15 error dB\n";
    for (const auto &[tenths, errors] : rows) {
        // The dash cell is 15 characters wide, like %15.2f, so the columns line up.
        const auto cell = [](double e) {
            return std::isnan(e) ? std::string("              -") : Format("%15.2f", e);
        };
        // The arrow goes on the row of the best level and names the best mode, even though that
        // row holds both modes.
        const bool best = tenths == Tenths(Result.LevelDb);
        text += Format("%10.1f", tenths / 10.0) + " " + cell(errors.first) + " "
                + cell(errors.second)
                + (best ? std::string("   <- ") + CalibModeName(Result.Mode) : std::string())
                + "\n";
    }
    return text;
}

// Each mode's best, the excerpts' own levels and the alignment found.
std::string DetailText(const TCalibResult &Result)
{
    std::string text;
    for (const TCalibModeBest &b : Result.Best)
        text += std::string("best ") + CalibModeName(b.Mode) + ": --level "
                + Format("%.1f", b.LevelDb) + ", error " + Format("%.2f dB", b.ErrorDb) + "\n";
    std::vector<double> levels;
    for (const TCalibExcerpt &e : Result.Excerpts)
        if (e.HasLevel)
            levels.push_back(e.LevelDb);
    // The count includes excerpts without a level, while the range covers only those with one; the
    // difference is reported.
    text += "excerpts: " + std::to_string(Result.Excerpts.size());
    if (!levels.empty()) {
        const auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
        text += std::string(", their own ") + CalibModeName(Result.Mode) + " levels "
                + Format("%.1f", *lo) + " .. " + Format("%.1f dB", *hi);
        if (levels.size() < Result.Excerpts.size())
            text += " (" + std::to_string(Result.Excerpts.size() - levels.size())
                    + " without a minimum)";
    }
    text += "\n";
    // A scale of 1.0002 gives 0.0200 % slow, and one below 1 gives fast; a non-negative offset
    // reads as later.
    const double driftPercent = (Result.Alignment.Scale - 1.0) * 100.0;
    text += "aligned: the programme comes "
            + Format("%.3f s ", std::fabs(Result.Alignment.OffsetSeconds))
            + (Result.Alignment.OffsetSeconds >= 0.0 ? "later" : "earlier")
            + " in the reference, which runs " + Format("%.4f %% ", std::fabs(driftPercent))
            + (driftPercent >= 0.0 ? "slow" : "fast") + "\n";
    text += OverlapText(Result) + "\n";
    const std::string channels = ChannelText(Result.Channels);
    if (!channels.empty())
        text += "channels: " + channels + "\n";
    return text;
}

// Why a best level is not given, one reason a line.
std::string DoubtText(const TCalibResult &Result)
{
    std::string text;
    // Best holds CX 20 at 0 and CX 15 at 1, so mine is the chosen mode's best and other the
    // remaining mode's.
    const TCalibModeBest &mine = Result.Best[Result.Mode == TCXMode::CX15 ? 1 : 0];
    const TCalibModeBest &other = Result.Best[Result.Mode == TCXMode::CX15 ? 0 : 1];
    // Each doubt that is set adds its own line, so several can appear; with none set the text is
    // empty.
    if (Result.Doubts.ModesClose)
        text += std::string("  the two modes match nearly alike (") + CalibModeName(mine.Mode)
                + " at " + Format("%.1f dB: ", mine.LevelDb)
                + Format("error %.2f dB; ", mine.ErrorDb) + CalibModeName(other.Mode) + " at "
                + Format("%.1f dB: ", other.LevelDb) + Format("error %.2f dB)\n", other.ErrorDb);
    if (Result.Doubts.Wide)
        text += "  the level is sure only to " + std::string(Result.Open ? "at least " : "")
                + Format("± %.1f dB", ShownUncertaintyDb(Result.UncertaintyDb)) + " ("
                + Format("%.1f", Result.LowDb) + " .. "
                + Format("%.1f dB match alike", Result.HighDb) + "), more than the "
                + Format("± %.1f dB", Result.UsefulDb)
                + " an answer may have: a longer passage in common, or one with more quiet "
                  "passages, may settle it\n";
    if (Result.Doubts.AtEdge)
        text += "  the best match lies at the edge of the range (" + Format("%.1f", Result.LevelDb)
                + " dB): the capture's level is outside -20..0 dB, or it holds no CX\n";
    if (Result.Doubts.Flat)
        text += "  the match hardly depends on the level: the programme has no passages near the "
                "expander's knee\n";
    return text;
}

// Why no level is given, after the program's name.
std::string RefusalText(const TCalibResult &Result, const std::string &Ref, const std::string &In)
{
    const std::string best
            = std::string(CalibModeName(Result.Mode)) + " at " + Format("%.1f dB", Result.LevelDb);
    // Matched gives no refusal; every other named status returns its own text.
    switch (Result.Status) {
    case TCalibStatus::Matched:
        return {};
    case TCalibStatus::Uncertain:
        return "no level found for " + In + ": the best match (" + best + ", error "
                + Format("%.2f dB", Result.ErrorDb) + ") is not sure:\n" + DoubtText(Result);
    case TCalibStatus::NotSameProgramme:
        // An empty table here means no common passage was found, so there is no error to quote.
        if (Result.Table.empty())
            return Ref + " and " + In
                    + " do not hold the same programme: no passage of the one was found in the "
                      "other; no level found\n";
        return Ref + " and " + In + " do not hold the same programme: the best match (" + best
                + ") is still " + Format("%.1f dB", Result.ErrorDb) + " off; no level found\n";
    case TCalibStatus::NotEncoded:
        // An empty table here means the undecoded match was close enough that no decode was tried.
        if (Result.Table.empty())
            return In + " matches " + Ref + " without decoding ("
                    + Format("error %.2f dB", Result.UndecodedErrorDb)
                    + "): it holds no CX encoding of it; no level found\n";
        return In + " matches " + Ref + " without decoding ("
                + Format("error %.2f dB", Result.UndecodedErrorDb)
                + ") better than decoded at any level, by "
                + Format("%.1f dB or more", Result.NotEncodedMarginDb) + " (best decode "
                + Format("%.2f dB", Result.ErrorDb)
                + "): it holds no CX encoding of it; no level found\n";
    case TCalibStatus::OtherDynamics:
        return "no level found for " + In
                + ": the reference's dynamics differ from the capture's: compressed or limited "
                  "master? (best match "
                + best + Format(", error %.2f dB; ", Result.ErrorDb)
                + Format("a compressor's gain in the reference explains %.0f %% of it",
                         100.0 * Result.DynamicShare)
                + ", and with that gain the best level is "
                + Format("%.1f dB", Result.DynamicLevelDb)
                + "); calibrate against a reference of the programme that was not compressed or "
                  "limited\n";
    case TCalibStatus::InputSilent:
        return In + " holds no sound; no level found\n";
    case TCalibStatus::ReferenceSilent:
        return Ref + " holds no sound; no level found\n";
    case TCalibStatus::NoRate:
        return Ref + " or " + In + " has a sample rate of 0\n";
    case TCalibStatus::TooShort:
        // The shared length is given only when the overlap has a positive length: from 10 s to 25
        // s, it prints 15.0 s; otherwise a shorter message.
        if (Result.Overlap.InputLastSeconds > Result.Overlap.InputFirstSeconds)
            return Ref + " and " + In + " share only "
                    + Format("%.1f s",
                             Result.Overlap.InputLastSeconds - Result.Overlap.InputFirstSeconds)
                    + " of programme (" + OverlapText(Result) + "); calibrating needs at least "
                    + Format("%.0f s", Result.MinOverlapSeconds)
                    + " in common: five excerpts of 4 s, whose levels must agree; no level found\n";
        return Ref + " and " + In + " overlap too little to calibrate\n";
    case TCalibStatus::ReadFailed:
        return "cannot read " + Ref + " or " + In + "\n";
    }
    // Reached only for a value outside the enum's named cases.
    return "no level found\n";
}

} // namespace

const char *CalibModeName(TCXMode Mode)
{
    // Any mode other than CX 15 is named cx20.
    return Mode == TCXMode::CX15 ? "cx15" : "cx20";
}

double ShownUncertaintyDb(double UncertaintyDb)
{
    // Rounds up to the next tenth, with a floor of 0.1: 0.23 gives 0.3 and 0 gives 0.1. The 1e-9
    // keeps 0.1 × 3 (0.30000000000000004), whose product with 10 is just over 3, at 0.3 instead of
    // 0.4.
    return std::max(0.1, std::ceil(UncertaintyDb * 10.0 - 1e-9) / 10.0);
}

TCalibrationReport CalibrationReport(const TCalibResult &Result, const std::string &ReferenceName,
                                     const std::string &InputName, const std::string &PlotName)
{
    TCalibrationReport report;
    // The table and details appear only when a table was made; a status such as NoRate or
    // ReadFailed prints only its refusal.
    if (!Result.Table.empty())
        report.Lines = TableText(Result) + DetailText(Result);
    if (!PlotName.empty())
        report.Lines += "plot: " + QuoteName(PlotName) + "\n";
    // Matched is the only status with exit status 0 and no refusal; every other status gets exit
    // status 1 and a refusal with both names quoted.
    if (Result.Status == TCalibStatus::Matched) {
        report.Lines += std::string("calibrated: --mode ") + CalibModeName(Result.Mode)
                + " --level " + Format("%.1f", Result.LevelDb)
                + Format(" ± %.1f dB\n", ShownUncertaintyDb(Result.UncertaintyDb))
                + Format("residual %.2f dB\n", Result.ErrorDb);
        report.ExitStatus = 0;
        return report;
    }
    report.Refusal = RefusalText(Result, QuoteName(ReferenceName), QuoteName(InputName));
    report.ExitStatus = 1;
    return report;
}
