// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/ReferenceLevel.h"
#include "cx/cxglr.h"
#include "cx/cxmode.h"
#include "cx/leadlagfilt.h"

#include <cstdint>
#include <functional>

// Block-wise CX decoder for stereo doubles (full scale 1.0).
//
// Modes (cx/cxmode.h): CX 20 and CX 15 run the full expander, FilterOnly the
// lead-lag filters alone, any other value copies input to output. In CX 20 and CX 15 both channels
// are divided by the reference level, filtered into the shared detector, divided by its gain and
// multiplied back: the output is the input divided by the gain, the level only scales what the
// detector sees.
//
// Filter and detector state carry over between blocks until the next Setup,
// so a file is processed as one continuous signal.

// Where Setup finds the lead-lag rows (cx/leadlagfilt.h).
enum class TRateRows {
    // The table's rows at 44100, 48000 and 96000 Hz; at any other rate
    // identity filters and the fixed block capacity.
    Tabled,
    // The table's rows at its rates and the model's rows (LeadLagRowFor) at
    // any other rate in LeadLagMinRateHz..LeadLagMaxRateHz, with a block
    // capacity of 100 ms: what a decode at such a rate needs.
    Derived,
};

class TCXCalc
{
public:
    // Called after every block processed in CX 20 or CX 15 with the expander action
    // in dB, before Process returns. The owner shows it; unset, it is skipped.
    using TActionReportEvent = std::function<void(double ActionDb)>;

    TCXCalc();
    TCXCalc(const TCXCalc &) = delete;
    TCXCalc &operator=(const TCXCalc &) = delete;

    // Prepares a job: clears all state, loads the filter row for Mode and
    // SampleRate and sets the block capacity. With the tabled rows (the
    // default): CX 20 and CX 15 at 44100, 48000 or 96000 Hz load the table's
    // row and get 100 ms of audio (SampleRate / 10 frames); every other mode
    // and rate keeps identity filters and 9600 frames (76800 bytes). With the
    // derived rows (SetRateRows): CX 20 and CX 15 get a row and 100 ms at
    // every rate in LeadLagMinRateHz..LeadLagMaxRateHz; other modes at such a
    // rate the larger of 9600 frames and 100 ms; outside the range 9600 frames
    // and identity filters. The detector's coefficients follow any rate.
    // SampleRate must be positive.
    void Setup(uint32_t SampleRate, int32_t Channels, TCXMode Mode);

    // Which rows the following Setups load; a caller that decodes at rates
    // the table lacks asks for the derived ones.
    void SetRateRows(TRateRows Rows) { FRateRows = Rows; }
    TRateRows GetRateRows() const { return FRateRows; }

    // Takes effect from the next frame; the filter rows stay until the next Setup.
    void SetMode(TCXMode Mode);

    // Reference level in dB (cx/ReferenceLevel.h); applies from the next
    // frame. The processor works with its gain, GetLevelFactor().
    void SetLevel(double Db);
    double Level() const { return LevelDb; }

    // Processes frames 0 .. Count-1. Returns Count, or 0 when the block is
    // refused (no Setup yet, Channels other than 2, Count of 0, an absent array,
    // or Count above CapacityFrames()); a refused block changes nothing.
    // In place (In == Out) is allowed.
    uint32_t Process(const double *InLeft, const double *InRight, double *OutLeft, double *OutRight,
                     uint32_t Count);

    TActionReportEvent OnActionReport;

    int32_t GetChannels() const { return Channels; }
    uint32_t GetSampleRate() const { return SampleRate; }
    TCXMode GetMode() const { return Mode; }
    // The block capacity: WorkBytes per channel's work array, that is
    // CapacityFrames() frames of doubles.
    uint32_t GetWorkBytes() const { return WorkBytes; }
    uint32_t CapacityFrames() const { return WorkBytes / sizeof(double); }
    // The reference level as a gain: 10^(Level() / 20).
    double GetLevelFactor() const { return LevelFactor; }
    double GetAction() const { return Detector.GetAction(); }

    const TLeadLagFilter &GetFilterLeft() const { return FilterLeft; }
    const TLeadLagFilter &GetFilterRight() const { return FilterRight; }
    const TCXGainLevelDetector &GetDetector() const { return Detector; }

private:
    void SelectFilterCoefficients();
    void ExpandBlock(const double *InLeft, const double *InRight, double *OutLeft, double *OutRight,
                     uint32_t Count);

    int32_t Channels = 0;
    uint32_t SampleRate = 0;
    TCXMode Mode {}; // 0: copies
    TRateRows FRateRows = TRateRows::Tabled;
    uint32_t WorkBytes = 0;
    double LevelDb = ReferenceLevel::DefaultDb;
    double LevelFactor = 0.0;
    TLeadLagFilter FilterLeft;
    TLeadLagFilter FilterRight;
    TCXGainLevelDetector Detector;
};
