// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "samples/SampleSource.h"
#include "wav/WavFileIn.h"

// The WAV reader as a sample source. It holds a reference: the reader stays
// its owner's, open or closed as the owner left it. Blocks come straight from
// the reader's buffer, in the geometry its head gave (the reader's block, not
// necessarily 100 ms), with the head's fields as read, also those the job
// refuses. A data chunk that ends inside a frame loses that frame's bytes
// (DataMismatch says how many): the output holds whole frames only. A reader
// of a stream (standard input that is a pipe) is read forward once: no frame
// count, no seek; a stream that ends before the data its head gives fails
// (ReadFailed), and sample bytes behind the data are counted at its end.
class TWavSource final : public TSampleSource
{
public:
    // Takes the reader's format (its head must have been read).
    explicit TWavSource(TWavFileIn &WavIn);

    // Takes the reader's format and geometry again (the owner may have
    // changed the block duration since).
    void BeginJob() override;
    // The reader's whole frames; 0 (ReadEnd) when it reports the end of the
    // data, ReadFailed when the reader ended it on a read error or a file that
    // became shorter (the bytes read before that are handed out first).
    int64_t ReadBlock() override;
    bool CanSeek() const override { return WavIn.IsOpen() && !WavIn.IsStream(); }
    bool SeekFrame(uint64_t Frame) override;
    // The reader's missing bytes, the sample bytes after a data chunk whose
    // size says too little, a cut frame, and what was appended to a stream.
    TDataMismatch DataMismatch() const override;
    void Close() override { WavIn.Close(); }

private:
    // A stream's end: false (ReadFailed) when it ended early.
    bool FinishStream();

    TWavFileIn &WavIn;
    uint64_t UnclaimedBytes = 0; // found with the head
    uint32_t CutFrameBytes = 0;
};
