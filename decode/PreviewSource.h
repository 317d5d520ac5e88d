// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/ReferenceLevel.h"
#include "cx/cxcalc.h"
#include "cx/cxmode.h"
#include "decode/Stretch.h"
#include "pcm/pcmcodec.h"
#include "samples/SampleSource.h"

#include <cstdint>
#include <vector>

// The two streams a listener compares: the capture as it is (A) and decoded (B).
enum class TPreviewStream { Original, Decoded };

// Both streams of an input from any position, block by block, for listening
// before a decode. The decoded stream goes through the same source, codec
// and processor as a decode job and back through the file's own encoding,
// so its samples are the ones the output file holds there.
//
// A job decodes from the first frame; here the expander starts LeadInMs
// before the position (processed, not handed out). After a seek the first
// few seconds can differ from the job's output while the detector's slow
// stage (2 s inside its band) forgets its start; with music the decoded
// samples are the job's bit for bit within the lead-in. Positions closer to
// the start than the lead-in start at frame 0 and match from the first frame.
//
// Plain C++; runs on one thread. Reads through a source the caller opened
// (its own, so it can read the window's chosen input beside the window's
// reader) and keeps it until Close or the next Open.
class TPreviewSource
{
public:
    static constexpr uint32_t LeadInMs = ExpanderLeadInMs;
    // Short, so that a level or mode change is heard within about a block
    // plus the audio device's buffer.
    static constexpr uint32_t BlockMs = 20;

    TPreviewSource();
    ~TPreviewSource();
    TPreviewSource(const TPreviewSource &) = delete;
    TPreviewSource &operator=(const TPreviewSource &) = delete;

    // Takes Source, which must outlive this object (or the next Open or
    // Close): an input that can seek and that a job decodes (two channels of
    // an encoding the codec converts). False, and closed, otherwise. On
    // success the position is 0.
    bool Open(TSampleSource &Source);
    void Close();
    bool IsOpen() const { return Src != nullptr; }

    uint32_t SampleRate() const { return Src ? Src->SampleRate() : 0; }
    uint32_t FrameBytes() const { return Format.FrameBytes(); }
    // Frames the input holds.
    uint64_t TotalFrames() const { return FTotalFrames; }

    // Settings for the decoded stream; a change restarts the expander with
    // its lead-in at the next block, so what follows is what a decode with
    // the new settings holds there.
    void SetMode(TCXMode Mode);
    void SetLevel(double Db);
    TCXMode Mode() const { return WantedMode; }
    double LevelDb() const { return WantedLevelDb; }

    // Moves to Frame (cut to TotalFrames) and runs the expander's lead-in up
    // to it. False when not open.
    bool Seek(uint64_t Frame);
    // The first frame of the next block.
    uint64_t Position() const { return FPosition; }

    // Reads and decodes the next block (at most BlockMs): returns its frames,
    // 0 at the end of the data, on a read error, or when not open.
    uint32_t NextBlock();
    // The last block: its first frame, its frames, each stream's samples
    // (full scale 1.0), the decoded stream in the file's encoding, and the
    // expander action after it in dB.
    uint64_t BlockStart() const { return FBlockStart; }
    uint32_t BlockFrames() const { return FBlockFrames; }
    const double *Left(TPreviewStream Stream) const;
    const double *Right(TPreviewStream Stream) const;
    const uint8_t *DecodedBytes() const { return OutBytes.data(); }
    uint32_t DecodedByteCount() const { return FBlockFrames * Format.FrameBytes(); }
    double ActionDb() const { return CXCalc.GetAction(); }

private:
    // Setup with the wanted settings, then the lead-in up to Frame.
    void Restart(uint64_t Frame);
    // Reads the source's next block into the decoded input; false at its end.
    bool ReadSourceBlock();

    TSampleSource *Src = nullptr;
    TCXCalc CXCalc;
    TSampleFormat Format;
    uint64_t FTotalFrames = 0;
    uint64_t FPosition = 0;
    uint64_t FBlockStart = 0;
    uint32_t FBlockFrames = 0;
    uint32_t PieceFrames = 0; // BlockMs at the rate
    TCXMode WantedMode = TCXMode::CX20;
    double WantedLevelDb = ReferenceLevel::DefaultDb;
    bool SettingsChanged = false;
    // The source's last block, decoded: frames [InStart, InStart + InCount).
    std::vector<double> InLeft, InRight;
    uint64_t InStart = 0;
    uint32_t InCount = 0;
    uint32_t PieceOffset = 0; // of the last block handed out, in InLeft
    std::vector<double> OutLeft, OutRight;
    std::vector<uint8_t> OutBytes;
};
