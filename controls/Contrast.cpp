#include "controls/Contrast.h"

#include <cmath>

namespace {

constexpr double kReadable = 4.5;
constexpr double kReadableOnLight = 3.0;

double Linear(int Channel)
{
    const double c = Channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Designed moved Step/255 of the way to Target, channel by channel.
QColor Toward(const QColor &Designed, const QColor &Target, int Step)
{
    auto mix = [Step](int From, int To) {
        return From + int(std::lround((To - From) * Step / 255.0));
    };
    return QColor(mix(Designed.red(), Target.red()), mix(Designed.green(), Target.green()),
                  mix(Designed.blue(), Target.blue()));
}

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
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableOn(const QColor &Designed, const QColor &Background)
{
    const QColor designed = Designed.toRgb();
    const double ratio = ContrastRatio(designed, Background);
    if (ratio >= kReadable || (RelativeLuminance(Background) > 0.5 && ratio >= kReadableOnLight))
        return designed;
    for (int step = 1; step <= 255; ++step) {
        for (const QColor &target : {QColor(Qt::white), QColor(Qt::black)}) {
            const QColor moved = Toward(designed, target, step);
            if (ContrastRatio(moved, Background) >= kReadable)
                return moved;
        }
    }
    // Unreachable: white or black reaches 4.58:1 on any background.
    return ContrastRatio(Qt::white, Background) >= ContrastRatio(Qt::black, Background)
            ? QColor(Qt::white)
            : QColor(Qt::black);
}
