#include "cli/Calibrate.h"

#include "base/QuoteName.h"
#include "decode/UserTexts.h"
#include "open/OutputFile.h"
#include "open/OutputRule.h"
#include "samples/SourceFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

namespace {

const char *ModeName(TCXMode Mode)
{
    return Mode == TCXMode::CX15 ? "cx15" : "cx20";
}

std::string Format(const char *Pattern, double Value)
{
    char text[64];
    std::snprintf(text, sizeof text, Pattern, Value);
    return text;
}

int Tenths(double Db)
{
    return static_cast<int>(std::lround(Db * 10.0));
}

// The uncertainty as printed: rounded up to the grid's 0.1 dB.
double ShownUncertainty(double Db)
{
    return std::max(0.1, std::ceil(Db * 10.0 - 1e-9) / 10.0);
}

// Level against error for both modes, one row per level tried in either.
std::string TableText(const TCalibResult &Result)
{
    std::map<int, std::pair<double, double>> rows; // tenths -> (cx20, cx15), NaN: not tried
    for (const TCalibPoint &p : Result.Table) {
        auto [it, fresh] = rows.try_emplace(Tenths(p.LevelDb), NAN, NAN);
        (p.Mode == TCXMode::CX15 ? it->second.second : it->second.first) = p.ErrorDb;
    }
    std::string text = "  level dB   cx20 error dB   cx15 error dB\n";
    for (const auto &[tenths, errors] : rows) {
        const auto cell = [](double e) {
            return std::isnan(e) ? std::string("              -") : Format("%15.2f", e);
        };
        const bool best = tenths == Tenths(Result.LevelDb);
        text += Format("%10.1f", tenths / 10.0) + " " + cell(errors.first) + " "
                + cell(errors.second)
                + (best ? std::string("   <- ") + ModeName(Result.Mode) : std::string()) + "\n";
    }
    return text;
}

// Each mode's best, the excerpts' own levels and the alignment found.
std::string DetailText(const TCalibResult &Result)
{
    std::string text;
    for (const TCalibModeBest &b : Result.Best)
        text += std::string("best ") + ModeName(b.Mode) + ": --level " + Format("%.1f", b.LevelDb)
                + ", error " + Format("%.2f dB", b.ErrorDb) + "\n";
    std::vector<double> levels;
    for (const TCalibExcerpt &e : Result.Excerpts)
        if (e.HasLevel)
            levels.push_back(e.LevelDb);
    text += "excerpts: " + std::to_string(Result.Excerpts.size());
    if (!levels.empty()) {
        const auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
        text += std::string(", their own ") + ModeName(Result.Mode) + " levels "
                + Format("%.1f", *lo) + " .. " + Format("%.1f dB", *hi);
        if (levels.size() < Result.Excerpts.size())
            text += " (" + std::to_string(Result.Excerpts.size() - levels.size())
                    + " without a minimum)";
    }
    text += "\n";
    const double driftPercent = (Result.Alignment.Scale - 1.0) * 100.0;
    text += "aligned: the programme comes "
            + Format("%.3f s ", std::fabs(Result.Alignment.OffsetSeconds))
            + (Result.Alignment.OffsetSeconds >= 0.0 ? "later" : "earlier")
            + " in the reference, which runs " + Format("%.4f %% ", std::fabs(driftPercent))
            + (driftPercent >= 0.0 ? "slow" : "fast") + "\n";
    return text;
}

// Why a best level is not given, one reason a line.
std::string DoubtText(const TCalibResult &Result)
{
    std::string text;
    const TCalibModeBest &mine = Result.Best[Result.Mode == TCXMode::CX15 ? 1 : 0];
    const TCalibModeBest &other = Result.Best[Result.Mode == TCXMode::CX15 ? 0 : 1];
    if (Result.Doubts.ModesClose)
        text += std::string("  the two modes match nearly alike (") + ModeName(mine.Mode) + " at "
                + Format("%.1f dB: ", mine.LevelDb) + Format("error %.2f dB; ", mine.ErrorDb)
                + ModeName(other.Mode) + " at " + Format("%.1f dB: ", other.LevelDb)
                + Format("error %.2f dB)\n", other.ErrorDb);
    if (Result.Doubts.ExcerptsDisagree)
        text += "  the excerpts disagree: the level is sure only to "
                + Format("± %.1f dB\n", ShownUncertainty(Result.UncertaintyDb));
    if (Result.Doubts.AtEdge)
        text += "  the best match lies at the edge of the range (" + Format("%.1f", Result.LevelDb)
                + " dB): the capture's level is outside -20..0 dB, or it holds no CX\n";
    if (Result.Doubts.Flat)
        text += "  the match hardly depends on the level: the programme has no passages near the "
                "expander's knee\n";
    return text;
}

TCalibSource SourceOf(TSourceFrames &Frames)
{
    TCalibSource source;
    source.Read = [&Frames](uint64_t Start, size_t Count, double *Left, double *Right) {
        return Frames.Read(Start, Count, Left, Right);
    };
    source.Frames = Frames.Frames();
    source.SampleRate = Frames.SampleRate();
    return source;
}

// One side of a calibration, opened as cxdecode opens an input; the whole
// user text in Error when it is refused.
std::unique_ptr<TOpenedInput> OpenSide(const std::string &Path, const TInputChoice &Choice,
                                       std::string &Error)
{
    std::unique_ptr<TOpenedInput> in = OpenInput(Path, Choice);
    if (!in->Source)
        Error = in->Error;
    else
        Error = RandomAccessRefusal(*in, Path);
    return in;
}

// Writes Text to the plot's file and gives it its name; false, reported, on failure.
bool WritePlot(const TOutputTarget &Target, const std::string &Text, bool Force)
{
    TOutputFile file;
    bool ok = file.Open(Target);
    if (ok) {
        const int fd = file.Duplicate();
        std::FILE *out = fd < 0 ? nullptr : ::fdopen(fd, "w");
        ok = out && std::fputs(Text.c_str(), out) >= 0;
        if (out)
            ok = std::fclose(out) == 0 && ok;
    }
    ok = ok && file.Commit(Force);
    if (!ok)
        std::fprintf(stderr, "cxdecode: cannot write the plot %s\n",
                     QuoteName(Target.Name).c_str());
    return ok;
}

} // namespace

int RunCalibration(const std::string &ReferencePath, const std::string &InputPath,
                   const TInputChoice &Choice, const std::string &PlotPath, bool Force)
{
    // Everything that can be refused is, before the calibration's long work.
    TInputChoice referenceChoice = Choice;
    referenceChoice.PairRight.clear();
    std::string error;
    const std::unique_ptr<TOpenedInput> reference = OpenSide(ReferencePath, referenceChoice, error);
    std::unique_ptr<TOpenedInput> input;
    if (error.empty())
        input = OpenSide(InputPath, Choice, error);
    TOutputTarget plotTarget;
    if (error.empty() && !PlotPath.empty()) {
        std::vector<std::string> inputs {ReferencePath, InputPath};
        if (!Choice.PairRight.empty())
            inputs.push_back(Choice.PairRight);
        error = TOutputRule(inputs, {PlotPath}, Force).Check(0, plotTarget);
    }
    if (!error.empty()) {
        std::fprintf(stderr, "cxdecode: %s\n", error.c_str());
        return 1;
    }
    TSourceFrames referenceFrames(*reference->Source), inputFrames(*input->Source);
    const TCalibResult result = Calibrate(SourceOf(referenceFrames), SourceOf(inputFrames));
    // A plot on standard output leaves the report to standard error.
    std::FILE *report = plotTarget.Kind == TTargetKind::StandardOutput ? stderr : stdout;
    bool plotWritten = false;
    if (!PlotPath.empty() && !result.Table.empty()) {
        if (!WritePlot(plotTarget, CalibrationPlotSvg(result), Force))
            return 1;
        plotWritten = true;
    }
    return ReportCalibration(result, ReferencePath, InputPath,
                             plotWritten ? (PlotPath == "-" ? "standard output" : PlotPath) : "",
                             report);
}

int ReportCalibration(const TCalibResult &Result, const std::string &ReferenceName,
                      const std::string &InputName, const std::string &PlotName, std::FILE *Out)
{
    const std::string refName = QuoteName(ReferenceName), inName = QuoteName(InputName);
    const char *ref = refName.c_str();
    const char *in = inName.c_str();
    if (!Result.Table.empty())
        std::fprintf(Out, "%s%s", TableText(Result).c_str(), DetailText(Result).c_str());
    if (!PlotName.empty())
        std::fprintf(Out, "plot: %s\n", QuoteName(PlotName).c_str());
    switch (Result.Status) {
    case TCalibStatus::Matched:
        std::fprintf(Out, "calibrated: --mode %s --level %.1f ± %.1f dB\n", ModeName(Result.Mode),
                     Result.LevelDb, ShownUncertainty(Result.UncertaintyDb));
        std::fprintf(Out, "residual %.2f dB\n", Result.ErrorDb);
        return 0;
    case TCalibStatus::Uncertain:
        std::fprintf(stderr,
                     "cxdecode: no level found for %s: the best match (%s at %.1f dB, error "
                     "%.2f dB) is not sure:\n%s",
                     in, ModeName(Result.Mode), Result.LevelDb, Result.ErrorDb,
                     DoubtText(Result).c_str());
        return 1;
    case TCalibStatus::NotSameProgramme:
        if (Result.Table.empty())
            std::fprintf(stderr,
                         "cxdecode: %s and %s do not hold the same programme: no passage of the "
                         "one was found in the other; no level found\n",
                         ref, in);
        else
            std::fprintf(stderr,
                         "cxdecode: %s and %s do not hold the same programme: the best match "
                         "(%s at %.1f dB) is still %.1f dB off; no level found\n",
                         ref, in, ModeName(Result.Mode), Result.LevelDb, Result.ErrorDb);
        return 1;
    case TCalibStatus::NotEncoded:
        if (Result.Table.empty())
            std::fprintf(stderr,
                         "cxdecode: %s matches %s without decoding (error %.2f dB): it holds no "
                         "CX encoding of it; no level found\n",
                         in, ref, Result.UndecodedErrorDb);
        else
            std::fprintf(stderr,
                         "cxdecode: %s matches %s without decoding (error %.2f dB, best decode "
                         "%.2f dB): it holds no CX encoding of it; no level found\n",
                         in, ref, Result.UndecodedErrorDb, Result.ErrorDb);
        return 1;
    case TCalibStatus::InputSilent:
        std::fprintf(stderr, "cxdecode: %s holds no sound; no level found\n", in);
        return 1;
    case TCalibStatus::ReferenceSilent:
        std::fprintf(stderr, "cxdecode: %s holds no sound; no level found\n", ref);
        return 1;
    case TCalibStatus::NoRate:
        std::fprintf(stderr, "cxdecode: %s or %s has a sample rate of 0\n", ref, in);
        return 1;
    case TCalibStatus::TooShort:
        std::fprintf(stderr, "cxdecode: %s and %s overlap too little to calibrate\n", ref, in);
        return 1;
    case TCalibStatus::ReadFailed:
        std::fprintf(stderr, "cxdecode: cannot read %s or %s\n", ref, in);
        return 1;
    }
    return 1;
}

std::string CalibrationPlotSvg(const TCalibResult &Result)
{
    constexpr double width = 640, height = 420;
    constexpr double left = 60, right = 20, top = 40, bottom = 70;
    constexpr double plotW = width - left - right, plotH = height - top - bottom;
    double maxError = 1.0;
    for (const TCalibPoint &p : Result.Table)
        if (std::isfinite(p.ErrorDb))
            maxError = std::max(maxError, p.ErrorDb);
    maxError = std::ceil(maxError);
    const auto x = [&](double Db) { return left + (Db + 20.0) / 20.0 * plotW; };
    const auto y = [&](double ErrorDb) {
        return top + plotH - std::min(ErrorDb, maxError) / maxError * plotH;
    };

    std::ostringstream svg;
    svg.imbue(std::locale::classic());
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << width
        << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << ' ' << height
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg << "<text x=\"" << width / 2 << "\" y=\"22\" text-anchor=\"middle\" font-size=\"14\">"
        << "Match error against reference level</text>\n";
    // Grid and axes.
    for (int db = -20; db <= 0; db += 2) {
        svg << "<line x1=\"" << x(db) << "\" y1=\"" << top << "\" x2=\"" << x(db) << "\" y2=\""
            << top + plotH << "\" stroke=\"#ddd\"/>\n"
            << "<text x=\"" << x(db) << "\" y=\"" << top + plotH + 16
            << "\" text-anchor=\"middle\">" << db << "</text>\n";
    }
    const int yStep = maxError > 10 ? 5 : (maxError > 4 ? 2 : 1);
    for (int e = 0; e <= maxError; e += yStep) {
        svg << "<line x1=\"" << left << "\" y1=\"" << y(e) << "\" x2=\"" << left + plotW
            << "\" y2=\"" << y(e) << "\" stroke=\"#ddd\"/>\n"
            << "<text x=\"" << left - 6 << "\" y=\"" << y(e) + 4 << "\" text-anchor=\"end\">" << e
            << "</text>\n";
    }
    svg << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << plotW << "\" height=\""
        << plotH << "\" fill=\"none\" stroke=\"black\"/>\n"
        << "<text x=\"" << left + plotW / 2 << "\" y=\"" << top + plotH + 34
        << "\" text-anchor=\"middle\">reference level (dB)</text>\n"
        << "<text transform=\"translate(16 " << top + plotH / 2
        << ") rotate(-90)\" text-anchor=\"middle\">match error (dB)</text>\n";
    // The uncertainty as printed, a band behind the curves.
    const double shown = ShownUncertainty(Result.UncertaintyDb);
    const double lo = std::max(-20.0, Result.LevelDb - shown);
    const double hi = std::min(0.0, Result.LevelDb + shown);
    svg << "<rect id=\"uncertainty\" x=\"" << x(lo) << "\" y=\"" << top << "\" width=\""
        << std::max(1.0, x(hi) - x(lo)) << "\" height=\"" << plotH
        << "\" fill=\"#2a8a2a\" fill-opacity=\"0.15\"/>\n";
    // One line per mode through the points tried, in level order.
    const struct
    {
        TCXMode Mode;
        const char *Colour;
        const char *Label;
    } series[] = {{TCXMode::CX20, "#1f5fbf", "CX 20"}, {TCXMode::CX15, "#d0601a", "CX 15"}};
    int legendRow = 0;
    for (const auto &s : series) {
        std::vector<TCalibPoint> points;
        for (const TCalibPoint &p : Result.Table)
            if (p.Mode == s.Mode && std::isfinite(p.ErrorDb))
                points.push_back(p);
        std::sort(points.begin(), points.end(),
                  [](const TCalibPoint &a, const TCalibPoint &b) { return a.LevelDb < b.LevelDb; });
        if (points.empty())
            continue;
        svg << "<polyline class=\"" << ModeName(s.Mode) << "\" fill=\"none\" stroke=\"" << s.Colour
            << "\" stroke-width=\"2\" points=\"";
        for (const TCalibPoint &p : points)
            svg << x(p.LevelDb) << ',' << y(p.ErrorDb) << ' ';
        svg << "\"/>\n";
        for (const TCalibPoint &p : points)
            svg << "<circle cx=\"" << x(p.LevelDb) << "\" cy=\"" << y(p.ErrorDb)
                << "\" r=\"2.5\" fill=\"" << s.Colour << "\"/>\n";
        const double ly = top + 16 + 18 * legendRow++;
        svg << "<line x1=\"" << left + 12 << "\" y1=\"" << ly - 4 << "\" x2=\"" << left + 36
            << "\" y2=\"" << ly - 4 << "\" stroke=\"" << s.Colour << "\" stroke-width=\"2\"/>\n"
            << "<text x=\"" << left + 42 << "\" y=\"" << ly << "\">" << s.Label << "</text>\n";
    }
    // Each excerpt's own level: a tick on the level axis.
    svg << "<g id=\"excerpts\" stroke=\"#555\" stroke-width=\"1.5\">\n";
    for (const TCalibExcerpt &e : Result.Excerpts)
        if (e.HasLevel)
            svg << "<line x1=\"" << x(e.LevelDb) << "\" y1=\"" << top + plotH - 10 << "\" x2=\""
                << x(e.LevelDb) << "\" y2=\"" << top + plotH << "\"/>\n";
    svg << "</g>\n";
    {
        const double ly = top + 16 + 18 * legendRow;
        svg << "<line x1=\"" << left + 24 << "\" y1=\"" << ly - 9 << "\" x2=\"" << left + 24
            << "\" y2=\"" << ly + 1 << "\" stroke=\"#555\" stroke-width=\"1.5\"/>\n"
            << "<text x=\"" << left + 42 << "\" y=\"" << ly << "\">an excerpt's own level</text>\n";
    }
    // The best level.
    const bool matched = Result.Status == TCalibStatus::Matched;
    const double mx = x(Result.LevelDb);
    const std::string label = std::string(matched ? "" : "best, not sure: ") + "--mode "
            + ModeName(Result.Mode) + " --level " + Format("%.1f", Result.LevelDb)
            + (matched ? Format(" \xC2\xB1 %.1f dB", shown) : "")
            + Format(" (residual %.2f dB)", Result.ErrorDb);
    svg << "<g id=\"chosen\">\n"
        << "<line x1=\"" << mx << "\" y1=\"" << top << "\" x2=\"" << mx << "\" y2=\"" << top + plotH
        << "\" stroke=\"#2a8a2a\" stroke-dasharray=\"5,3\"/>\n"
        << "<circle cx=\"" << mx << "\" cy=\"" << y(Result.ErrorDb)
        << "\" r=\"5\" fill=\"none\" stroke=\"#2a8a2a\" stroke-width=\"2\"/>\n"
        << "<text x=\"" << (Result.LevelDb > -10 ? mx - 6 : mx + 6) << "\" y=\"" << top + 14
        << "\" text-anchor=\"" << (Result.LevelDb > -10 ? "end" : "start") << "\" fill=\"#2a8a2a\">"
        << label << "</text>\n"
        << "</g>\n</svg>\n";
    return svg.str();
}
