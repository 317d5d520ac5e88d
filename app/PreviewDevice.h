// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decode/PreviewSource.h"

#include <QIODevice>

#include <cstdint>
#include <deque>

// The bytes an audio sink pulls while previewing: interleaved stereo frames
// of the preview source's original (A) or decoded (B) stream, from its
// position on. Readable without any audio device (tests, looking only).
//
// The switch between A and B acts from the next frame read; level and mode
// changes reach the source and act from its next block. Seek drops what was
// computed and starts again at the new frame. The source must outlive the
// device; both live on one thread.
class TPreviewDevice : public QIODevice
{
    Q_OBJECT

public:
    enum class TSampleFormat { Float32, Int16 };

    // What was handed out at some byte of the stream.
    struct TPlayed
    {
        uint64_t Frame = 0; // capture frame
        double ActionDb = -20.0; // expander action after that frame's block
    };

    explicit TPreviewDevice(TPreviewSource &Source, QObject *Parent = nullptr);

    void SetSampleFormat(TSampleFormat Format) { FSampleFormat = Format; }
    TSampleFormat SampleFormat() const { return FSampleFormat; }
    int BytesPerFrame() const { return FSampleFormat == TSampleFormat::Float32 ? 8 : 4; }

    void SetStream(TPreviewStream Stream) { FStream = Stream; }
    TPreviewStream Stream() const { return FStream; }

    // Moves to Frame (cut to the capture) and computes its first block, so
    // that Position and ActionDb describe it at once. Byte counts restart at 0.
    void Seek(uint64_t Frame);
    // The frame the next read starts at.
    uint64_t Position() const;
    // The expander action of the block the next read is in (or the last one).
    double ActionDb() const { return FActionDb; }
    // True once the capture's end has been handed out.
    bool Finished() const { return Block.Frames == 0; }

    // Bytes handed out since the last Seek.
    qint64 BytesHandedOut() const { return HandedOut; }
    // What was handed out at byte Bytes since the last Seek (the sink's
    // played count): the frame and the action of its block. Before the first
    // byte: the position of the Seek.
    TPlayed PlayedAt(qint64 Bytes) const;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *Data, qint64 MaxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // Takes the source's next block; false at the end.
    bool FetchBlock();

    struct TBlockMark
    {
        qint64 FirstByte; // of the block, in the stream since the Seek
        uint64_t FirstFrame;
        double ActionDb;
    };

    TPreviewSource &Source;
    TSampleFormat FSampleFormat = TSampleFormat::Float32;
    TPreviewStream FStream = TPreviewStream::Decoded;
    // The block being handed out: both streams, copied so that A/B can
    // switch inside it.
    struct
    {
        std::vector<float> Original, Decoded; // interleaved
        uint64_t FirstFrame = 0;
        uint32_t Frames = 0;
        uint32_t NextFrame = 0; // within the block
    } Block;
    double FActionDb = -20.0;
    qint64 HandedOut = 0;
    uint64_t SeekFrame = 0;
    std::deque<TBlockMark> Marks; // recent blocks, oldest first
};
