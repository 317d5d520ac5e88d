#pragma once

#include "pcm/pcmcodec.h"
#include "wav/WavFileIn.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A WAV input read as stereo doubles (full scale 1.0) at any frame position,
// for the tools that take excerpts or read a whole file in their own blocks.
// The head is parsed and accepted as cxdecode accepts an input; samples are
// converted by the job's codec. Reads never write to the file.
class TWavFrameReader
{
public:
    TWavFrameReader();
    ~TWavFrameReader();
    TWavFrameReader(const TWavFrameReader &) = delete;
    TWavFrameReader &operator=(const TWavFrameReader &) = delete;

    // Opens Path and accepts it (head, format, two channels). False with the
    // user text in Error (path included) when it is refused.
    bool Open(const std::string &Path, std::string &Error);

    // Fills Left and Right with up to Frames frames from StartFrame on and
    // returns the frames delivered: fewer only at the end of the data, or on
    // a read error inside it. Safe to call from several threads at once.
    size_t Read(uint64_t StartFrame, size_t Frames, double *Left, double *Right) const;

    // Whole frames the file holds, also when its data chunk claims more.
    uint64_t Frames() const { return FFrames; }
    uint32_t SampleRate() const { return In->SampleRate(); }
    const TWavHeader &Header() const { return In->Header(); }
    const TPcmFormat &Format() const { return FFormat; }

private:
    std::unique_ptr<TWavFileIn> In; // holds the shared lock while open
    int Fd = -1; // a second descriptor for positioned reads
    uint64_t FFrames = 0;
    TPcmFormat FFormat;
};
