// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decode/DecodeJob.h"
#include "life/FileProcessor.h"
#include "life/FileReport.h"
#include "pcm/SampleEncoding.h"

#include <string>
#include <vector>

// The texts of a file's report that every ability shares: its summary line
// and the warnings on the samples it wrote. Names come quoted.

// ", integer 16-bit, peak -1.2 dBFS" or ", float, peak ...": what was written.
std::string WrittenSamplesText(TSampleEncoding Written, double Peak);

// "IN -> OUT: N frames, S s audio, E ms, Rx real time" (a stretch: "N frames
// from frame F (T s)"), Detail, then the samples the job changed.
std::string SummaryText(const TFileReport &Report, const std::string &ShownOutput,
                        const std::string &Detail);

// The warnings of a finished job: the input's head against its file,
// non-finite and damaged input samples (about the input), clipped, beyond
// full scale and non-finite output samples (about the output), with the
// Processor's advice. Verb: what the job did with the samples.
std::vector<TFileMessage> JobWarnings(const TDecodeJob::TJobReport &Job,
                                      const std::string &ShownInput, const std::string &ShownOutput,
                                      const char *Verb, const TFileProcessor &Processor);

// The closing line of a run of many files: "12 decoded, 0 skipped, 0 failed
// in 1:05" (and ", 2 stopped" before " in" when a stop ended files).
std::string RunSummaryText(const std::vector<TFileReport> &Reports, double Seconds);
