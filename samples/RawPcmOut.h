// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "samples/SampleSink.h"

#include <cstddef>

// Headerless output to a descriptor (standard output, a pipe, a device or a
// .pcm file): the codec's bytes are the raw layout already. The descriptor
// stays the caller's. A closed reader on a pipe gives EPIPE as an error only
// when the caller ignores SIGPIPE. A pipe is written only as far as it has
// room, so a reader that stops cannot hold a write past a stop request
// (base/StopFlag.h), which fails it.
class TRawPcmOut final : public TSampleSink
{
public:
    // Fd must be writable; blocks are whole frames of Channels samples.
    bool Open(int Fd, TSampleEncoding Encoding, uint32_t Channels = 2);

    // Retries interrupted and partial writes until all bytes are out.
    bool WriteBlock(const uint8_t *Data, uint32_t Bytes) override;
    // Nothing to finish; false when a write failed.
    bool Close() override;

    // Writes Count bytes that are not samples (a stream's head), retried as
    // WriteBlock does; counts no frames. False, with ErrorText() set, on a
    // failed write.
    bool WriteAll(const uint8_t *Data, size_t Count);

private:
    // Writes what it can of Count bytes; fewer than Count sets the failure.
    size_t Put(const uint8_t *Data, size_t Count);

    int Fd = -1;
    uint32_t BlockAlign = 0;
    bool Failed = false;
    // A pipe's capacity, for writes that never wait (0: not a pipe).
    int PipeBytes = 0;
    bool Waits = false; // a pipe or device: wait for it in slices
};
