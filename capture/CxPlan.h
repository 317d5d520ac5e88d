// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/CaptureMeta.h"
#include "decode/SegmentedProcessor.h"

#include <cstdint>
#include <string>
#include <vector>

// Where a capture is CX-encoded, from the programme status code the disc
// carries in VBI line 16 of its fields (IEC 60857): a code with
// (code & 0xFFF000) == 0x8DC000 says CX on, 0x8BA000 CX off, any other code
// says nothing. The low 12 bits are not looked at: some discs fail the
// code's parity check and still carry the right status.
//
// The state changes where a run of CxConfirmFields status codes agree on
// the other state; codes of the current state, fields without a code and
// fields with a code that says nothing leave the state, and a shorter run
// (a misread field) changes nothing. The change is placed at the first
// field of the run that confirms it, not at the field that completes it:
// the plan is made from the whole metadata before the decode, so the switch
// falls where the disc switched. The state before the first code is that
// of the first confirmed run (or, where no run is long enough, of the first
// code), so a misread first code does not colour the start.

// Five status codes: more than two frames' worth of fields, so that a
// damaged frame (both its fields misread alike) cannot switch the state,
// yet 83 ms of NTSC (100 ms PAL): far shorter than any programme part a
// disc codes differently. A misread code that happens to say the other
// state is rare (its prefix differs from the other's in four bits); a
// damaged code usually says nothing, which keeps the state anyway.
inline constexpr uint32_t CxConfirmFields = 5;

enum class TCxStatus {
    Found, // at least one field carries a status code: the segments hold
    NoVbi, // the metadata holds no VBI codes (the VBI step has not run)
    NoStatusCode, // VBI codes, but none with a CX status
};

struct TCxSegment
{
    uint64_t FirstFrame = 0;
    uint64_t EndFrame = 0; // the next segment's FirstFrame; the last: the plan's end
    uint64_t FirstField = 0; // the field the segment starts with (from 0)
    bool CxOn = false;

    bool operator==(const TCxSegment &) const = default;
};

struct TCxPlan
{
    TCxStatus Status = TCxStatus::NoVbi;
    // Found: in order, covering 0 .. EndFrame without gaps, neighbours in
    // different states. Otherwise empty.
    std::vector<TCxSegment> Segments;
    uint64_t EndFrame = 0;
};

// The plan for the first EndFrame frames of the capture (the .pcm's frames):
// switches at or beyond EndFrame are dropped, the last segment ends there.
// Field frames as FieldStartFrames gives them.
TCxPlan PlanCx(const TCaptureMeta &Meta, uint64_t EndFrame,
               uint32_t ConfirmFields = CxConfirmFields);

// A field's line-16 code as a status: on, off, or nothing.
enum class TCxCode { None, On, Off };
TCxCode CxCodeOf(uint32_t Line16Code);

// The plan as TSegmentedProcessor takes it: CX on as OnMode, off as Copy.
// Empty for a plan without status codes.
std::vector<TModeSegment> ModeSegments(const TCxPlan &Plan, TCXMode OnMode = TCXMode::CX15);

// The summary's line: "CX on 0:00:00.000–0:41:12.345, off 0:41:12.345–0:58:00.000"
// (times at the exact RateHz, to the millisecond); for a plan without codes
// the text of its status (SCxNoVbi, SCxNoStatusCode).
std::string CxPlanText(const TCxPlan &Plan, double RateHz);
// One line a segment for the log, the trace and the provenance, to the
// frame and field: "CX on 0:00:00.000–0:41:12.345, frames 0–108900000, from field 0".
std::vector<std::string> CxPlanLines(const TCxPlan &Plan, double RateHz);
// "1:02:03.456": Frame at RateHz, to the nearest millisecond.
std::string FrameTimeText(uint64_t Frame, double RateHz);
