// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The expander starts this long before a position it decodes from (a
// stretch, the preview): its detector's slow stage has a 2 s memory, and
// music is decoded bit for bit like a whole decode within it.
inline constexpr uint32_t ExpanderLeadInMs = 5000;

// A stretch of a capture, in frames: [FromFrame, ToFrame).
struct TStretch
{
    uint64_t FromFrame = 0;
    uint64_t ToFrame = UINT64_MAX; // cut to the end of the data
};

// The frames of Seconds at Rate, rounded to the nearest frame.
uint64_t SecondsToFrames(double Seconds, uint32_t Rate);

// The first frame the expander runs from for a decode from Frame: the
// lead-in before it, or the start of the input.
uint64_t LeadInStart(uint64_t Frame, uint32_t Rate);
