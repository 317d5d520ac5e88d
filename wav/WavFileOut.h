// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "wav/Timer.h"
#include "wav/WavEvents.h"
#include "wav/WavHead.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Writes a canonical WAV file: the 36-byte Header at offset 0, the 8-byte
// DataHead at 36, then blocks of sample bytes from the 76800-byte Buffer held
// inside the object (about 77 KB; own it as a member or through unique_ptr).
// The head is written first with placeholder sizes and rewritten in place by
// WriteFinalHead once DataBytes is final. The writer touches no file but Filename.
// Not copyable; the file closes with it (Close writes nothing).
class TWavFileOut
{
public:
    static constexpr uint32_t BufferBytes = 76800;
    // Largest data size whose RIFF size (36 + data + pad byte) still fits
    // 32 bits; even, so that the pad byte never has to be counted there.
    static constexpr uint32_t MaxDataBytes = (UINT32_MAX - wavhead::RiffSizeWithoutData) & ~1u;

    TWavFileOut();
    ~TWavFileOut();
    TWavFileOut(const TWavFileOut &) = delete;
    TWavFileOut &operator=(const TWavFileOut &) = delete;

    std::string Filename = "ostrelout.wav";
    // Added to the open(2) flags of Open: O_EXCL to refuse an existing file,
    // O_NOFOLLOW to refuse a symbolic link.
    int ExtraOpenFlags = 0;
    bool UseTimer = false; // stored only
    TBufferReadyEvent OnBufferReady; // declared for symmetry, never called
    TBufferWrittenEvent OnBufferWritten; // after every WriteBlock, also with l = 0

    // Default: the head of an empty mono 16-bit PCM file at 8000 Hz.
    TWavHeader Header;
    TChunkHead DataHead;

    // The caller puts a block's bytes here before WriteBlock.
    std::array<uint8_t, BufferBytes> Buffer {};

    // Empty Name: false, nothing changes. Otherwise Filename = Name; Open().
    bool OpenFile(const std::string &Name);

    // Zeroes HeaderBytes and DataBytes, closes an open file, then opens or
    // creates Filename (a regular file) and takes an exclusive advisory lock
    // (flock) before emptying it. When the lock cannot be had - the file is
    // open in a TWavFileIn or another TWavFileOut, also in this process, or
    // any holder of an flock lock - the file is left exactly as it was and
    // the result is false. False and closed too for a directory, a missing
    // folder or no access. True: the file is open and empty.
    bool Open();
    // Takes Fd, a regular file open for writing and empty, as Open leaves
    // one (the command line's output rule opens, locks and empties it);
    // the writer closes it. False, closed, for a negative Fd.
    bool Adopt(int Fd);
    // The errno of the last failed Open (see OpenLockedRegularFile); 0 after a success.
    int OpenError() const { return FOpenError; }
    // Releases the file without writing; nothing on a closed writer.
    void Close();

    // Sets Header.FmtSize to 16 and writes the 36 head bytes at offset 0.
    // HeaderBytes becomes the bytes the file accepted (36 on success). Then
    // CalcBlockSize, halving TimerInterval while a block exceeds BufferBytes
    // (not below 10 ms). True when all 36 bytes went through.
    bool WriteHeader();
    // Writes DataHead at the current position (36 after WriteHeader) and adds
    // the accepted bytes to HeaderBytes. True when all 8 bytes went through.
    bool WriteDataHead();
    // Writes the first Count bytes of Buffer (Count capped at BufferBytes) at
    // the current position, retrying interrupted and partial writes. Accepted
    // bytes are added to DataBytes and passed to OnBufferWritten; a failed
    // write, a closed writer or a full disk give fewer (0). Bytes that would
    // take DataBytes beyond MaxDataBytes are not written.
    void WriteBlock(uint32_t Count);
    // WriteBlock from Data (not Buffer), for Count bytes however many:
    // one large write costs the system less than many small ones.
    void WriteData(const uint8_t *Data, uint32_t Count);

    // Writes a chunk (head, Size body bytes, the pad byte of an odd body) after
    // the data - and after its pad byte, written here for odd data - and the
    // chunks appended before; call it after the last WriteBlock. Counted in
    // TrailingBytes, which WriteFinalHead adds to the RIFF size. False, and
    // nothing counted, when the file does not take all of it or the RIFF
    // size would pass 32 bits.
    bool AppendChunk(const TChunkId &Id, const uint8_t *Body, uint32_t Size);

    // Sets the RIFF size from the data and trailing bytes the file accepted,
    // the data size from the data bytes, and rewrites the 44 head bytes in
    // place; an odd data size gets its pad byte (a zero after the data, unless
    // AppendChunk wrote it), which the RIFF size counts and the data size does
    // not. True when all 44 (and the pad byte) went through.
    bool WriteFinalHead();

    // BlockBytes = (SampleRate * TimerInterval / 1000) * BlockAlign, 0 for a
    // zero rate, saturating at UINT32_MAX.
    void CalcBlockSize();

    // Block duration in ms for the timer mode, always 10..500; writing clamps
    // and recomputes.
    uint32_t TimerInterval() const { return FTimerInterval; }
    void SetTimerInterval(uint32_t Ms);

    void StopTimer() { FTimer.Enabled = false; }
    void TimerTick() { WriteBlock(FBlockBytes); }
    const TTimer &Timer() const { return FTimer; }

    bool IsOpen() const { return Fd >= 0; }
    uint32_t BlockBytes() const { return FBlockBytes; }
    uint32_t HeaderBytes() const { return FHeaderBytes; } // head bytes accepted: 0, 36, 44
    uint32_t DataBytes() const { return FDataBytes; } // sample bytes accepted since Open
    // Bytes after the data: its pad byte and the appended chunks.
    uint32_t TrailingBytes() const { return FTrailingBytes; }

private:
    // Writes Count bytes at the current position; returns the bytes accepted.
    std::size_t WriteAll(const uint8_t *Data, std::size_t Count);

    int Fd = -1;
    TTimer FTimer;
    uint64_t Position = 0; // where the next write lands
    uint32_t FTimerInterval = 100;
    uint32_t FBlockBytes = 0;
    uint32_t FHeaderBytes = 0;
    uint32_t FDataBytes = 0;
    uint32_t FTrailingBytes = 0;
    int FOpenError = 0;
};
