// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// An input's bytes read by position, as the head parsers read a file: a
// regular file (positioned reads, from the offset the descriptor had when it
// was taken, so a file on standard input reads as the file does), or a
// descriptor that only reads forward (a pipe, a terminal). Of a forward-only
// input every byte read before Release() is kept, so a parser can go back over
// the head it has read; after that, reads only go forward, and skipping ahead
// is reading. Waiting on a forward-only input hears the process's stop
// (base/StopFlag.h). The descriptor is the caller's or owned, as taken.
class TByteInput
{
public:
    // A forward-only input keeps at most this much while skipping ahead (a
    // parser stepping over a chunk of samples to look behind it), so a head
    // parser never holds a whole stream; reads that go on past it fail.
    static constexpr uint64_t MaxSkipKeptBytes = uint64_t(16) << 20;

    // Takes Fd at its current offset; Owned: closed with this object.
    TByteInput(int Fd, bool Owned);
    ~TByteInput();
    TByteInput(const TByteInput &) = delete;
    TByteInput &operator=(const TByteInput &) = delete;

    // A regular file: any position can be read again.
    bool Seekable() const { return FSeekable; }
    int Fd() const { return FFd; }

    // Reads up to Count bytes at Offset (0 is where the input was taken).
    // Returns the bytes read, short only at the end of the input; 0 with
    // *Error set on a failure (0 otherwise): a read error's errno; ESPIPE
    // for an offset a forward-only input has passed and no longer keeps, or
    // a skip beyond MaxSkipKeptBytes of kept bytes; EINTR when a stop was
    // requested while it waited.
    size_t ReadAt(uint64_t Offset, uint8_t *Out, size_t Count, int *Error = nullptr);

    // The input's length: a regular file's now; a forward-only input's once
    // a read met its end, none before.
    std::optional<uint64_t> Length() const;

    // Forward-only: keeps no more bytes (the head is parsed); those kept
    // beyond the position of the next read still serve it. Nothing for a
    // regular file.
    void Release();

    // Forward-only: bytes taken from the descriptor so far.
    uint64_t Consumed() const { return FConsumed; }
    // Forward-only: the first bytes as kept (all read before Release).
    const std::vector<uint8_t> &Kept() const { return FKept; }

    // Forward-only: reads the rest of the input, dropping it: its byte count,
    // or none on a read error or a stop.
    std::optional<uint64_t> Drain();

private:
    // Forward-only: reads up to Count bytes from the descriptor (Out may be
    // nullptr: dropped unless kept); the bytes read, 0 at the end or with
    // *Error set.
    size_t ReadForward(uint8_t *Out, size_t Count, bool Keep, int &Error);

    int FFd = -1;
    bool FOwned = false;
    bool FSeekable = false;
    uint64_t Base = 0; // a regular file's offset when taken
    bool Keeping = true;
    bool Ended = false;
    uint64_t FConsumed = 0;
    std::vector<uint8_t> FKept;
};
