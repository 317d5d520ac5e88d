// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every result of a capture metadata reader must satisfy, for the two
// readers' fuzz targets: an error says so and hands out nothing; a read
// holds only values within their limits, and the plan made from it covers
// the .pcm without gaps, in segments TSegmentedProcessor takes.

#include "capture/CaptureMeta.h"
#include "capture/CaptureTexts.h"
#include "capture/CxPlan.h"

#include <cmath>
#include <cstring>
#include <string>

inline void CheckCaptureResult(const TCaptureMetaResult &Result, const std::string &Path)
{
    if (!Result.Ok()) {
        // The text of the error, the file's name, what was found.
        if (Result.Message.find(Path) == std::string::npos || !Result.Meta.Fields.empty()
            || Result.Meta.HasVbi)
            __builtin_trap();
        return;
    }
    const TCaptureMeta &meta = Result.Meta;
    const double rate = meta.Pcm.SampleRateHz;
    if (!Result.Message.empty() || meta.Fields.empty() || meta.Pcm.Bits < 1 || meta.Pcm.Bits > 64
        || !std::isfinite(rate) || rate <= 0.0 || rate > 1e6)
        __builtin_trap();
    for (const TCaptureField &field : meta.Fields)
        if ((field.AudioFrames && double(*field.AudioFrames) > std::ceil(rate))
            || (field.Line16Code && *field.Line16Code > 0xFFFFFF)
            || (field.Line16Code && !meta.HasVbi))
            __builtin_trap();

    const std::vector<uint64_t> starts = FieldStartFrames(meta);
    if (starts.size() != meta.Fields.size() + 1 || starts.front() != 0)
        __builtin_trap();
    for (size_t i = 1; i < starts.size(); ++i)
        if (starts[i] < starts[i - 1])
            __builtin_trap();

    // The plan over the metadata's frames and over a .pcm a little shorter.
    for (const uint64_t end : {starts.back(), starts.back() / 2}) {
        if (CheckPcmLength(meta, end).MetaFrames != starts.back())
            __builtin_trap();
        const TCxPlan plan = PlanCx(meta, end);
        const std::string text = CxPlanText(plan, rate);
        if (plan.Status != TCxStatus::Found) {
            if (!plan.Segments.empty() || text.empty())
                __builtin_trap();
            continue;
        }
        if (plan.Segments.empty() || plan.Segments.front().FirstFrame != 0
            || plan.Segments.back().EndFrame != end
            || CxPlanLines(plan, rate).size() != plan.Segments.size())
            __builtin_trap();
        for (size_t i = 1; i < plan.Segments.size(); ++i) {
            const TCxSegment &before = plan.Segments[i - 1], &segment = plan.Segments[i];
            if (before.EndFrame != segment.FirstFrame || segment.FirstFrame <= before.FirstFrame
                || before.CxOn == segment.CxOn || segment.FirstField <= before.FirstField
                || segment.FirstField >= meta.Fields.size())
                __builtin_trap();
        }
    }
}
