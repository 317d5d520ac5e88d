// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calib/Alignment.h"
#include "calib/BandLevels.h"
#include "calib/CalibSource.h"
#include "cx/cxmode.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// Where the excerpts lie and how they are measured, in input frames.
struct TMatchLayout
{
    uint32_t SampleRate = 0; // the input's
    size_t WindowFrames = 0;
    size_t ExcerptFrames = 0; // a whole number of windows
    size_t LeadInFrames = 0; // decoded before an excerpt (fewer at the input's start)
    size_t PrerollFrames = 0; // settle the band filters before an excerpt's first window
    bool MidOnly = false; // measure the decoded input's mid (a mono reference)
};

// How well the input, decoded at one mode and level, matches the reference
// over the excerpts.
//
// Model. 20 ms windows of both in four bands (TBandLevels); per band the
// reference is its noise plus the decoded input times a constant gain (a
// chain's frequency response scales each band alike). The gain is the
// median of the windows' differences in dB, then the mean of those within
// 3 dB of it; the error is the RMS of the differences left, each capped at
// 3 dB, so that a few windows (a decay tail, an onset) cannot decide it.
// The reference's noise is its median power where the input is digital
// silence; without such windows each evaluation tries noise powers from the
// reference's floor (its quietest 2 % of windows) down in 1 dB steps, and
// none, and keeps the best. A window counts where both signals stand 10 dB
// over their own floor in that band (the noise, where known; else the
// quietest 2 % of windows, or 60 dB under the loud ones), unless that floor
// lies within 20 dB of the loud windows: a steady programme, every window
// counts.
class TMatcher
{
public:
    // Per excerpt, the capped squared differences summed and how many windows.
    struct TMatch
    {
        std::vector<double> Loss;
        std::vector<size_t> Count;
        // The same with a compressor's gain in the reference besides: the
        // same in every band, following the decoded input's envelope (up at
        // once, down with a 250 ms release), throughout or above a knee.
        std::vector<double> DynamicLoss;
        // The slope of that gain against the envelope, plus 1 (1: none).
        std::array<double, TBandLevels::Bands> BandSlope {};
        std::array<size_t, TBandLevels::Bands> BandWindows {}; // windows counted per band
        double GainDb = 0.0; // reference minus decoded, over all bands
        double ErrorDb() const; // infinite when no window counted
        double ExcerptErrorDb(size_t Excerpt) const;
        // The same without one excerpt.
        double ErrorWithoutDb(size_t Excerpt) const;
        double DynamicErrorDb() const;
        double DynamicErrorWithoutDb(size_t Excerpt) const;
        // The bands' slopes, weighted by their windows: 1 where the
        // reference's dynamics are the decode's.
        double SlopeOfDynamics() const;
        // The share of the mean squared difference that the compressor's
        // gain explains.
        double DynamicShare() const;
    };

    // Reads the input's excerpts [Starts[k], + ExcerptFrames) with their
    // lead-ins (excerpts that follow each other share one) and keeps them as
    // floats; reads the reference's excerpts along Line at the input's rate
    // and measures them. False when a read fails.
    bool Prepare(const TCalibSource &Reference, const TCalibSource &Input, const TAligner &Aligner,
                 const TAlignment &Line, const std::vector<int64_t> &Starts,
                 const TMatchLayout &Layout);

    // Mode CX 20 or CX 15 decodes (TCXCalc at the input's rate); any other
    // compares the input as it is. Safe to call from several threads at once.
    TMatch Evaluate(TCXMode Mode, double LevelDb) const;

    size_t Excerpts() const { return ReferencePower.size(); }

private:
    using TBandPowers = std::array<std::vector<double>, TBandLevels::Bands>;

    struct TRun // excerpts that follow each other, decoded in one go
    {
        uint64_t LeadInFrame = 0;
        size_t LeadInFrames = 0;
        std::vector<float> Left; // lead-in and compared part
        std::vector<float> Right;
        size_t FirstExcerpt = 0;
        size_t Excerpts = 0;
    };

    std::vector<TBandPowers> Measure(TCXMode Mode, double LevelDb) const;
    void SetTarget(const std::vector<TBandPowers> &InputPower);

    TMatchLayout Layout;
    std::vector<TRun> Runs;
    std::vector<TBandPowers> ReferencePower; // [excerpt][band][window]
    std::vector<std::array<std::vector<bool>, TBandLevels::Bands>> Counted;
    // Per band, the reference's noise powers to try; one when it is known.
    std::array<std::vector<double>, TBandLevels::Bands> Noise;
};
