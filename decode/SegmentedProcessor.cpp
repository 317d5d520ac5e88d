// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/SegmentedProcessor.h"

#include <algorithm>
#include <utility>

namespace {

bool ValidSegments(const std::vector<TModeSegment> &Segments)
{
    // A valid list starts at frame 0 and has strictly rising FirstFrame values. Any duplicate or
    // backward step marks the whole list invalid.
    if (Segments.empty() || Segments.front().FirstFrame != 0)
        return false;
    for (size_t i = 1; i < Segments.size(); ++i)
        if (Segments[i].FirstFrame <= Segments[i - 1].FirstFrame)
            return false;
    return true;
}

} // namespace

TSegmentedProcessor::TSegmentedProcessor(TCXCalc &Calc, std::vector<TModeSegment> Segments)
    : Calc(Calc)
    , FSegments(std::move(Segments))
    , Valid(ValidSegments(FSegments))
{ }

size_t TSegmentedProcessor::SegmentAt(uint64_t Frame) const
{
    // upper_bound finds the first segment starting after Frame, and the one before it holds Frame.
    // With starts at 0 and 1000, frame 999 gives index 0 and frame 1000 gives index 1.
    const auto after = std::upper_bound(
            FSegments.begin(), FSegments.end(), Frame,
            [](uint64_t F, const TModeSegment &Segment) { return F < Segment.FirstFrame; });
    return after == FSegments.begin() ? 0 : size_t(after - FSegments.begin()) - 1;
}

void TSegmentedProcessor::Setup(uint32_t SampleRate, int32_t Channels, TCXMode)
{
    // The first mode other than Copy picks the filter rows. A list of only Copy segments sets up
    // with Copy.
    TCXMode rows = TCXMode::Copy;
    for (const TModeSegment &segment : FSegments)
        if (segment.Mode != TCXMode::Copy) {
            rows = segment.Mode;
            break;
        }
    Calc.Setup(SampleRate, Channels, rows);
    // Counting restarts at FFirstFrame, so SetFirstFrame must come before Setup to take effect.
    Position = FFirstFrame;
    Current = Valid ? SegmentAt(Position) : 0;
    if (Valid)
        Calc.SetMode(FSegments[Current].Mode);
}

TCXMode TSegmentedProcessor::Mode() const
{
    return Valid ? FSegments[SegmentAt(FFirstFrame)].Mode : Calc.GetMode();
}

uint32_t TSegmentedProcessor::Process(const double *InLeft, const double *InRight, double *OutLeft,
                                      double *OutRight, uint32_t Count)
{
    // A block above the expander's capacity is refused before any frame is processed, so a block
    // is never split by this check.
    if (!Valid || Count > Calc.CapacityFrames())
        return 0;
    uint32_t done = 0;
    while (done < Count) {
        uint32_t piece = Count - done;
        const bool changes = Current + 1 < FSegments.size();
        // The piece stops at the next segment's start. For example, at Position 900 with the next
        // segment at 1000 and Count 250, this processes 100 frames, switches mode, then processes
        // 150.
        if (changes)
            piece = uint32_t(
                    std::min<uint64_t>(piece, FSegments[Current + 1].FirstFrame - Position));
        const uint32_t processed = Calc.Process(InLeft + done, InRight + done, OutLeft + done,
                                                OutRight + done, piece);
        done += processed;
        Position += processed;
        // A partial result from the expander ends the block, with the frames done so far returned.
        if (processed != piece)
            return done;
        // The mode switches exactly when Position reaches the next segment's first frame, and
        // never inside a piece.
        if (changes && Position == FSegments[Current + 1].FirstFrame)
            Calc.SetMode(FSegments[++Current].Mode);
    }
    return done;
}
