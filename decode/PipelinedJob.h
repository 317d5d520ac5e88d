// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decode/DecodeJob.h"

#include <cstdint>

// Runs a job with its stages overlapped, for one file on two cores: the
// calling thread runs the processor (and the job's hooks), an I/O thread
// reads and decodes blocks ahead of it and encodes and writes them behind
// it. Blocks pass between the two in the job's order through a ring of
// SlotCount block slots (each four buffers of one block), so memory stays
// flat whatever the file's length, and the processor remains one serial
// stream. The I/O thread gathers the encoded blocks into writes of about
// WriteBurstBytes (a block whose bytes end inside a frame goes out on its
// own), which costs the system far less than a write per block.
//
// The output file, the report and the processor's state at the end are those
// Job.RunJob() gives, with the same hooks called as often, all on the calling
// thread; abort, a refusal, a failing source and a processor mismatch end the
// same way. The sink sees the same bytes in fewer, larger writes. The
// reader may have read a few blocks ahead of what was processed (which
// matters only to a halted job's still-open input), and after a failed
// write the processor may have run a few blocks further than RunJob's
// before the job ends IncompleteOutput. If no thread can be started, the
// job runs as RunJob on the calling thread; an exception of a stage (out of
// memory in a source) ends the run and is thrown on the calling thread, as
// RunJob would throw it; so does a job with an OnBlockEncoded hook, which
// would otherwise run on the I/O thread. While Run runs, the job's source and
// sink belong to the I/O thread: the hooks must not touch them (the
// processor is theirs to use, as with RunJob), and read the block in hand
// through the job's accessors (InputLeft(), InputFramesRead() ...), not the
// source's counts.
class TPipelinedJob
{
public:
    static constexpr uint32_t DefaultSlotCount = 8;
    static constexpr uint32_t WriteBurstBytes = 256 * 1024;

    // SlotCount is at least 1 (1 runs the stages in turn).
    explicit TPipelinedJob(TDecodeJob &Job, uint32_t SlotCount = DefaultSlotCount);

    TDecodeJob::TJobReport Run();

private:
    TDecodeJob &Job;
    const uint32_t SlotCount;
};
