// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calib/CalibSource.h"
#include "calib/ResampledReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Where the input's programme sits in the reference: the reference holds
// input time t (seconds) at its own time OffsetSeconds + Scale * t. Scale
// below 1: the reference runs fast against the input (it holds the programme
// in fewer of its own seconds).
struct TAlignment
{
    double OffsetSeconds = 0.0;
    double Scale = 1.0;
};

// A stretch of the input that the reference holds, and roughly where.
struct TOverlap
{
    TAlignment Line;
    double InputFirstSeconds = 0.0;
    double InputLastSeconds = 0.0; // the stretch's end
};

// How the reference's channels hold the input's.
struct TChannelMap
{
    bool Mono = false; // the reference's channels are one signal: compare the input's mid
    bool Swapped = false; // the reference's left holds the input's right, and the other way
    bool LeftInverted = false; // the reference's left channel (as in its file) is inverted
    bool RightInverted = false;
    bool operator==(const TChannelMap &) const = default;
};

// Source with the channels put back as Map found them (swapped back,
// inverted back); Source must outlive it.
TCalibSource MappedSource(const TCalibSource &Source, const TChannelMap &Map);

// Finds the alignment in two steps, neither of which the expander biases.
//
// Coarse (FindCoarse): blocks of 8 s spread over a stretch of the input and
// the reference around where a rougher line puts them, mixed to mono and
// resampled to 8 kHz, become band-level shapes:
// 24 bands from 100 Hz to 3.6 kHz in 64 ms frames every 5 ms, in dB, each
// frame's mean over the bands taken away (the expander's gain, any level
// difference) and each band's mean over the frames (a chain's frequency
// response). Their normalised correlation over +-ReachSeconds (widened by
// MaxDrift times the block's distance from the first) peaks where the same notes and syllables
// sit; the line that most block peaks agree with (within 15 ms, at most
// MaxDrift steep) gives offset and scale to about 1 ms. Shapes rather than
// waveforms here: on sustained tones a waveform correlation has a peak at
// every common period of the notes and locks onto recurring chords.
//
// Fine (Refine): per excerpt, the generalised cross-correlation of the
// waveforms (the cross-spectrum over its magnitude, 100 Hz to 8 kHz, so every
// band counts alike and neither the expander's slow gain nor a chain's
// frequency response moves the peak) with the reference resampled along the
// coarse line to the input's rate, +-MaxLagFrames around it, to a fraction
// of a frame. A line through the excerpts whose peaks are clear and agree
// (within 0.1 ms) replaces the coarse one; where no two agree (sustained
// tones again) the coarse line stays.
class TAligner
{
public:
    TAligner(const TCalibSource &Reference, const TCalibSource &Input);

    enum class TCoarse {
        Found,
        NoMatch, // blocks with sound found no common offset
        InputSilent, // no block of the input holds sound
        ReferenceSilent,
        ReadFailed,
    };
    // Searches the stretch of Around, +-ReachSeconds around its line.
    TCoarse FindCoarse(const TOverlap &Around, double ReachSeconds, double MaxDrift,
                       TAlignment &Line);

    // What the fine step found for one excerpt.
    struct TLocated
    {
        double ReferenceFrame = 0.0; // that holds the excerpt's first frame, along the line used
        double Strength = 0.0; // peak over the correlation's RMS away from it; clear from 12
        bool Agrees = false; // on the line Refine returned
    };

    // How the reference's channels hold the input's, from up to four
    // stretches of 4 s in [FirstSeconds, LastSeconds) of the input: mono when
    // the reference's side signal stays 30 dB under its mid; else per pair
    // of channels the waveform correlation (as Refine's, +-MaxLagFrames
    // around Line) says which holds which and with which sign. Where it
    // cannot tell (channels that hold one signal), the channels stay as they
    // are. False only when a read fails.
    bool FindChannels(const TAlignment &Line, double FirstSeconds, double LastSeconds,
                      size_t MaxLagFrames, TChannelMap &Map) const;

    // Refines Line from the excerpts [Starts[k], Starts[k] + Frames) of the
    // input; Located gets one entry per excerpt. False only when a read fails.
    bool Refine(const std::vector<int64_t> &Starts, size_t Frames, size_t MaxLagFrames,
                double MaxDrift, TAlignment &Line, std::vector<TLocated> &Located) const;

    // The reference frame (at the reference's rate) that holds input frame
    // InputFrame, and the reference frames per input frame, along Line.
    double ReferenceFrame(const TAlignment &Line, double InputFrame) const;
    double ReferenceStep(const TAlignment &Line) const;

    // Coarse blocks that agreed, of those that held sound in both captures.
    int AgreeingBlocks() const { return Agreeing; }
    int SoundBlocks() const { return Sounding; }

private:
    bool Locate(const TAlignment &Line, uint64_t Start, size_t Frames, size_t MaxLagFrames,
                TLocated &Found) const;

    const TCalibSource &Reference;
    const TCalibSource &Input;
    TResampledReader ReferenceReader;
    TResampledReader InputReader;
    int Agreeing = 0;
    int Sounding = 0;
};
