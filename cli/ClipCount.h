#pragma once

#include "pcm/pcmcodec.h"

#include <cstddef>
#include <cstdint>

// Samples of a stereo block that EncodeBlock cannot write as they are: for an
// integer encoding those at or beyond full scale after its binary32 rounding
// (they are clamped), and NaNs (written as 0). Float encodings keep every
// value, so 0 for them. Until the codec counts what it clamps, this is where
// the tools take the count from.
uint64_t CountClippedSamples(const TPcmFormat &Format, const double *Left, const double *Right,
                             size_t Frames);
