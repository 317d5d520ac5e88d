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
    switch (result.Status) {
    case TCalibStatus::Matched:
        break;
    case TCalibStatus::NotSameProgramme:
        std::printf("%s", TableText(result).c_str());
        std::fprintf(stderr,
                     "cxdecode: %s and %s do not hold the same programme: the best match "
                     "(%s at %.1f dB) is still %.1f dB off; no level found\n",
                     ReferencePath.c_str(), InputPath.c_str(), ModeName(result.Mode),
                     result.LevelDb, result.ErrorDb);
        return 1;
    case TCalibStatus::RateMismatch:
        std::fprintf(stderr, "cxdecode: %s and %s have different sample rates\n",
                     ReferencePath.c_str(), InputPath.c_str());
        return 1;
    case TCalibStatus::TooShort:
        std::fprintf(stderr, "cxdecode: %s and %s overlap too little to calibrate\n",
                     ReferencePath.c_str(), InputPath.c_str());
        return 1;
    case TCalibStatus::ReadFailed:
        std::fprintf(stderr, "cxdecode: cannot read %s or %s\n", ReferencePath.c_str(),
                     InputPath.c_str());
        return 1;
    }

    std::printf("%s", TableText(result).c_str());
    if (!PlotPath.empty()) {
        if (!WritePlot(plotTarget, CalibrationPlotSvg(result), Force))
            return 1;
        std::printf("plot: %s\n", QuoteName(PlotPath).c_str());
    }
    std::printf("calibrated: --mode %s --level %.1f\n", ModeName(result.Mode), result.LevelDb);
    std::printf("residual %.2f dB\n", result.ErrorDb);
    return 0;
}

std::string CalibrationPlotSvg(const TCalibResult &Result)
{
    constexpr double width = 640, height = 400;
    constexpr double left = 60, right = 20, top = 40, bottom = 50;
    constexpr double plotW = width - left - right, plotH = height - top - bottom;
    double maxError = 1.0;
    for (const TCalibPoint &p : Result.Table)
        maxError = std::max(maxError, p.ErrorDb);
    maxError = std::ceil(maxError);
    const auto x = [&](double Db) { return left + (Db + 20.0) / 20.0 * plotW; };
    const auto y = [&](double ErrorDb) { return top + plotH - ErrorDb / maxError * plotH; };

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
        << "<text x=\"" << left + plotW / 2 << "\" y=\"" << height - 12
        << "\" text-anchor=\"middle\">reference level (dB)</text>\n"
        << "<text transform=\"translate(16 " << top + plotH / 2
        << ") rotate(-90)\" text-anchor=\"middle\">match error (dB)</text>\n";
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
            if (p.Mode == s.Mode)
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
    // The chosen level.
    const double mx = x(Result.LevelDb);
    svg << "<g id=\"chosen\">\n"
        << "<line x1=\"" << mx << "\" y1=\"" << top << "\" x2=\"" << mx << "\" y2=\"" << top + plotH
        << "\" stroke=\"#2a8a2a\" stroke-dasharray=\"5,3\"/>\n"
        << "<circle cx=\"" << mx << "\" cy=\"" << y(Result.ErrorDb)
        << "\" r=\"5\" fill=\"none\" stroke=\"#2a8a2a\" stroke-width=\"2\"/>\n"
        << "<text x=\"" << (Result.LevelDb > -10 ? mx - 6 : mx + 6) << "\" y=\"" << top + 14
        << "\" text-anchor=\"" << (Result.LevelDb > -10 ? "end" : "start") << "\" fill=\"#2a8a2a\">"
        << "--mode " << ModeName(Result.Mode) << " --level " << Format("%.1f", Result.LevelDb)
        << Format(" (residual %.2f dB)", Result.ErrorDb) << "</text>\n"
        << "</g>\n</svg>\n";
    return svg.str();
}
