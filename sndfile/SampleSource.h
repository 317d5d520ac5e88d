#pragma once

#include "sndfile/SampleEncoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the decode job needs of an input beside the WAV reader: format fields
// in the reader's terms, and the sample bytes block by block in the codec's
// layout (see TSampleEncoding), so TPcmFormat {BlockAlign(), Channels(),
// FormatTag()} decodes them exactly as it decodes the same samples from a WAV
// data chunk. A block is at most BlockFrames() whole frames; a source never
// hands out part of a frame.
class TSampleSource
{
public:
    // ReadBlock results besides a positive byte count.
    static constexpr int64_t ReadEnd = 0; // all frames delivered
    static constexpr int64_t ReadFailed = -1; // read or decoder error; ErrorText() says which
    // The stream ended inside a frame; the whole frames before it were
    // delivered, DroppedBytes() were not.
    static constexpr int64_t ReadCutFrame = -2;

    TSampleSource() = default;
    virtual ~TSampleSource() = default;
    TSampleSource(const TSampleSource &) = delete;
    TSampleSource &operator=(const TSampleSource &) = delete;

    // Reads the next block into Buffer(): its byte count (a whole number of
    // frames), ReadEnd, or a negative result. After ReadEnd or an error every
    // further call gives the same result.
    virtual int64_t ReadBlock() = 0;

    uint32_t SampleRate() const { return FSampleRate; }
    uint32_t Channels() const { return FChannels; }
    TSampleEncoding Encoding() const { return FEncoding; }
    // As the encoding gives them, or as a WAV head states them (SetWavFormat).
    uint32_t BitsPerSample() const { return FBitsPerSample; }
    uint32_t BlockAlign() const { return FBlockAlign; }
    uint32_t FormatTag() const { return FFormatTag; }
    // Frames in the whole input, when the container or the file size says.
    std::optional<uint64_t> FrameCount() const { return FFrameCount; }
    // 100 ms at the rate (at least one frame): the block the CX processor is
    // sized for at every rate it takes.
    uint32_t BlockFrames() const { return FBlockFrames; }
    uint64_t FramesRead() const { return FFramesRead; }
    uint64_t DroppedBytes() const { return FDroppedBytes; }
    const uint8_t *Buffer() const { return FExternal ? FExternal : FBuffer.data(); }
    // Why the last Open or ReadBlock failed; empty otherwise.
    const std::string &ErrorText() const { return FError; }

    // Data bytes the input's head promised but the file did not hold, known
    // once the source met the end of its data; 0 when nothing is missing or
    // the source cannot tell.
    virtual uint64_t MissingDataBytes() const { return 0; }

    // Gives up the input (a reader closes its file); nothing by default.
    virtual void Close() { }

protected:
    // Sets the format fields and sizes Buffer for one block.
    void SetFormat(uint32_t SampleRate, uint32_t Channels, TSampleEncoding Encoding,
                   std::optional<uint64_t> FrameCount);
    // Takes the fields as a WAV head states them, for a reader whose frames
    // may not be one of the four encodings (the job refuses those itself);
    // Encoding is the nearest one. Blocks are handed out from External.
    void SetWavFormat(uint32_t SampleRate, uint32_t Channels, uint32_t BlockAlign,
                      uint32_t FormatTag, uint32_t BitsPerSample, uint32_t BlockFrames,
                      std::optional<uint64_t> FrameCount, const uint8_t *External);
    // Forgets the format and the counts (a closed source).
    void ClearFormat();

    std::vector<uint8_t> FBuffer;
    std::string FError;
    uint64_t FFramesRead = 0;
    uint64_t FDroppedBytes = 0;
    int64_t FFinal = 1; // positive while reading, else the result repeated

private:
    uint32_t FSampleRate = 0;
    uint32_t FChannels = 0;
    TSampleEncoding FEncoding = TSampleEncoding::S16;
    std::optional<uint64_t> FFrameCount;
    uint32_t FBlockFrames = 0;
    uint32_t FBlockAlign = 0;
    uint32_t FFormatTag = 0;
    uint32_t FBitsPerSample = 0;
    const uint8_t *FExternal = nullptr;
};
