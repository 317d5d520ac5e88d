// SPDX-License-Identifier: GPL-3.0-or-later
#include "samples/WavStreamSink.h"

#include "samples/WavFormat.h"

// The head is built from the rate and format before the body runs, so it is ready for Begin; a
// failed Raw.Open is not checked here.
TWavStreamSink::TWavStreamSink(int Fd, uint32_t SampleRate, uint32_t Channels,
                               TSampleEncoding Encoding)
    : Head(CanonicalWavHeader(SampleRate, TSampleFormat {Encoding, Channels}))
{
    Raw.Open(Fd, Encoding, Channels);
}

bool TWavStreamSink::Begin()
{
    // The head includes the kept chunks, so KeepChunks must be called before Begin.
    const std::vector<uint8_t> head = StreamWavHead(Head, Kept);
    if (!Raw.WriteAll(head.data(), head.size())) {
        FError = "the head could not be written: " + Raw.ErrorText();
        return false;
    }
    return true;
}

bool TWavStreamSink::WriteBlock(const uint8_t *Data, uint32_t Bytes)
{
    const bool ok = Raw.WriteBlock(Data, Bytes);
    // Copies Raw's frame count and error text into this sink's own fields after every block,
    // including a failed one, so FramesWritten and ErrorText report them.
    FFramesWritten = Raw.FramesWritten();
    FError = Raw.ErrorText();
    return ok;
}

bool TWavStreamSink::Close()
{
    const bool ok = Raw.Close();
    if (!ok)
        FError = Raw.ErrorText();
    return ok;
}
