// SPDX-License-Identifier: GPL-3.0-or-later
#include "samples/WavSink.h"

TWavSink::TWavSink(TWavFileOut &WavOut, const TWavFileIn *HeadFrom)
    : WavOut(WavOut)
    , HeadFrom(HeadFrom)
{ }

bool TWavSink::Begin()
{
    if (HeadFrom) {
        // Copied so the output's head matches the input's; the sizes below then claim no data
        // either way.
        WavOut.Header = HeadFrom->Header();
        WavOut.DataHead = HeadFrom->DataHead();
    }
    WavOut.Header.RiffSize = wavhead::RiffSizeWithoutData;
    WavOut.DataHead.Size = 0;
    // Both writes run even when the first fails; Failed makes Close report the failure too.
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
    // nullptr for a block larger than the writer's buffer: the job then encodes into its own.
    return Bytes <= WavOut.Buffer.size() ? WavOut.Buffer.data() : nullptr;
}

bool TWavSink::WriteBlock(const uint8_t *Data, uint32_t Bytes)
{
    // Also an empty block: the writer reports every write to its listener.
    const uint32_t before = WavOut.DataBytes();
    WavOut.WriteData(Data, Bytes);
    // Measured from the writer's data count, the bytes that reached the file. A BlockAlign of 0
    // counts no frames.
    const uint32_t written = WavOut.DataBytes() - before;
    if (WavOut.Header.BlockAlign > 0)
        FFramesWritten += written / WavOut.Header.BlockAlign;
    if (written != Bytes) {
        Failed = true;
        FError = "not all data could be written";
        return false;
    }
    return true;
}

bool TWavSink::Settle()
{
    return WavOut.WriteFinalHead();
}

bool TWavSink::Close()
{
    for (const TKeptChunk &chunk : Kept) {
        // Appended in order. The first failure stops the rest, but the head is still completed and
        // the writer closed.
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
