#pragma once

#include "decode/DecodeJob.h"
#include "sndfile/SampleSource.h"

#include <cstdint>
#include <fstream>
#include <string>

// cxdecode --trace: one CSV row per block of a decode (time, expander action,
// peak input and output, samples clipped), the window's meter over the whole
// file. Rows are written as the job runs; the end pass, which writes nothing
// to the output, gets no row.
class TDecodeTrace
{
public:
    // Creates Path (emptying it) and writes the header line; false when it
    // cannot be created or is the input.
    bool Open(const std::string &Path, const std::string &InputPath);

    // Hooks into Job's OnBlockEncoded after any handler already set there,
    // which still runs. Call before RunJob; this object, the job, the source and the
    // processor must outlive the run.
    void Attach(TDecodeJob &Job, const TSampleSource &Source, const TCXCalc &Calc);

    // Closes the file; false when any row could not be written.
    bool Close();

    uint64_t Rows() const { return FRows; }

private:
    std::ofstream File;
    uint64_t FRows = 0;
    uint64_t NextFrame = 0;
};
