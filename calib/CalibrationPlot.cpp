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

// The image is 640 by 420 units, and the margins leave a plot area of 560 by 310, so the plot
// spans x 60..620 and y 40..350.
constexpr double kWidth = 640, kHeight = 420;
constexpr double kLeft = 60, kRight = 20, kTop = 40, kBottom = 70;
constexpr double kPlotW = kWidth - kLeft - kRight, kPlotH = kHeight - kTop - kBottom;

// Where a level and an error lie on the plot; errors above MaxError sit on
// its top edge.
struct TAxes
{
    // The top of the error axis, in whole dB and never below 1.
    double MaxError = 1.0;

    // Maps -20 dB to the left edge and 0 dB to the right edge; for example, -10 dB gives 60 + 0.5
    // × 560 = 340. Levels outside -20..0 are not clamped and fall outside the frame.
    double X(double Db) const { return kLeft + (Db + 20.0) / 20.0 * kPlotW; }
    double Y(double ErrorDb) const
    {
        // Zero error sits on the bottom edge at 350 and MaxError on the top edge at 40; with
        // MaxError 2, an error of 0.5 lies at 40 + 310 - 77.5 = 272.5.
        return kTop + kPlotH - std::min(ErrorDb, MaxError) / MaxError * kPlotH;
    }
};

TAxes AxesFor(const TCalibResult &Result)
{
    // Starting at 1 keeps a 1 dB axis for an empty table or for small errors, and non-finite
    // errors are skipped so they cannot set the scale.
    double maxError = 1.0;
    for (const TCalibPoint &p : Result.Table)
        if (std::isfinite(p.ErrorDb))
            maxError = std::max(maxError, p.ErrorDb);
    // Rounded up to a whole dB so the integer grid labels reach the top: a largest error of 2.3
    // gives an axis of 3.
    return {std::ceil(maxError)};
}

void WriteHead(std::ostream &Svg)
{
    // Width, height and viewBox agree, so one user unit is one pixel.
    Svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << kWidth
        << "\" height=\"" << kHeight << "\" viewBox=\"0 0 " << kWidth << ' ' << kHeight
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    Svg << "<text x=\"" << kWidth / 2 << "\" y=\"22\" text-anchor=\"middle\" font-size=\"14\">"
        << "Match error against reference level</text>\n";
}

void WriteGrid(std::ostream &Svg, const TAxes &Axes)
{
    const double maxError = Axes.MaxError;
    // Eleven vertical lines with labels, one every 2 dB from -20 to 0.
    for (int db = -20; db <= 0; db += 2) {
        Svg << "<line x1=\"" << Axes.X(db) << "\" y1=\"" << kTop << "\" x2=\"" << Axes.X(db)
            << "\" y2=\"" << kTop + kPlotH << "\" stroke=\"#ddd\"/>\n"
            << "<text x=\"" << Axes.X(db) << "\" y=\"" << kTop + kPlotH + 16
            << "\" text-anchor=\"middle\">" << db << "</text>\n";
    }
    // The step keeps the error labels few: MaxError 3 gives lines at 0, 1, 2 and 3; MaxError 8
    // gives lines every 2 dB; MaxError 12 gives lines at 0, 5 and 10 only.
    const int yStep = maxError > 10 ? 5 : (maxError > 4 ? 2 : 1);
    for (int e = 0; e <= maxError; e += yStep) {
        Svg << "<line x1=\"" << kLeft << "\" y1=\"" << Axes.Y(e) << "\" x2=\"" << kLeft + kPlotW
            << "\" y2=\"" << Axes.Y(e) << "\" stroke=\"#ddd\"/>\n"
            << "<text x=\"" << kLeft - 6 << "\" y=\"" << Axes.Y(e) + 4 << "\" text-anchor=\"end\">"
            << e << "</text>\n";
    }
    // The frame is drawn after the grid lines so it covers their ends; the error title is rotated
    // about its anchor 16 units from the left.
    Svg << "<rect x=\"" << kLeft << "\" y=\"" << kTop << "\" width=\"" << kPlotW << "\" height=\""
        << kPlotH << "\" fill=\"none\" stroke=\"black\"/>\n"
        << "<text x=\"" << kLeft + kPlotW / 2 << "\" y=\"" << kTop + kPlotH + 34
        << "\" text-anchor=\"middle\">reference level (dB)</text>\n"
        << "<text transform=\"translate(16 " << kTop + kPlotH / 2
        << ") rotate(-90)\" text-anchor=\"middle\">match error (dB)</text>\n";
}

// The uncertainty as printed, a band behind the curves.
void WriteUncertainty(std::ostream &Svg, const TAxes &Axes, const TCalibResult &Result,
                      double ShownDb)
{
    // The band is clamped to ReferenceLevel's range so a best level near an edge does not push it
    // past the plot.
    const double lo = std::max(ReferenceLevel::MinDb, Result.LevelDb - ShownDb);
    const double hi = std::min(ReferenceLevel::MaxDb, Result.LevelDb + ShownDb);
    // The width is kept at least 1 unit so a band squeezed by clamping still shows and never turns
    // negative.
    Svg << "<rect id=\"uncertainty\" x=\"" << Axes.X(lo) << "\" y=\"" << kTop << "\" width=\""
        << std::max(1.0, Axes.X(hi) - Axes.X(lo)) << "\" height=\"" << kPlotH
        << "\" fill=\"#2a8a2a\" fill-opacity=\"0.15\"/>\n";
}

// One line per mode through the points tried, in level order, each with its
// legend row; returns the next free legend row.
int WriteCurves(std::ostream &Svg, const TAxes &Axes, const TCalibResult &Result)
{
    // The modes in a fixed order, each with its colour and label; this order also sets the legend
    // rows, with CX 20 first.
    const struct
    {
        TCXMode Mode;
        const char *Colour;
        const char *Label;
    } series[] = {{TCXMode::CX20, "#1f5fbf", "CX 20"}, {TCXMode::CX15, "#d0601a", "CX 15"}};
    int legendRow = 0;
    for (const auto &s : series) {
        // Points with a non-finite error are dropped, so the line joins their neighbours instead
        // of breaking; sorting by level makes the polyline run left to right.
        std::vector<TCalibPoint> points;
        for (const TCalibPoint &p : Result.Table)
            if (p.Mode == s.Mode && std::isfinite(p.ErrorDb))
                points.push_back(p);
        std::sort(points.begin(), points.end(),
                  [](const TCalibPoint &a, const TCalibPoint &b) { return a.LevelDb < b.LevelDb; });
        // A mode with no finite point gets neither a line nor a legend row, and the next mode
        // takes its row.
        if (points.empty())
            continue;
        Svg << "<polyline class=\"" << CalibModeName(s.Mode) << "\" fill=\"none\" stroke=\""
            << s.Colour << "\" stroke-width=\"2\" points=\"";
        for (const TCalibPoint &p : points)
            Svg << Axes.X(p.LevelDb) << ',' << Axes.Y(p.ErrorDb) << ' ';
        Svg << "\"/>\n";
        for (const TCalibPoint &p : points)
            Svg << "<circle cx=\"" << Axes.X(p.LevelDb) << "\" cy=\"" << Axes.Y(p.ErrorDb)
                << "\" r=\"2.5\" fill=\"" << s.Colour << "\"/>\n";
        // Legend rows lie 18 units apart, starting 16 below the plot's top: row 0 at 56 and row 1
        // at 74. The post-increment hands out the row and then advances.
        const double ly = kTop + 16 + 18 * legendRow++;
        Svg << "<line x1=\"" << kLeft + 12 << "\" y1=\"" << ly - 4 << "\" x2=\"" << kLeft + 36
            << "\" y2=\"" << ly - 4 << "\" stroke=\"" << s.Colour << "\" stroke-width=\"2\"/>\n"
            << "<text x=\"" << kLeft + 42 << "\" y=\"" << ly << "\">" << s.Label << "</text>\n";
    }
    // The number of rows used, from 0 to 2.
    return legendRow;
}

// Each excerpt's own level: a tick on the level axis, with its legend row.
void WriteExcerpts(std::ostream &Svg, const TAxes &Axes, const TCalibResult &Result, int LegendRow)
{
    Svg << "<g id=\"excerpts\" stroke=\"#555\" stroke-width=\"1.5\">\n";
    // Each tick rises 10 units from the bottom edge at the excerpt's level; excerpts without a
    // level get none.
    for (const TCalibExcerpt &e : Result.Excerpts)
        if (e.HasLevel)
            Svg << "<line x1=\"" << Axes.X(e.LevelDb) << "\" y1=\"" << kTop + kPlotH - 10
                << "\" x2=\"" << Axes.X(e.LevelDb) << "\" y2=\"" << kTop + kPlotH << "\"/>\n";
    Svg << "</g>\n";
    // The excerpts' legend takes the row after the curves and is drawn even when no excerpt has a
    // level.
    const double ly = kTop + 16 + 18 * LegendRow;
    Svg << "<line x1=\"" << kLeft + 24 << "\" y1=\"" << ly - 9 << "\" x2=\"" << kLeft + 24
        << "\" y2=\"" << ly + 1 << "\" stroke=\"#555\" stroke-width=\"1.5\"/>\n"
        << "<text x=\"" << kLeft + 42 << "\" y=\"" << ly << "\">an excerpt's own level</text>\n";
}

// The best level, and the end of the image.
void WriteChosen(std::ostream &Svg, const TAxes &Axes, const TCalibResult &Result, double ShownDb)
{
    const bool matched = Result.Status == TCalibStatus::Matched;
    const double mx = Axes.X(Result.LevelDb);
    // Only Matched shows the rounded uncertainty; any other status is prefixed as unsure and shows
    // no uncertainty.
    const std::string label = std::string(matched ? "" : "best, not sure: ") + "--mode "
            + CalibModeName(Result.Mode) + " --level " + Format("%.1f", Result.LevelDb)
            + (matched ? Format(" \xC2\xB1 %.1f dB", ShownDb) : "")
            + Format(" (residual %.2f dB)", Result.ErrorDb);
    Svg << "<g id=\"chosen\">\n"
        << "<line x1=\"" << mx << "\" y1=\"" << kTop << "\" x2=\"" << mx << "\" y2=\""
        << kTop + kPlotH << "\" stroke=\"#2a8a2a\" stroke-dasharray=\"5,3\"/>\n"
        << "<circle cx=\"" << mx << "\" cy=\"" << Axes.Y(Result.ErrorDb)
        << "\" r=\"5\" fill=\"none\" stroke=\"#2a8a2a\" stroke-width=\"2\"/>\n"
        << "<text x=\"" << (Result.LevelDb > -10 ? mx - 6 : mx + 6) << "\" y=\"" << kTop + 14
        << "\" text-anchor=\"" << (Result.LevelDb > -10 ? "end" : "start") << "\" fill=\"#2a8a2a\">"
        << label << "</text>\n"
        << "</g>\n</svg>\n";
}

} // namespace

// The write order is the drawing order: the band comes before the curves so it lies behind them,
// and WriteChosen comes last because it also closes the svg element.
std::string CalibrationPlotSvg(const TCalibResult &Result)
{
    const TAxes axes = AxesFor(Result);
    std::ostringstream svg;
    // The classic locale makes the stream write a '.' decimal point and no digit grouping,
    // whatever the global locale.
    svg.imbue(std::locale::classic());
    WriteHead(svg);
    WriteGrid(svg, axes);
    // The same rounding the report prints, so the band matches the printed uncertainty.
    const double shown = ShownUncertaintyDb(Result.UncertaintyDb);
    WriteUncertainty(svg, axes, Result, shown);
    const int legendRow = WriteCurves(svg, axes, Result);
    WriteExcerpts(svg, axes, Result, legendRow);
    WriteChosen(svg, axes, Result, shown);
    return svg.str();
}
