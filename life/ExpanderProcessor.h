// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/cxcalc.h"
#include "decode/SegmentedProcessor.h"
#include "life/FileProcessor.h"

#include <memory>
#include <string>
#include <vector>

// The CX expander of a decode at one mode and level, at every rate from 8 to
// 384 kHz (the derived rate rows); for a capture, with the mode changed at
// the frames its metadata gives (TSegmentedProcessor).
class TExpanderProcessor final : public TFileProcessor
{
public:
    TExpanderProcessor(TCXMode Mode, double LevelDb);

    // The modes by input frame, from frame 0 on; Text names them in the
    // summary ("CX on 0:00:00.000–0:41:12.345, off …"). Before the job.
    bool TakeSegments(std::vector<TModeSegment> Segments, std::string Text) override;

    void Setup(uint32_t SampleRate, int32_t Channels, TCXMode Mode) override;
    TCXMode Mode() const override;
    uint32_t Process(const double *InLeft, const double *InRight, double *OutLeft, double *OutRight,
                     uint32_t Count) override;
    void StartsAt(uint64_t Frame) override;

    double LevelDb() const override { return Calc.Level(); }
    std::string SummaryDetail(TSampleEncoding Written) const override;
    std::string ClipAdvice(bool DamagedInput) const override;
    std::optional<std::string> BeyondFullScaleAdvice(bool DamagedInput) const override;
    const TCXCalc *Expander() const override { return &Calc; }
    bool SwitchesMode() const override { return Segmented != nullptr; }

private:
    TCXCalc Calc;
    TCXMode RunMode;
    std::unique_ptr<TSegmentedProcessor> Segmented;
    std::string SegmentsText;
};
