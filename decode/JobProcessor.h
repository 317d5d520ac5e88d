// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/cxmode.h"

#include <cstdint>

// What a decode job runs its blocks through: the CX expander for a decode
// (TDecodeJob wraps a TCXCalc itself), the encoder for cxencode, nothing for a
// copy. State carries over between blocks until the next Setup, so a file is
// one continuous signal; block sizes must not change the samples.
class TJobProcessor
{
public:
    TJobProcessor() = default;
    virtual ~TJobProcessor() = default;
    TJobProcessor(const TJobProcessor &) = delete;
    TJobProcessor &operator=(const TJobProcessor &) = delete;

    // Prepares a run from a cleared state, once per job before its first block.
    virtual void Setup(uint32_t SampleRate, int32_t Channels, TCXMode Mode) = 0;
    // The mode a job runs when it is given none.
    virtual TCXMode Mode() const = 0;
    // Processes frames 0 .. Count-1 (In == Out allowed); returns Count, or
    // fewer when the block is refused (the job then halts).
    virtual uint32_t Process(const double *InLeft, const double *InRight, double *OutLeft,
                             double *OutRight, uint32_t Count)
            = 0;
};
