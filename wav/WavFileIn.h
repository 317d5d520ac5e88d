// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/ByteInput.h"
#include "wav/Timer.h"
#include "wav/WavEvents.h"
#include "wav/WavHead.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Reads a RIFF/WAVE file: parses the head, then hands out the data chunk's
// bytes block by block into the 76800-byte Buffer held inside the object
// (so the object is about 77 KB; own it as a member or through unique_ptr).
// The reader never writes to its file. Not copyable; the file closes with it.
class TWavFileIn
{
public:
    static constexpr uint32_t BufferBytes = 76800;

    using enum THeadResult; // TWavFileIn::HeadOk etc.

    TWavFileIn();
    ~TWavFileIn();
    TWavFileIn(const TWavFileIn &) = delete;
    TWavFileIn &operator=(const TWavFileIn &) = delete;

    std::string Filename; // path that Open opens
    bool RepeatFile = false; // at the end of the data, start over instead of signalling
    bool UseTimer = false; // stored only
    TBufferReadyEvent OnBufferReady; // after every ReadBlock, also with l = 0
    TEOFReachedEvent OnEOFReached; // when a read yields no bytes (without RepeatFile)

    // Closes an open file, then opens Filename read-only (regular files only)
    // and takes a shared advisory lock (flock), which makes cooperating
    // writers that lock exclusively - TWavFileOut among them, also in this
    // process - refuse the file while it is open here. False, and closed, when
    // the file cannot be opened or another holder locks it exclusively.
    bool Open();
    // The errno of the last failed Open (see OpenLockedRegularFile); 0 after a success.
    int OpenError() const { return FOpenError; }
    // Makes Open take Bytes (standard input) instead of the file Filename
    // names (nullptr: the file again). Bytes stays the caller's and must
    // outlive the reader's use of it; no lock is taken. A forward-only Bytes
    // (a pipe) is a stream: the head is read from the bytes it keeps, the
    // data once, forward (see the stream notes below).
    void ReadFrom(TByteInput *Bytes) { Adopted = Bytes; }
    // Reading a forward-only input.
    bool IsStream() const { return In && !In->Seekable(); }
    // Releases the file; nothing on a closed reader.
    void Close();

    // Parses the head: one of the THeadResult values. On HeadOk the widened copies,
    // DataStart, DataBytesLeft and the block geometry are set, and a block of
    // the current TimeInterval (halved as needed, the reduced value kept) fits
    // Buffer. Any other result leaves the reader open and not streaming.
    THeadResult ReadHeader();

    // Reads the next block of the data chunk into the start of Buffer and
    // returns its byte count; 0 at the end of the data (after a failed or no
    // ReadHeader too), which calls OnEOFReached (or rewinds with RepeatFile).
    // A block cut short by the end of the file is zero-filled up to the
    // requested size; the count stays what was read. Never reads more than
    // BufferBytes. A read error, or a file that became shorter since
    // ReadHeader, ends the data like the end of the file but sets ReadError.
    //
    // A stream: its head is read as a file's; a data size of UnknownSize
    // runs to the end of the stream (DataBytes() is then unbounded and
    // FileBytes() 0); a stream that ends before its data size counts the
    // rest in MissingDataBytes. RepeatFile and SeekData do not work on it.
    uint32_t ReadBlock();

    // The errno of the read that failed since ReadHeader (ESTALE when the
    // file shrank while being read); 0 when every read succeeded. A nonzero
    // value means the blocks delivered are not the whole data.
    int ReadError() const { return FReadError; }
    // Data bytes the head promised but the file did not hold (it ended inside
    // the data chunk, and was that short when the head was read); counted
    // when the reader meets the end, 0 before or when nothing is missing.
    // Never for a data size of UnknownSize, whose data ends with the file.
    uint64_t MissingDataBytes() const { return FMissingDataBytes; }
    // For a data size of UnknownSize: bytes the file gained since the head
    // was read (appended while it was read), which are not handed out, since
    // the data ends where the file ended then; counted when the reader meets
    // the end of the data, 0 before.
    uint64_t AppendedBytes() const { return FAppendedBytes; }

    // Moves the next block to Bytes into the data (cut to whole frames and
    // to DataBytes) and recomputes the block. False, with nothing changed,
    // unless a ReadHeader succeeded on the open file.
    bool SeekData(uint64_t Bytes);

    // BlockFrames = SampleRate * TimeInterval / 1000, BlockBytes = BlockFrames
    // * BlockAlign (0 for a zero sample rate); BlockBytes saturates at
    // UINT32_MAX instead of wrapping.
    void CalcBlockSize();

    // Block duration in ms, always 10..500; writing clamps and recomputes the block.
    uint32_t TimeInterval() const { return FTimeInterval; }
    void SetTimeInterval(uint32_t Ms);

    void StopTimer() { FTimer.Enabled = false; }
    void TimerTick() { ReadBlock(); }
    const TTimer &Timer() const { return FTimer; }

    bool IsOpen() const { return In != nullptr; }
    uint64_t DataStart() const { return FDataStart; } // offset of the data body
    uint64_t FileBytes() const { return FFileBytes; } // file length when the head was read
    uint32_t BlockBytes() const { return FBlockBytes; } // bytes the next block asks for
    uint32_t BlockFrames() const { return FBlockFrames; }
    uint64_t DataBytesLeft() const { return FDataBytesLeft; } // not yet requested
    // The data the reader hands out, set by ReadHeader: the data chunk's size,
    // or for a size of UnknownSize ("length unknown", a stream saved to a
    // file) everything from DataStart to the end of the file as it was then.
    uint64_t DataBytes() const { return FDataBytes; }

    // Bytes from Pos, the end of a chunk's body, to the end of the file that
    // no chunk accounts for: the walk steps over PadBytes (the body's pad
    // byte, counted when no chunk follows it) and every chunk whose id is
    // printable and whose body the file holds, and stops at the first that is
    // neither (sample bytes after a data chunk whose size says too little,
    // for one). An ID3v1 tag appended to the file is not counted. 0 when the
    // walk reaches the end. On a stream Pos must be where the data ended: the
    // walk reads the rest of the stream, which is gone afterwards.
    uint64_t UnchunkedBytesAfter(uint64_t Pos, uint32_t PadBytes = 0) const;

    // Every chunk of the open file's RIFF form in file order, from after the
    // form type to the end of the form (RIFF size + 8) or of the file,
    // whichever comes first; a chunk whose head is cut off is not listed. An
    // RF64 form (whose 32-bit size says "see ds64") is walked to the end of
    // the file. Empty for a file that does not begin with RIFF....WAVE or
    // RF64....WAVE, or a closed reader. Reads the
    // file's own head, so it needs no ReadHeader and leaves the streaming
    // state as it was. A stream lists only the chunks of the head it keeps
    // (up to the data chunk's head, once ReadHeader found it).
    std::vector<TChunkPlace> ListChunks() const;
    // The body of a listed chunk into Body (without the pad byte). False, and
    // Body empty, when the file holds fewer bytes than the size claims.
    bool ReadChunkBody(const TChunkPlace &Chunk, std::vector<uint8_t> &Body) const;

    // Widened copies of the header fields, set by ReadHeader.
    uint32_t FormatTag() const { return FFormatTag; }
    uint32_t BitsPerSample() const { return FBitsPerSample; }
    uint32_t BlockAlign() const { return FBlockAlign; }
    uint32_t Channels() const { return FChannels; }
    uint32_t SampleRate() const { return FSampleRate; }

    // As last read. FmtId/FmtSize hold the last chunk head met by the fmt walk.
    const TWavHeader &Header() const { return FHeader; }
    const TChunkHead &DataHead() const { return FDataHead; }

    const std::array<uint8_t, BufferBytes> &Buffer() const { return FBuffer; }

private:
    // Reads up to Count bytes at Offset; returns the bytes read (short at the
    // end of the file, 0 on an error, whose errno goes to Error if given).
    std::size_t ReadAt(uint64_t Offset, uint8_t *Out, std::size_t Count,
                       int *Error = nullptr) const;
    // A block read returned Count of the FBlockBytes asked for, without an error.
    void NoteShortRead(uint32_t Count);
    // Walks chunk heads from Pos for Wanted; every head met goes to Head.
    // Returns the offset of the matching head, or -1 once the walk reaches
    // RiffSize or the end of the file.
    int64_t WalkTo(uint64_t Pos, const TChunkId &Wanted, TChunkHead &Head) const;
    // The one chunk walk: from Pos to End, every head read goes to Visit
    // (offset, head) until Visit returns true; that offset, or -1.
    template<typename TVisit> int64_t Walk(uint64_t Pos, uint64_t End, TVisit Visit) const;
    // UnchunkedBytesAfter on a stream.
    uint64_t StreamUnchunkedBytesAfter(uint64_t Pos, uint32_t PadBytes) const;

    TByteInput *Adopted = nullptr; // see ReadFrom
    std::unique_ptr<TByteInput> Owned; // the file Open opened
    TByteInput *In = nullptr; // what is read: Owned or Adopted; nullptr while closed
    TTimer FTimer;
    uint64_t FDataStart = 0;
    uint32_t FBlockBytes = 0;
    uint32_t FBlockFrames = 0;
    uint32_t FFormatTag = 0;
    uint32_t FBitsPerSample = 0;
    uint32_t FBlockAlign = 0;
    uint32_t FChannels = 0;
    uint32_t FSampleRate = 0;
    uint32_t FTimeInterval = 100;
    uint64_t FDataBytes = 0;
    uint64_t FDataBytesLeft = 0;
    uint64_t ReadPos = 0; // next block's file offset
    uint64_t FFileBytes = 0; // file length when the head was read
    int FReadError = 0;
    int FOpenError = 0;
    uint64_t FMissingDataBytes = 0;
    uint64_t FAppendedBytes = 0;
    bool Streaming = false; // a ReadHeader succeeded on the open file
    TWavHeader FHeader;
    TChunkHead FDataHead;
    std::array<uint8_t, BufferBytes> FBuffer {};
};
