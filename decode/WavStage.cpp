/*
 * Connects WAV files to the decode pipeline. TWavSource hands blocks read by a TWavFileIn to the
 * sample-source side and counts whole frames read. TWavSink writes output through a TWavFileOut in
 * the order Begin, then WriteBlock repeatedly, optionally Settle to rewrite the head mid-stream,
 * then Close, which appends chunks kept from the input and writes the final head. Both keep a text
 * in FError when a step fails. CanonicalWavHeader and EmptyDataHead build a plain 16-byte fmt head
 * and an empty data chunk for outputs whose head is not taken from an input.
 */
#include "decode/WavStage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

TWavSource::TWavSource(TWavFileIn &WavIn)
    : WavIn(WavIn)
{ }

void TWavSource::Begin()
{
    std::optional<uint64_t> frames;
    // The frame count is given only when BlockAlign is nonzero, which avoids a division by zero.
    // Otherwise it stays unknown.
    if (WavIn.BlockAlign() > 0)
        frames = WavIn.DataHead().Size / WavIn.BlockAlign();
    SetWavFormat(WavIn.SampleRate(), WavIn.Channels(), WavIn.BlockAlign(), WavIn.FormatTag(),
                 WavIn.BitsPerSample(), WavIn.BlockFrames(), frames, WavIn.Buffer().data());
}

int64_t TWavSource::ReadBlock()
{
    const uint32_t n = WavIn.ReadBlock();
    // Zero bytes with no error is the end of the data, and zero bytes with an error is a failure.
    // ESTALE gets its own text.
    if (n == 0 && WavIn.ReadError() != 0) {
        FError = WavIn.ReadError() == ESTALE ? "the file became shorter while it was read"
                                             : std::strerror(WavIn.ReadError());
        return ReadFailed;
    }
    // Only whole frames are counted, so a trailing partial frame adds nothing.
    if (BlockAlign() > 0)
        FFramesRead += n / BlockAlign();
    return n;
}

TWavHeader CanonicalWavHeader(uint32_t SampleRate, uint32_t Channels, TSampleEncoding Encoding)
{
    TWavHeader head;
    head.RiffId = MakeChunkId("RIFF");
    head.WaveId = MakeChunkId("WAVE");
    head.FmtId = MakeChunkId("fmt ");
    head.FmtSize = 16;
    head.FormatTag = static_cast<uint16_t>(FormatTagOf(Encoding));
    head.Channels = static_cast<uint16_t>(Channels);
    head.SampleRate = SampleRate;
    // For example, 2 channels of 3-byte samples give a BlockAlign of 6, and at 48000 Hz a byte
    // rate of 288000.
    head.BlockAlign = static_cast<uint16_t>(Channels * SampleBytes(Encoding));
    head.ByteRate = SampleRate * head.BlockAlign;
    head.BitsPerSample = static_cast<uint16_t>(8 * SampleBytes(Encoding));
    return head;
}

TChunkHead EmptyDataHead()
{
    return {MakeChunkId("data"), 0};
}

TWavSink::TWavSink(TWavFileOut &WavOut, const TWavFileIn *HeadFrom)
    : WavOut(WavOut)
    , HeadFrom(HeadFrom)
{ }

bool TWavSink::Begin()
{
    if (HeadFrom) {
        WavOut.Header = HeadFrom->Header();
        WavOut.DataHead = HeadFrom->DataHead();
    }
    // The head goes out first with no data counted. WriteFinalHead later writes the real sizes.
    WavOut.Header.RiffSize = wavhead::RiffSizeWithoutData;
    WavOut.DataHead.Size = 0;
    const bool head = WavOut.WriteHeader();
    const bool dataHead = WavOut.WriteDataHead();
    if (!head || !dataHead) {
        Failed = true;
        FError = "the head could not be written";
    }
    return head && dataHead;
}

uint8_t *TWavSink::BlockBuffer(uint32_t Bytes)
{
    // Null means the block does not fit the writer's buffer, so the caller must pass its own bytes
    // to WriteBlock.
    return Bytes <= WavOut.Buffer.size() ? WavOut.Buffer.data() : nullptr;
}

bool TWavSink::WriteBlock(const uint8_t *Bytes, uint32_t Count)
{
    uint32_t done = 0;
    // Also an empty block: the writer reports every write to its listener.
    do {
        // Large blocks go out in parts of at most BufferBytes. The copy is skipped when the caller
        // already filled the writer's buffer through BlockBuffer, and memmove allows the two areas
        // to overlap.
        const uint32_t part = std::min<uint32_t>(Count - done, TWavFileOut::BufferBytes);
        if (Bytes + done != WavOut.Buffer.data())
            std::memmove(WavOut.Buffer.data(), Bytes + done, part);
        const uint32_t before = WavOut.DataBytes();
        WavOut.WriteBlock(part);
        const uint32_t written = WavOut.DataBytes() - before;
        // Frames actually written are counted before the short-write check, so FFramesWritten
        // stays right after a failure.
        if (WavOut.Header.BlockAlign > 0)
            FFramesWritten += written / WavOut.Header.BlockAlign;
        if (written != part) {
            Failed = true;
            FError = "not all data could be written";
            return false;
        }
        done += part;
    } while (done < Count);
    return true;
}

bool TWavSink::Settle()
{
    return WavOut.WriteFinalHead();
}

bool TWavSink::Close()
{
    // Kept chunks go after the data, and the first failure stops the rest. The final head is still
    // written, and Close reports false.
    for (const TKeptChunk &chunk : Kept) {
        if (!WavOut.AppendChunk(chunk.Id, chunk.Body.data(), uint32_t(chunk.Body.size()))) {
            Failed = true;
            FError = "the chunks kept from the input could not be written";
            break;
        }
    }
    const bool head = WavOut.WriteFinalHead();
    WavOut.Close();
    return head && !Failed;
}
