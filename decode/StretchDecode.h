#pragma once

#include "decode/DecodeJob.h"
#include "decode/PreviewSource.h"
#include "wav/WavFileOut.h"

#include <cstdint>
#include <functional>

// A stretch of a capture, in frames: [FromFrame, ToFrame).
struct TStretch
{
    uint64_t FromFrame = 0;
    uint64_t ToFrame = UINT64_MAX; // cut to the end of the data
};

// The frames of Seconds at Rate, rounded to the nearest frame.
uint64_t SecondsToFrames(double Seconds, uint32_t Rate);

// Decodes only a stretch of an open preview source into WavOut (open and
// empty): a WAV file with the input's format whose data are the bytes a
// whole decode with the source's mode and level holds for those frames (with
// the source's lead-in before FromFrame, processed and not written).
// Result: Done; Aborted when Abort said so between blocks (a valid file of
// what was written); IncompleteOutput when a write fell short. The writer is
// closed in every case; Source is left after the stretch.
TJobResult DecodeStretch(TPreviewSource &Source, TWavFileOut &WavOut, const TStretch &Stretch,
                         const std::function<bool()> &Abort = {});
