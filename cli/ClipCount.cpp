#include "cli/ClipCount.h"

#include <cmath>

namespace {

// Full scale of the integer encodings; 0 for the ones that do not clamp.
double FullScale(TPcmEncoding Encoding)
{
    switch (Encoding) {
    case TPcmEncoding::Int16Mono:
    case TPcmEncoding::Int16Stereo:
        return 32768.0;
    case TPcmEncoding::Int24Mono:
    case TPcmEncoding::Int24Stereo:
        return 8388608.0;
    case TPcmEncoding::Int32Mono:
    case TPcmEncoding::Int32Stereo:
        return 2147483648.0;
    default:
        return 0.0;
    }
}

bool Clips(double Value, double Scale)
{
    // The codec truncates toward zero, then clamps to -Scale .. Scale - 1.
    const double v = static_cast<double>(static_cast<float>(Value)) * Scale;
    return std::isnan(v) || v >= Scale || v <= -Scale - 1.0;
}

} // namespace

uint64_t CountClippedSamples(const TPcmFormat &Format, const double *Left, const double *Right,
                             size_t Frames)
{
    const TPcmEncoding encoding = SelectEncoding(Format);
    const double scale = FullScale(encoding);
    if (scale == 0.0)
        return 0;
    const bool stereo = IsStereo(encoding);
    uint64_t clipped = 0;
    for (size_t i = 0; i < Frames; ++i) {
        clipped += Clips(Left[i], scale);
        if (stereo)
            clipped += Clips(Right[i], scale);
    }
    return clipped;
}
