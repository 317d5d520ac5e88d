// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/Contrast.h"

#include <cmath>

namespace {

// Converts an 8-bit sRGB channel to linear light from 0 to 1: a straight line up to 0.04045, the
// 2.4 power curve above it. For example, 128 gives c ≈ 0.502 and about 0.216.
double Linear(int Channel)
{
    const double c = Channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Where black and white give a face the same contrast: sqrt(1.05 * 0.05) - 0.05.
const double kMiddleLuminance = std::sqrt(1.05 * 0.05) - 0.05;

} // namespace

double RelativeLuminance(const QColor &Color)
{
    const QColor rgb = Color.toRgb();
    return 0.2126 * Linear(rgb.red()) + 0.7152 * Linear(rgb.green()) + 0.0722 * Linear(rgb.blue());
}

double ContrastRatio(const QColor &A, const QColor &B)
{
    const double a = RelativeLuminance(A);
    const double b = RelativeLuminance(B);
    // The 0.05 on both sides keeps black from dividing by zero: black on black gives 0.05 / 0.05 =
    // 1, and white on black gives 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor MovedToward(const QColor &Wanted, const QColor &Target, int Step)
{
    const QColor from = Wanted.toRgb();
    const QColor to = Target.toRgb();
    auto mix = [Step](int From, int To) {
        // Step counts 255ths of the way, so 255 moved 127 steps toward 0 becomes 255 +
        // lround(-127) = 128, and Step 255 lands exactly on To.
        return From + int(std::lround((To - From) * Step / 255.0));
    };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                  mix(from.blue(), to.blue()));
}

std::optional<QColor> ReadableOn(const QColor &Wanted, const QList<QColor> &Faces, int MaxSteps)
{
    // With an empty Faces every colour reads, so Wanted comes back unchanged.
    auto readsOnAll = [&Faces](const QColor &Color) {
        for (const QColor &face : Faces)
            if (ContrastRatio(Color, face) < kReadableContrast)
                return false;
        return true;
    };
    const QColor wanted = Wanted.toRgb();
    if (readsOnAll(wanted))
        return wanted;
    for (int step = 1; step <= MaxSteps; ++step) {
        // Each step is a fresh move from Wanted, and white is tried before black, so at equal
        // distance the lighter colour wins.
        for (const QColor &target : {QColor(Qt::white), QColor(Qt::black)}) {
            const QColor moved = MovedToward(wanted, target, step);
            if (readsOnAll(moved))
                return moved;
        }
    }
    return std::nullopt;
}

QColor AwayFromTheMiddle(const QColor &Face)
{
    // A face of luminance 0.1 is below the middle (about 0.179) and gets black; a face exactly at
    // the middle gets white.
    return RelativeLuminance(Face) < kMiddleLuminance ? QColor(Qt::black) : QColor(Qt::white);
}
