// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/cxcalc.h"
#include "cx/cxmode.h"
#include "decode/JobProcessor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A stretch of the input run in one mode: from FirstFrame up to the next
// segment's FirstFrame, the last to the end of the input.
struct TModeSegment
{
    uint64_t FirstFrame = 0;
    TCXMode Mode = TCXMode::Copy;

    bool operator==(const TModeSegment &) const = default;
};

// The expander with its mode changed at given frames: a capture decoded with
// CX 15 where the disc says CX on and copied through where it says off. The
// change goes through TCXCalc::SetMode, as the window's mode group changes
// the mode between blocks, but at the exact frame: a block in which a
// segment starts is processed in two pieces. SetMode keeps the filter and
// detector state, so an expanding segment after a copied one starts from
// the state the last expanding frame left (what the expander does whenever
// its mode is changed during a job).
//
// Frames are counted as the job hands them to Process, from FirstFrame()
// (0 unless set: a stretch's source starts inside the input), and every
// block is taken as whole frames of the input, as the job hands them out
// (only the end pass runs beyond the input's last frame).
class TSegmentedProcessor final : public TJobProcessor
{
public:
    // Calc is the caller's (level, rate rows and action report are set
    // there) and must outlive the processor. Segments: the first at frame 0,
    // FirstFrame strictly rising; with any other list every Process is
    // refused (0), which halts the job. They hold at most one expanding
    // mode (CX 20, CX 15 or FilterOnly) besides Copy: Setup loads that
    // mode's filter rows, which SetMode keeps.
    TSegmentedProcessor(TCXCalc &Calc, std::vector<TModeSegment> Segments);

    // The input frame that the first frame after Setup is.
    void SetFirstFrame(uint64_t Frame) { FFirstFrame = Frame; }
    uint64_t FirstFrame() const { return FFirstFrame; }

    // Sets the expander up, cleared, for the segments' expanding mode at
    // SampleRate, then sets the mode of the segment that holds FirstFrame().
    // Mode is not used: the segments give the modes.
    void Setup(uint32_t SampleRate, int32_t Channels, TCXMode Mode) override;
    // The mode of the segment that holds FirstFrame().
    TCXMode Mode() const override;
    // Frames 0 .. Count-1, split where a segment starts, the mode changed
    // there. Returns Count, or 0 (nothing processed) for a block the expander
    // refuses as a whole (Count above its capacity, no Setup) or an invalid
    // list of segments.
    uint32_t Process(const double *InLeft, const double *InRight, double *OutLeft, double *OutRight,
                     uint32_t Count) override;

    // The input frame the next Process starts at.
    uint64_t NextFrame() const { return Position; }
    const std::vector<TModeSegment> &Segments() const { return FSegments; }

private:
    // The index of the segment holding Frame.
    size_t SegmentAt(uint64_t Frame) const;

    TCXCalc &Calc;
    const std::vector<TModeSegment> FSegments;
    const bool Valid;
    uint64_t FFirstFrame = 0;
    uint64_t Position = 0;
    size_t Current = 0; // the segment Position lies in
};
