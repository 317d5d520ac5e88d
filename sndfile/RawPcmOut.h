#pragma once

#include "sndfile/SampleSink.h"

// Headerless output to a descriptor (standard output, a pipe or a .pcm file):
// the codec's bytes are the raw layout already. The descriptor stays the
// caller's. A closed reader on a pipe gives EPIPE as an error only when the
// caller ignores SIGPIPE.
class TRawPcmOut final : public TSampleSink
{
public:
    // Fd must be writable; blocks are whole frames of Channels samples.
    bool Open(int Fd, TSampleEncoding Encoding, uint32_t Channels = 2);

    // Retries interrupted and partial writes until all bytes are out.
    bool WriteBlock(const uint8_t *Bytes, uint32_t Count) override;
    // Nothing to finish; false when a write failed.
    bool Close() override;

private:
    int Fd = -1;
    uint32_t BlockAlign = 0;
    bool Failed = false;
};
