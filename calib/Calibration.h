// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calib/Alignment.h"
#include "calib/CalibSource.h"
#include "cx/cxmode.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

// The steps of a calibration, in order, for a front that shows them.
enum class TCalibStep {
    Aligning, // the passage the two share sought, and the two placed along it
    Excerpts, // excerpts chosen, aligned finely and read
    Levels, // the levels tried in both modes
};

struct TCalibOptions
{
    // How far apart the two may hold the same passage, either way (infinite:
    // anywhere in either).
    double MaxOffsetSeconds = std::numeric_limits<double>::infinity();
    // The shortest passage the two must share: five excerpts of 4 s.
    double MinOverlapSeconds = 20.0;
    // The widest uncertainty an answer may have.
    double UsefulDb = 0.2;
    double MaxDriftFraction = 0.0005; // clock difference of the two captures
    int Excerpts = 8; // at most; fewer when the overlap or the memory allows fewer
    // Compared, each; in a passage shorter than five of them, a fifth of it
    // (not under 4 s).
    double ExcerptSeconds = 8.0;
    // Decoded before each excerpt so the detector settles. Its second stage
    // keeps a 2 s memory: 3 s left enough of it to move a level by 0.2 dB,
    // 5 s an excerpt's own level by 0.4 dB on a clean pair.
    double LeadInSeconds = 10.0;
    // Above this residual at the best level the two are not the same
    // programme. The error is capped at 3 dB a window: pairs of another
    // programme that align by chance (the same arpeggio grid) came out at
    // 2.2 dB, matched pairs through the test chains under 1 dB.
    double NotSameProgrammeDb = 1.5;
    int Threads = 0; // decoding workers; 0: one per core
    // Told as each step begins, on the calling thread; may be empty.
    std::function<void(TCalibStep)> OnStep;
};

enum class TCalibStatus {
    Matched, // a level to use
    Uncertain, // a best level, but not one to trust: Doubts says why
    NotSameProgramme, // no common passage found, or the best match is still far off
    // The input matches the reference as it is: a file against itself, or
    // every decode matches worse than none by NotEncodedMarginDb or more.
    NotEncoded,
    // The reference's level-dependent gain is not the decode's at any level
    // (a compressed or limited master): the level cannot be told from it.
    OtherDynamics,
    InputSilent,
    ReferenceSilent,
    NoRate, // a sample rate of zero
    TooShort, // the passage the two share is shorter than MinOverlapSeconds
    ReadFailed,
};

// Why a best level is not given as the answer (Status Uncertain).
struct TCalibDoubts
{
    bool ModesClose = false; // the other mode matches nearly as well, or wins without an excerpt
    // The uncertainty is wider than an answer may be (UsefulDb), or the
    // excerpts match well each at its own level but badly at one.
    bool Wide = false;
    bool AtEdge = false; // the best level is the lowest or the highest of the range
    bool Flat = false; // the match hardly changes with the level
    bool Any() const { return ModesClose || Wide || AtEdge || Flat; }
};

// Match error of the input decoded at one mode and level.
struct TCalibPoint
{
    TCXMode Mode = TCXMode::CX20;
    double LevelDb = 0.0;
    double ErrorDb = 0.0;
    std::vector<double> ExcerptErrorDb; // the same per excerpt, in Excerpts' order
    // With a level-dependent gain per band fitted, and that gain's slope
    // (reference dB per decoded dB, 1 for the same dynamics).
    double DynamicErrorDb = 0.0;
    double Slope = 1.0;
};

// Where an excerpt of the input was found in the reference, and the level it
// calls for on its own.
struct TCalibExcerpt
{
    uint64_t InputFrame = 0; // first compared frame
    double ReferenceFrame = 0.0; // the reference frame (its own rate) that holds it
    double Strength = 0.0; // waveform correlation peak over its RMS; no clear peak below 12
    double LevelDb = 0.0; // its best level in the chosen mode (a parabola's vertex)
    bool HasLevel = false; // false: its error has no minimum inside the levels tried
};

// The best point of one mode.
struct TCalibModeBest
{
    TCXMode Mode = TCXMode::CX20;
    double LevelDb = 0.0;
    double ErrorDb = 0.0;
};

struct TCalibResult
{
    TCalibStatus Status = TCalibStatus::TooShort;
    // The best point (Matched or Uncertain; also NotSameProgramme and
    // NotEncoded when a table was made): always a point of Table, with its error.
    TCXMode Mode = TCXMode::CX20;
    double LevelDb = 0.0; // on the 0.1 dB grid
    double ErrorDb = 0.0;
    // How far LevelDb may be off: the levels the match cannot tell from it
    // (LowDb .. HighDb: its flat bottom), the spread of the level when one
    // excerpt at a time is left out (jackknife, where the excerpts disagree)
    // and a floor for what all excerpts share.
    double UncertaintyDb = 0.0;
    double LowDb = 0.0;
    double HighDb = 0.0;
    bool Open = false; // the levels beyond LowDb or HighDb may belong too (not tried)
    double UsefulDb = 0.0; // the widest uncertainty an answer may have
    // What the level cannot explain, at the best point (Matched, Uncertain,
    // OtherDynamics): the share of the mean squared difference that a
    // compressor's gain in the reference explains, and the best level with
    // that gain fitted.
    double DynamicShare = 0.0;
    double DynamicLevelDb = 0.0;
    double NotEncodedMarginDb = 0.0; // with NotEncoded from a table
    double GainDb = 0.0; // reference level minus decoded level at the best point
    double UndecodedErrorDb = 0.0; // the input compared without decoding (when aligned)
    TCalibModeBest Best[2]; // CX 20, then CX 15
    TCalibDoubts Doubts;
    TAlignment Alignment; // found between the two
    TOverlap Overlap; // the passage they share (from NotSameProgramme on, when found)
    TChannelMap Channels;
    double MinOverlapSeconds = 0.0; // with TooShort: what the passage falls short of
    std::vector<TCalibPoint> Table; // every point tried, by mode then level
    std::vector<TCalibExcerpt> Excerpts;
};

// Finds the mode (CX 20 or CX 15) and reference level (-20.0 .. 0.0 dB in
// 0.1 dB steps) at which Input, decoded by TCXCalc at its own rate, best
// matches Reference: the same programme without CX, at any rate, through any
// playback chain whose frequency response is smooth.
//
// Passage (TOverlapFinder): the longest passage the two share, wherever it
// lies in either (within MaxOffsetSeconds when that is finite); shorter than
// MinOverlapSeconds: TooShort. Channels (TAligner::FindChannels): a mono
// reference is matched against the input's mid, swapped or inverted channels
// are put back. Alignment (TAligner): band-level shapes around the passage's
// line, then the waveforms per excerpt to a fraction of a frame; a line
// through the excerpts gives offset and clock difference, and the
// reference's excerpts are read along it at the input's rate (libsoxr), so
// rate and clock differences both vanish. Excerpts: the passage cut into
// excerpts and, where it holds more than wanted, those whose input levels
// spread widest (the level shows where passages cross the expander's
// knee); each decoded after its lead-in (or from the input's start). Match
// error: TMatcher (the reference flattened by the chain's response, four
// bands, a gain and the reference's noise fitted per band, capped
// differences; and the same with a compressor's gain in the reference).
//
// Search: a 2 dB grid in both modes; then, per mode, the 1 dB levels either
// side of its minimum and the 0.1 dB grid within 0.4 dB of a parabola's
// vertex, walking on while the best point is at the window's edge; then the
// levels beyond the flat bottom's ends while they belong to it.
//
// Verdict (JudgeLevels): the uncertainty from the flat bottom, the jackknife
// and the excerpts' own levels; Uncertain when it is wider than UsefulDb,
// when the other mode comes within 5 % of the best error or wins without one
// excerpt, when the best level is at the edge of the range, or when the
// error moves by less than 0.2 dB over the range. OtherDynamics when a
// compressor's gain explains more than 5 % of the best level's mean squared
// difference, or when that gain moves the best level. NotEncoded when the undecoded input matches
// within 0.05 dB (a file against itself: no table then), or better than every decode by
// NotEncodedMarginDb; NotSameProgramme when no common passage is found or the excerpts, each at its
// best level, still match worse than NotSameProgrammeDb.
//
// Reads: each source from one thread at a time (the two at once while the
// passage is sought). Memory: the input's excerpts are held as floats, at
// most about 48 MB (fewer excerpts at high rates), and both recordings'
// fingerprints (12 MB an hour); the reference is read an excerpt at a time.
TCalibResult Calibrate(const TCalibSource &Reference, const TCalibSource &Input,
                       const TCalibOptions &Options = {});
