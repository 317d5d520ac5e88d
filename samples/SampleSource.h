// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pcm/SampleFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How the data an input's head claims compares with what its file holds, as
// a source found it. Each count is something the decode could not take from
// the file as its head describes it; none of them fails a decode.
struct TDataMismatch
{
    // Claimed but not held: the file ends before the data its head gives.
    // Frames where the head counts frames (FLAC), bytes of the source's
    // frames otherwise.
    uint64_t MissingBytes = 0;
    uint64_t MissingFrames = 0;
    // Held but not claimed: sample data the head leaves out (after a data
    // chunk whose size says too little, behind an AIFF SSND offset beyond its
    // chunk, after the frame count of a FLAC head), not decoded. Counted as
    // Missing is.
    uint64_t UnclaimedBytes = 0;
    uint64_t UnclaimedFrames = 0;
    // The data ends inside a frame: the bytes of that frame, dropped.
    uint32_t CutFrameBytes = 0;
    // Sample bytes appended to the file while it was read, after the data
    // that runs to the end of the file (a WAV streamed with sizes of
    // 0xFFFFFFFF, headerless samples): the end is the file's at the open,
    // which the output was planned for; not decoded.
    uint64_t AppendedBytes = 0;

    bool operator==(const TDataMismatch &) const = default;
};

// The one way every ability reads an input: its sample format (Format()),
// and the sample bytes block by block in that format, which the codec
// decodes exactly as it decodes the same samples from a WAV data chunk.
// A block is at most BlockFrames() whole frames; a source never hands out
// part of a frame. Where the medium allows it (a file, not a pipe), a source
// also moves to any frame (SeekFrame).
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

    // Called by a decode job before its first block (a reader may take its
    // head's fields again); nothing by default.
    virtual void BeginJob() { }

    // Reads the next block into Buffer(): its byte count (a whole number of
    // frames), ReadEnd, or a negative result. After ReadEnd or an error every
    // further call gives the same result, until a SeekFrame after ReadEnd.
    virtual int64_t ReadBlock() = 0;

    // Whether SeekFrame can work: false for a pipe or standard input.
    virtual bool CanSeek() const { return false; }
    // Makes the next ReadBlock start at Frame (cut to the frames the input
    // holds); FramesRead() becomes that frame. False, with ErrorText() set,
    // when the source cannot seek, has failed, or the seek failed.
    virtual bool SeekFrame(uint64_t Frame);

    uint32_t SampleRate() const { return FSampleRate; }
    // The frames every block holds, and the codec converts.
    const TSampleFormat &Format() const { return FFormat; }
    uint32_t Channels() const { return FFormat.Channels; }
    // The format's, or as a WAV head states them (SetWavFormat): the job
    // holds them to the format before it converts a sample (CheckJobInput).
    uint32_t BitsPerSample() const { return FBitsPerSample; }
    uint32_t BlockAlign() const { return FBlockAlign; }
    uint32_t FormatTag() const { return FFormatTag; }
    // Frames the input holds, when the container or the file size says.
    std::optional<uint64_t> FrameCount() const { return FFrameCount; }
    // 100 ms at the rate (at least one frame): the block the CX processor is
    // sized for at every rate it takes.
    uint32_t BlockFrames() const { return FBlockFrames; }
    // The frame the next block starts at: whole frames read since the start
    // of the input (or since the frame a SeekFrame moved to).
    uint64_t FramesRead() const { return FFramesRead; }
    uint64_t DroppedBytes() const { return FDroppedBytes; }
    const uint8_t *Buffer() const { return FExternal ? FExternal : FBuffer.data(); }
    // Why the last Open, SeekFrame or ReadBlock failed; empty otherwise.
    const std::string &ErrorText() const { return FError; }

    // How the input's head and file disagree, complete once the source met
    // the end of its data (ReadEnd); nothing for a source without a head or
    // one that cannot tell.
    virtual TDataMismatch DataMismatch() const { return {}; }

    // Gives up the input (a reader closes its file); nothing by default.
    virtual void Close() { }

protected:
    // Sets the format fields and sizes Buffer for one block.
    void SetFormat(uint32_t SampleRate, const TSampleFormat &Format,
                   std::optional<uint64_t> FrameCount);
    // Takes the fields as a WAV head states them, for a reader whose frames
    // may not be the format's (the job refuses those itself); the format is
    // the nearest one (WavEncoding). Blocks are handed out from External.
    void SetWavFormat(uint32_t SampleRate, uint32_t Channels, uint32_t BlockAlign,
                      uint32_t FormatTag, uint32_t BitsPerSample, uint32_t BlockFrames,
                      std::optional<uint64_t> FrameCount, const uint8_t *External);
    // Takes Other's format and geometry; blocks are handed out from Other's
    // buffer (an adapter that passes Other's blocks on).
    void TakeFormat(const TSampleSource &Other, std::optional<uint64_t> FrameCount);
    // Forgets the format and the counts (a closed source).
    void ClearFormat();
    // Reading starts again at Frame (after a successful seek).
    void Restart(uint64_t Frame);

    std::vector<uint8_t> FBuffer;
    std::string FError;
    uint64_t FFramesRead = 0;
    uint64_t FDroppedBytes = 0;
    int64_t FFinal = 1; // positive while reading, else the result repeated

private:
    uint32_t FSampleRate = 0;
    TSampleFormat FFormat;
    std::optional<uint64_t> FFrameCount;
    uint32_t FBlockFrames = 0;
    uint32_t FBlockAlign = 0;
    uint32_t FFormatTag = 0;
    uint32_t FBitsPerSample = 0;
    const uint8_t *FExternal = nullptr;
};
