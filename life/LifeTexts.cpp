// SPDX-License-Identifier: GPL-3.0-or-later
#include "life/LifeTexts.h"

#include "base/NumberText.h"
#include "base/QuoteName.h"
#include "batch/BatchStatus.h"

#include <cmath>

std::string WrittenSamplesText(TSampleEncoding Written, double Peak)
{
    // The bit depth is 8 times the sample's byte count, so 2 bytes reads "integer 16-bit"; Peak is
    // a linear amplitude, so 1.0 reads 0.0 dBFS and 0.5 about -6.0, while a Peak of 0 makes log10
    // return negative infinity.
    return (Written == TSampleEncoding::F32
                    ? std::string(", float")
                    : ", integer " + std::to_string(8 * SampleBytes(Written)) + "-bit")
            + NumberText(", peak %.1f dBFS", 20.0 * std::log10(Peak));
}

std::string SummaryText(const TFileReport &Report, const std::string &ShownOutput,
                        const std::string &Detail)
{
    // The rate is taken as a double, so every duration below is worked out in floating point.
    const double rate = Report.SampleRateHz;
    const double audioSeconds = double(Report.WrittenFrames) / rate;
    const uint32_t elapsedMs = Report.Job.ElapsedMs;
    std::string line = QuoteName(Report.Input) + " -> " + ShownOutput + ": "
            + std::to_string(Report.WrittenFrames) + " frames, ";
    // A stretch rebuilds the head rather than appending to it, saying where it starts in frames
    // and seconds: first frame 48000 at 48000 Hz gives "from frame 48000 (1.000 s), ".
    if (const std::optional<uint64_t> first = Report.StretchFirstFrame)
        line = QuoteName(Report.Input) + " -> " + ShownOutput + ": "
                + std::to_string(Report.WrittenFrames) + " frames from frame "
                + std::to_string(*first) + NumberText(" (%.3f s), ", double(*first) / rate);
    line += NumberText("%.3f s audio, ", audioSeconds) + std::to_string(elapsedMs) + " ms, ";
    // Speed is audio milliseconds over elapsed milliseconds, so 10 s of audio in 500 ms gives "20x
    // real time"; a job under one millisecond cannot be divided by, so it shows the audio
    // milliseconds as a lower bound after ">".
    if (elapsedMs > 0)
        line += NumberText("%.0fx real time", audioSeconds * 1000.0 / elapsedMs);
    else
        line += NumberText(">%.0fx real time", audioSeconds * 1000.0);
    // Detail is appended as given, with no separator added, and the job's counts close the line.
    return line + Detail + JobCountsText(Report.Job);
}

std::vector<TFileMessage> JobWarnings(const TDecodeJob::TJobReport &Job,
                                      const std::string &ShownInput, const std::string &ShownOutput,
                                      const char *Verb, const TFileProcessor &Processor)
{
    std::vector<TFileMessage> lines;
    // Input warnings carry the shown input as their subject and output warnings the shown output,
    // so AsReason later puts a name in front of the output's warnings only.
    const auto input = [&](const std::string &Text) {
        lines.push_back({TSeverity::Warning, ShownInput, Text});
    };
    const auto output = [&](const std::string &Text) {
        lines.push_back({TSeverity::Warning, ShownOutput, Text});
    };
    // Mismatches between the input's head and its file come first, in the order
    // DataMismatchWarnings gives them.
    for (const std::string &warning : DataMismatchWarnings(Job.InputMismatch, Verb))
        input(warning);
    if (Job.NonFiniteSamples > 0)
        input(std::to_string(Job.NonFiniteSamples)
              + " samples were infinite or NaN and were written as 0");
    // Damage is worked out once and passed to both advice calls, so their advice can allow for a
    // damaged input.
    const bool damaged = Job.DamagedInputSamples > 0;
    if (damaged)
        input(std::to_string(Job.DamagedInputSamples)
              + " input samples lie more than 1000 times beyond full scale: the input is damaged "
                "there, and the output with it");
    if (Job.ClippedSamples > 0)
        output(std::to_string(Job.ClippedSamples) + " samples clipped at full scale"
               + Processor.ClipAdvice(damaged));
    // The advice is asked for even when there are no such samples; when it is absent, the
    // processor makes such samples on purpose and no warning is given, however many there are.
    const std::optional<std::string> beyond = Processor.BeyondFullScaleAdvice(damaged);
    if (Job.BeyondFullScaleSamples > 0 && beyond)
        output(std::to_string(Job.BeyondFullScaleSamples)
               + " samples lie beyond full scale in the float output (kept as they are; a player "
                 "or a conversion to integers clips them)"
               + *beyond);
    if (Job.NonFiniteOutputSamples > 0)
        output(std::to_string(Job.NonFiniteOutputSamples) + " output samples are infinite or NaN");
    return lines;
}

std::string RunSummaryText(const std::vector<TFileReport> &Reports, double Seconds)
{
    // There is one counter per TFileStatus, indexed by its value, so the enum's four values Done,
    // Skipped, Failed and Stopped must stay in that order from 0.
    size_t counts[4] = {};
    for (const TFileReport &report : Reports)
        ++counts[size_t(report.Status)];
    const auto count = [&](TFileStatus Status) { return std::to_string(counts[size_t(Status)]); };
    std::string text = count(TFileStatus::Done) + " decoded, " + count(TFileStatus::Skipped)
            + " skipped, " + count(TFileStatus::Failed) + " failed";
    // Stopped files are named only when there are some: "12 decoded, 0 skipped, 0 failed, 2
    // stopped in " and then the clock text.
    if (counts[size_t(TFileStatus::Stopped)] > 0)
        text += ", " + count(TFileStatus::Stopped) + " stopped";
    return text + " in " + ClockText(Seconds);
}
