// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/cxcalc.h"
#include "decode/JobProcessor.h"
#include "decode/SegmentedProcessor.h"
#include "pcm/SampleEncoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a file's decode life runs its blocks through (the expander, the
// encoder, a copy), with what it has to say of the run in the report. One per
// file: files decoded at once each have their own.
class TFileProcessor : public TJobProcessor
{
public:
    // The reference level it runs at, for the report.
    virtual double LevelDb() const = 0;
    // The summary's words on the run after its counts, e.g. ", action 3.1 dB";
    // Written is the encoding of the output.
    virtual std::string SummaryDetail(TSampleEncoding Written) const = 0;
    // What helps against samples an integer output clipped, after "N samples
    // clipped at full scale"; DamagedInput: the input held damaged samples.
    virtual std::string ClipAdvice(bool DamagedInput) const = 0;
    // The same for samples beyond full scale in a float output; none: such
    // samples are what the processor is meant to make, no warning.
    virtual std::optional<std::string> BeyondFullScaleAdvice(bool DamagedInput) const = 0;
    // Notes on a complete run.
    virtual std::vector<std::string> Notes() const { return {}; }
    // The expander, for a trace of its action; none for other processors.
    virtual const TCXCalc *Expander() const { return nullptr; }
    // A capture's modes by input frame, with their summary text; false when
    // the processor has no modes to change (the encoder, a copy).
    virtual bool TakeSegments(std::vector<TModeSegment> /*Segments*/, std::string /*Text*/)
    {
        return false;
    }
    // Whether the mode changes during the run (a capture's CX segments): a
    // trace then says each block's mode.
    virtual bool SwitchesMode() const { return false; }
    // The input frame the job's first frame is (a stretch starts inside the
    // input); before the job.
    virtual void StartsAt(uint64_t /*Frame*/) { }
};
