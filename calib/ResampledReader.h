// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calib/CalibSource.h"

#include <cstddef>

// Reads stretches of a source at another spacing of frames through libsoxr
// (a band-limited interpolation): frame j of a read holds the source at
// frame Start + j * Step, to within half an output frame for the read as a
// whole. Outside the source's frames it reads silence. Each read runs the
// resampler from Margin() source frames before the stretch to as many after
// it, so the filter's edges never reach the frames handed out; memory is a
// few blocks, whatever the length.
class TResampledReader
{
public:
    // Quick: libsoxr's low quality (its pass band to 0.71 of the lower
    // Nyquist frequency), for fingerprints that need no more; else high.
    enum class TQuality { High, Quick };

    explicit TResampledReader(const TCalibSource &Source, TQuality Quality = TQuality::High);

    // Stereo: Left and Right hold Frames frames each; Held, when given, gets
    // the source frame that frame 0 really holds (within Step / 2 of Start).
    // False when the source fails to deliver a frame inside its data or the
    // resampler fails.
    bool Read(double Start, double Step, size_t Frames, double *Left, double *Right,
              double *Held = nullptr) const;

    // The mean of both channels.
    bool ReadMono(double Start, double Step, size_t Frames, double *Mono,
                  double *Held = nullptr) const;

    // Source frames read beyond each end of a stretch.
    static constexpr size_t Margin() { return 4096; }

private:
    bool Run(double Start, double Step, size_t Frames, unsigned Channels, double *First,
             double *Second, double *Held) const;

    const TCalibSource &Source;
    TQuality Quality;
};
