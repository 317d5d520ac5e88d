// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CxPlan.h"

#include "capture/CaptureTexts.h"

#include <cmath>
#include <cstdio>

namespace {

// A field that carries a status code.
struct TStatusField
{
    size_t Field = 0;
    bool On = false;
};

// Consecutive status codes that agree, from the field of the first.
struct TRun
{
    size_t Field = 0;
    // Counts status codes, not fields: fields between the codes that carry none are not part of
    // the count.
    uint64_t Codes = 0;
    bool On = false;
};

// Builds the runs in field order. Because a new run opens only when the state flips, neighbouring
// runs always disagree.
std::vector<TRun> StatusRuns(const TCaptureMeta &Meta)
{
    std::vector<TRun> runs;
    for (size_t i = 0; i < Meta.Fields.size(); ++i) {
        const std::optional<uint32_t> &code = Meta.Fields[i].Line16Code;
        // A missing code and a code that says nothing are both skipped. They neither end the
        // current run nor add to it.
        const TCxCode status = code ? CxCodeOf(*code) : TCxCode::None;
        if (status == TCxCode::None)
            continue;
        const bool on = status == TCxCode::On;
        if (runs.empty() || runs.back().On != on)
            runs.push_back({i, 0, on});
        ++runs.back().Codes;
    }
    return runs;
}

// Appends a segment from Frame in state On, or changes the state of the
// last one where it would start at the same frame (fields without audio).
void StartSegment(std::vector<TCxSegment> &Segments, uint64_t Frame, uint64_t Field, bool On)
{
    // Two switches land on the same frame when the fields between them hold no audio. The later
    // switch replaces the earlier segment, and if that brings back the state of the segment
    // before, the two merge by returning, so neighbours keep differing. The surviving segment's
    // EndFrame is set again by the next push or by PlanCx's last step.
    if (!Segments.empty() && Segments.back().FirstFrame == Frame) {
        Segments.pop_back();
        if (!Segments.empty() && Segments.back().CxOn == On)
            return;
    }
    if (!Segments.empty())
        Segments.back().EndFrame = Frame;
    Segments.push_back({Frame, Frame, Field, On});
}

} // namespace

TCxCode CxCodeOf(uint32_t Line16Code)
{
    // Only the upper 12 of the 24 bits decide, so for example 0x8DC123 and 0x8DC000 both give On.
    switch (Line16Code & 0xFFF000u) {
    case 0x8DC000u:
        return TCxCode::On;
    case 0x8BA000u:
        return TCxCode::Off;
    default:
        return TCxCode::None;
    }
}

TCxPlan PlanCx(const TCaptureMeta &Meta, uint64_t EndFrame, uint32_t ConfirmFields)
{
    TCxPlan plan;
    plan.EndFrame = EndFrame;
    const std::vector<TRun> runs = StatusRuns(Meta);
    if (runs.empty()) {
        // Segments stays empty here, as TCxPlan requires for a plan without status codes.
        plan.Status = Meta.HasVbi ? TCxStatus::NoStatusCode : TCxStatus::NoVbi;
        return plan;
    }
    plan.Status = TCxStatus::Found;
    const auto confirmed = [ConfirmFields](const TRun &Run) { return Run.Codes >= ConfirmFields; };
    // Falls back to the first run's state when no run reaches ConfirmFields. With ConfirmFields 0
    // or 1 every run is confirmed, so the first run decides.
    bool state = runs.front().On;
    for (const TRun &run : runs)
        if (confirmed(run)) {
            state = run.On;
            break;
        }
    const std::vector<uint64_t> starts = FieldStartFrames(Meta);
    // The opening segment covers the whole plan. A later switch shortens it through StartSegment.
    plan.Segments.push_back({0, EndFrame, 0, state});
    for (const TRun &run : runs) {
        // Runs alternate, so after skipping a short run the next confirmed run may share the
        // current state. Runs On(6), Off(2), On(5) therefore give no switch.
        if (!confirmed(run) || run.On == state)
            continue;
        state = run.On;
        // Field starts never decrease, so once a switch lies at or beyond EndFrame every later one
        // does too.
        if (starts[run.Field] >= EndFrame)
            break;
        // The first confirmed run has the starting state and is skipped above, so no switch is
        // placed at its field.
        StartSegment(plan.Segments, starts[run.Field], run.Field, state);
    }
    // Closes the last segment at the plan's end, whether or not the loop stopped early.
    plan.Segments.back().EndFrame = EndFrame;
    return plan;
}

std::vector<TModeSegment> ModeSegments(const TCxPlan &Plan, TCXMode OnMode)
{
    std::vector<TModeSegment> segments;
    for (const TCxSegment &segment : Plan.Segments)
        segments.push_back({segment.FirstFrame, segment.CxOn ? OnMode : TCXMode::Copy});
    return segments;
}

std::string FrameTimeText(uint64_t Frame, double RateHz)
{
    // The result is rounded once to whole milliseconds and then split. At 44100 Hz, frame
    // 108900000 is 2469387.755 ms, which becomes 2469388 and prints as 0:41:09.388. The hours
    // field has no upper limit.
    const uint64_t ms = uint64_t(std::llround(double(Frame) * 1000.0 / RateHz));
    char text[40];
    std::snprintf(text, sizeof text, "%llu:%02u:%02u.%03u",
                  static_cast<unsigned long long>(ms / 3600000), unsigned(ms / 60000 % 60),
                  unsigned(ms / 1000 % 60), unsigned(ms % 1000));
    return text;
}

namespace {

// "on 0:00:00.000–0:41:12.345"
std::string SegmentText(const TCxSegment &Segment, double RateHz)
{
    return std::string(Segment.CxOn ? "on " : "off ") + FrameTimeText(Segment.FirstFrame, RateHz)
            + SRangeDash + FrameTimeText(Segment.EndFrame, RateHz);
}

std::string StatusText(const TCxPlan &Plan)
{
    // Called only for a plan without status codes, so anything but NoVbi means NoStatusCode.
    return Plan.Status == TCxStatus::NoVbi ? SCxNoVbi : SCxNoStatusCode;
}

} // namespace

std::string CxPlanText(const TCxPlan &Plan, double RateHz)
{
    if (Plan.Status != TCxStatus::Found)
        return StatusText(Plan);
    std::string text = "CX ";
    for (size_t i = 0; i < Plan.Segments.size(); ++i)
        text += (i ? ", " : "") + SegmentText(Plan.Segments[i], RateHz);
    return text;
}

std::vector<std::string> CxPlanLines(const TCxPlan &Plan, double RateHz)
{
    if (Plan.Status != TCxStatus::Found)
        return {StatusText(Plan)};
    std::vector<std::string> lines;
    for (const TCxSegment &segment : Plan.Segments)
        lines.push_back("CX " + SegmentText(segment, RateHz) + ", frames "
                        + std::to_string(segment.FirstFrame) + SRangeDash
                        + std::to_string(segment.EndFrame) + ", from field "
                        + std::to_string(segment.FirstField));
    return lines;
}
