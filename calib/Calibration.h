#pragma once

#include "calib/MusicSignal.h"
#include "cx/cxmode.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Fills Left and Right with Frames frames from StartFrame on. Returns the
// frames delivered: fewer than asked only at the end of the data; fewer
// inside the data is a read failure.
using TFrameReader
        = std::function<size_t(uint64_t StartFrame, size_t Frames, double *Left, double *Right)>;

// One stereo recording as the calibration sees it.
struct TCalibSource
{
    TFrameReader Read;
    uint64_t Frames = 0;
    uint32_t SampleRate = 0;
};

// A source over a signal in memory; Signal must outlive the source.
TCalibSource MemorySource(const TStereoSignal &Signal, uint32_t SampleRate);

struct TCalibOptions
{
    double MaxOffsetSeconds = 10.0; // either way
    double MaxDriftFraction = 0.0005; // rate difference between the two captures
    int Excerpts = 8;
    double ExcerptSeconds = 8.0; // compared
    // Decoded before each excerpt so the detector settles. Its second stage
    // keeps a 2 s memory; 3 s left enough of it to move a level by 0.2 dB.
    double LeadInSeconds = 5.0;
    // Above this residual at the best level the two are not the same
    // programme. Matched test pairs (offset, gain, noise, drift) stay under
    // 0.3 dB, different programmes come out above 10 dB.
    double NotSameProgrammeDb = 3.0;
    int Threads = 0; // decoding workers; 0: one per core
};

enum class TCalibStatus {
    Matched,
    NotSameProgramme,
    RateMismatch, // rates differ, or one is zero
    TooShort, // not enough overlap for one excerpt
    ReadFailed,
};

// Match error of the input decoded at one mode and level.
struct TCalibPoint
{
    TCXMode Mode = TCXMode::CX20;
    double LevelDb = 0.0;
    double ErrorDb = 0.0;
};

// Where an excerpt of the input was found in the reference.
struct TCalibExcerpt
{
    uint64_t InputFrame = 0; // first compared frame
    int64_t OffsetFrames = 0; // reference frame = input frame + OffsetFrames
    double Correlation = 0.0; // of the level envelopes, -1 .. 1
};

struct TCalibResult
{
    TCalibStatus Status = TCalibStatus::TooShort;
    TCXMode Mode = TCXMode::CX20; // best, when Matched or NotSameProgramme
    double LevelDb = 0.0; // on the 0.1 dB grid
    double ErrorDb = 0.0; // residual at the best point
    double GainDb = 0.0; // reference level minus decoded level at the best point
    std::vector<TCalibPoint> Table; // every point tried, by mode then level
    std::vector<TCalibExcerpt> Excerpts;
};

// Finds the mode (CX 20 or CX 15) and reference level (-20.0 .. 0.0 dB in
// 0.1 dB steps) at which Input, decoded by TCXCalc, best matches Reference,
// a clean recording of the same programme.
//
// Method. Alignment: level envelopes in dB are correlated, first 100 ms
// windows in 10 ms steps over a stretch of up to 30 s in the middle of the
// input (offset up to MaxOffsetSeconds either way), then per excerpt 10 ms
// windows in 1 ms steps around that offset, as far as the drift allows.
// Excerpts: among evenly spaced candidates, those whose levels spread widest
// (the level shows where passages cross the expander's knee). Search: each
// excerpt is decoded after its lead-in at every level of a 2 dB grid in both
// modes; for a mode within 1.5 times the best error there, at the 1 dB levels
// either side of its minimum, then on the 0.1 dB grid within 0.4 dB of the
// vertex of a parabola through the best 1 dB point and its neighbours, walking
// on while the best point is at the edge. Match error: the RMS difference in
// dB of 20 ms levels of decoded input and reference after the best constant
// gain, over the windows where the reference stands at least 10 dB above its
// own floor (its quietest 2 %), so a different noise floor does not weigh in.
//
// Limits: one constant offset per excerpt, so drift shows as up to
// drift x ExcerptSeconds / 2 of misalignment at the excerpt ends; equal rates
// only; a programme without passages near the knee leaves the level loosely
// determined (the table then shows a flat minimum).
TCalibResult Calibrate(const TCalibSource &Reference, const TCalibSource &Input,
                       const TCalibOptions &Options = {});
