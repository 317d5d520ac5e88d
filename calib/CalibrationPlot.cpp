// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/CalibrationPlot.h"

#include "calib/CalibrationReport.h"
#include "cx/ReferenceLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>
#include <vector>

namespace {

std::string Format(const char *Pattern, double Value)
{
    char text[64];
    std::snprintf(text, sizeof text, Pattern, Value);
    return text;
}

} // namespace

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
    const double shown = ShownUncertaintyDb(Result.UncertaintyDb);
    const double lo = std::max(ReferenceLevel::MinDb, Result.LevelDb - shown);
    const double hi = std::min(ReferenceLevel::MaxDb, Result.LevelDb + shown);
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
        svg << "<polyline class=\"" << CalibModeName(s.Mode) << "\" fill=\"none\" stroke=\""
            << s.Colour << "\" stroke-width=\"2\" points=\"";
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
            + CalibModeName(Result.Mode) + " --level " + Format("%.1f", Result.LevelDb)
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
