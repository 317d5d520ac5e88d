// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav/WavFileIn.h"

#include "base/LittleEndian.h"
#include "base/LockedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

uint64_t PaddedSize(uint32_t Size)
{
    return uint64_t(Size) + (Size & 1u);
}

} // namespace

TWavFileIn::TWavFileIn()
{
    FTimer.Interval = 100;
    FTimer.Enabled = false;
    FTimer.OnTimer = [this] { TimerTick(); };
}

TWavFileIn::~TWavFileIn()
{
    Close();
}

bool TWavFileIn::Open()
{
    Close();
    FOpenError = 0;
    if (Adopted) {
        In = Adopted;
        return true;
    }
    const int NewFd = OpenLockedRegularFile(Filename, O_RDONLY, TLockMode::Shared);
    FOpenError = NewFd < 0 ? errno : 0;
    if (NewFd < 0)
        return false;
    Owned = std::make_unique<TByteInput>(NewFd, true);
    In = Owned.get();
    return true;
}

void TWavFileIn::Close()
{
    In = nullptr;
    Owned.reset(); // closes the file, which also drops the lock
    Streaming = false;
}

std::size_t TWavFileIn::ReadAt(uint64_t Offset, uint8_t *Out, std::size_t Count, int *Error) const
{
    if (Error)
        *Error = 0;
    if (!In)
        return 0;
    // A read error counts as nothing read.
    return In->ReadAt(Offset, Out, Count, Error);
}

template<typename TVisit> int64_t TWavFileIn::Walk(uint64_t Pos, uint64_t End, TVisit Visit) const
{
    // 64-bit positions only grow (by at least the 8 head bytes) and stay far
    // below 2^64, so the walk ends at End or at the end of the file however
    // large a chunk size claims to be.
    while (Pos < End) {
        uint8_t Raw[TChunkHead::Bytes];
        if (ReadAt(Pos, Raw, sizeof Raw) != sizeof Raw)
            return -1;
        const TChunkHead Head = TChunkHead::Load(Raw);
        if (Visit(Pos, Head))
            return int64_t(Pos);
        Pos += TChunkHead::Bytes + PaddedSize(Head.Size);
    }
    return -1;
}

int64_t TWavFileIn::WalkTo(uint64_t Pos, const TChunkId &Wanted, TChunkHead &Head) const
{
    return Walk(Pos, FHeader.RiffSize, [&](uint64_t, const TChunkHead &Met) {
        Head = Met;
        return Met.Id == Wanted;
    });
}

std::vector<TChunkPlace> TWavFileIn::ListChunks() const
{
    std::vector<TChunkPlace> Chunks;
    uint8_t Raw[12];
    if (ReadAt(0, Raw, sizeof Raw) != sizeof Raw || ChunkIdAt(Raw + 8) != MakeChunkId("WAVE"))
        return Chunks;
    const TChunkId form = ChunkIdAt(Raw);
    if (form != MakeChunkId("RIFF") && form != MakeChunkId("RF64"))
        return Chunks;
    // The form's size counts from after its own 8-byte head, so a last chunk
    // that is only a head still lies inside it.
    uint64_t end = form == MakeChunkId("RF64") ? UINT64_MAX
                                               : uint64_t(GetLe32(Raw + 4)) + TChunkHead::Bytes;
    // A stream's data cannot be stepped over: its head is what it keeps.
    if (IsStream())
        end = std::min<uint64_t>(end, In->Kept().size());
    Walk(12, end, [&](uint64_t Offset, const TChunkHead &Head) {
        Chunks.push_back({Head, Offset});
        return false;
    });
    return Chunks;
}

bool TWavFileIn::ReadChunkBody(const TChunkPlace &Chunk, std::vector<uint8_t> &Body) const
{
    Body.clear();
    if (!In)
        return false;
    const uint64_t BodyStart = Chunk.Offset + TChunkHead::Bytes;
    // A size that lies is found before anything is allocated for it; a
    // stream has only its kept head to give.
    const std::optional<uint64_t> Length
            = IsStream() ? std::optional<uint64_t>(In->Kept().size()) : In->Length();
    if (!Length || *Length < BodyStart || *Length - BodyStart < Chunk.Head.Size)
        return false;
    Body.resize(Chunk.Head.Size);
    if (ReadAt(BodyStart, Body.data(), Body.size()) != Body.size()) {
        Body.clear();
        return false;
    }
    return true;
}

uint64_t TWavFileIn::UnchunkedBytesAfter(uint64_t Pos, uint32_t PadBytes) const
{
    if (IsStream())
        return StreamUnchunkedBytesAfter(Pos, PadBytes);
    const std::optional<uint64_t> Length = In ? In->Length() : std::nullopt;
    if (!Length)
        return 0;
    const uint64_t End = *Length;
    const auto Printable = [](char c) { return c >= 0x20 && c <= 0x7E; };
    const int64_t Stop = Walk(Pos + PadBytes, End, [&](uint64_t At, const TChunkHead &Head) {
        return !std::all_of(Head.Id.begin(), Head.Id.end(), Printable)
                || End - At - TChunkHead::Bytes < Head.Size;
    });
    // -1: every head was a chunk's, up to the end or to a rest shorter than
    // a head, which is no sample data worth a word.
    if (Stop < 0)
        return 0;
    // Nothing but samples after the body: its "pad byte" is one of them.
    const uint64_t From = uint64_t(Stop) == Pos + PadBytes ? Pos : uint64_t(Stop);
    const uint64_t Rest = End - From;
    uint8_t Tag[3];
    if (Rest == 128 && ReadAt(From, Tag, sizeof Tag) == sizeof Tag && Tag[0] == 'T' && Tag[1] == 'A'
        && Tag[2] == 'G')
        return 0;
    return Rest;
}

uint64_t TWavFileIn::StreamUnchunkedBytesAfter(uint64_t Pos, uint32_t PadBytes) const
{
    // The file's walk, forward only: a chunk whose body the stream holds is
    // stepped over by reading it; where the walk stops, the rest is counted
    // by reading it to the end.
    const auto Printable = [](uint8_t c) { return c >= 0x20 && c <= 0x7E; };
    uint8_t First[3] = {}; // of the rest, for an ID3v1 tag
    uint8_t Pad = 0;
    if (PadBytes > 0 && ReadAt(Pos, &Pad, 1) != 1)
        return 0;
    uint64_t At = Pos + PadBytes;
    uint64_t From = 0;
    for (;;) {
        uint8_t Raw[TChunkHead::Bytes];
        const std::size_t Got = ReadAt(At, Raw, sizeof Raw);
        if (Got < sizeof Raw)
            return 0; // the end, or a rest shorter than a head
        const TChunkHead Head = TChunkHead::Load(Raw);
        uint8_t Last = 0;
        const bool Chunk = std::all_of(Head.Id.begin(), Head.Id.end(), Printable)
                && (Head.Size == 0
                    || ReadAt(At + TChunkHead::Bytes + Head.Size - 1, &Last, 1) == 1);
        if (!Chunk) {
            From = At == Pos + PadBytes ? Pos : At;
            if (From == Pos && PadBytes > 0) {
                First[0] = Pad;
                std::copy(Raw, Raw + 2, First + 1);
            } else {
                std::copy(Raw, Raw + 3, First);
            }
            break;
        }
        At += TChunkHead::Bytes + PaddedSize(Head.Size);
        // The pad byte is read as the next head's first byte would be.
    }
    In->Drain();
    const std::optional<uint64_t> End = In->Length();
    if (!End || *End <= From)
        return 0;
    const uint64_t Rest = *End - From;
    if (Rest == 128 && First[0] == 'T' && First[1] == 'A' && First[2] == 'G')
        return 0;
    return Rest;
}

THeadResult TWavFileIn::ReadHeader()
{
    Streaming = false;
    FReadError = 0;
    FMissingDataBytes = 0;
    FAppendedBytes = 0;

    uint8_t Raw[12] = {};
    const std::size_t Got = ReadAt(0, Raw, sizeof Raw);
    FHeader.RiffId = ChunkIdAt(Raw);
    FHeader.RiffSize = GetLe32(Raw + 4);
    if (Got < 4 || FHeader.RiffId != MakeChunkId("RIFF"))
        return HeadNoRiff;
    if (Got < 12)
        return HeadNoWave;
    FHeader.WaveId = ChunkIdAt(Raw + 8);
    if (FHeader.WaveId != MakeChunkId("WAVE"))
        return HeadNoWave;

    TChunkHead Fmt;
    const int64_t FmtPos = WalkTo(12, MakeChunkId("fmt "), Fmt);
    FHeader.FmtId = Fmt.Id;
    FHeader.FmtSize = Fmt.Size;
    if (FmtPos < 0)
        return HeadNoFmt;
    // A body too short for the format fields would lend them bytes of the
    // next chunk; such a head has no usable fmt chunk.
    const uint64_t FmtBody = uint64_t(FmtPos) + TChunkHead::Bytes;
    uint8_t Fields[wavhead::FmtBodyBytes];
    if (Fmt.Size < wavhead::FmtBodyBytes)
        return HeadFmtTooShort;
    if (ReadAt(FmtBody, Fields, sizeof Fields) != sizeof Fields)
        return HeadNoFmt;
    FHeader.LoadFmtFields(Fields);
    FFormatTag = FHeader.FormatTag;
    FChannels = FHeader.Channels;
    FSampleRate = FHeader.SampleRate;
    FBlockAlign = FHeader.BlockAlign;
    FBitsPerSample = FHeader.BitsPerSample;

    const int64_t DataPos = WalkTo(FmtBody + PaddedSize(Fmt.Size), MakeChunkId("data"), FDataHead);
    if (DataPos < 0)
        return HeadNoData;
    FDataStart = uint64_t(DataPos) + TChunkHead::Bytes;
    ReadPos = FDataStart;
    FFileBytes = IsStream() ? 0 : In->Length().value_or(0);
    // What ffmpeg and sox write to a pipe (and cxdecode -o -): the data runs
    // to the end of the file, which may be beyond 4 GB, or of the stream.
    FDataBytes = FDataHead.Size != UnknownSize ? FDataHead.Size
            : IsStream()                       ? UINT64_MAX - FDataStart
            : FFileBytes > FDataStart          ? FFileBytes - FDataStart
                                               : 0;
    FDataBytesLeft = FDataBytes;

    const uint32_t Previous = FTimeInterval;
    CalcBlockSize();
    while (FBlockBytes > BufferBytes) {
        if (FTimeInterval <= 10) {
            // Halving cannot go below 10 ms: refuse, and leave no trace of this head.
            FTimeInterval = Previous;
            FBlockBytes = 0;
            FBlockFrames = 0;
            FDataBytes = 0;
            FDataBytesLeft = 0;
            return HeadBlockTooLarge;
        }
        SetTimeInterval(FTimeInterval / 2);
    }
    Streaming = true;
    return HeadOk;
}

uint32_t TWavFileIn::ReadBlock()
{
    // The block never outgrows Buffer, even if TimeInterval was raised after ReadHeader.
    FBlockBytes = std::min(FBlockBytes, BufferBytes);
    if (FBlockBytes > FDataBytesLeft) {
        FBlockBytes = uint32_t(FDataBytesLeft);
        FDataBytesLeft = 0;
    } else {
        FDataBytesLeft -= FBlockBytes;
    }

    uint32_t n = 0;
    if (Streaming && FBlockBytes > 0) {
        int Error = 0;
        n = uint32_t(ReadAt(ReadPos, FBuffer.data(), FBlockBytes, &Error));
        ReadPos += n;
        if (Error != 0) {
            FReadError = Error;
        } else if (n < FBlockBytes) {
            NoteShortRead(n);
        }
        if (n > 0 && n < FBlockBytes)
            std::fill(FBuffer.begin() + n, FBuffer.begin() + FBlockBytes, uint8_t(0));
    }

    // Audio that grew a file whose data runs to its end, while it was read.
    if (n == 0 && Streaming && FReadError == 0 && FDataHead.Size == UnknownSize && In
        && In->Seekable()) {
        const std::optional<uint64_t> now = In->Length();
        if (now && *now > FFileBytes)
            FAppendedBytes = *now - FFileBytes;
    }
    if (n == 0) {
        if (RepeatFile && Streaming && !IsStream()) {
            ReadPos = FDataStart;
            FDataBytesLeft = FDataBytes;
            CalcBlockSize();
        } else {
            StopTimer();
            if (OnEOFReached)
                OnEOFReached();
        }
    }
    if (OnBufferReady)
        OnBufferReady(FBuffer.data(), n);
    return n;
}

void TWavFileIn::NoteShortRead(uint32_t Count)
{
    // The file ended inside the data chunk. Shorter than when the head was
    // read: someone cut it while we read, and what we deliver is not the
    // file. As long as then: a capture whose recorder stopped before fixing
    // the head, delivered as far as it goes. (A stream cannot shrink.)
    if (!IsStream()) {
        const std::optional<uint64_t> Length = In->Length();
        if (!Length) {
            FReadError = errno;
            return;
        }
        if (*Length < FFileBytes) {
            FReadError = ESTALE;
            return;
        }
    }
    // Data whose size says "unknown" ends with the file: nothing of it is missing.
    if (FDataHead.Size != UnknownSize)
        FMissingDataBytes = (FBlockBytes - Count) + FDataBytesLeft;
    // Nothing more to ask for: the next block is the end of the data.
    FDataBytesLeft = 0;
}

bool TWavFileIn::SeekData(uint64_t Bytes)
{
    if (!Streaming || FBlockAlign == 0 || IsStream())
        return false;
    Bytes = std::min(Bytes, FDataBytes);
    Bytes -= Bytes % FBlockAlign;
    ReadPos = FDataStart + Bytes;
    FDataBytesLeft = FDataBytes - Bytes;
    // An earlier end may have cut the block to the chunk's rest.
    CalcBlockSize();
    return true;
}

void TWavFileIn::CalcBlockSize()
{
    if (FHeader.SampleRate == 0) {
        FBlockFrames = 0;
        FBlockBytes = 0;
        return;
    }
    const uint64_t Frames = uint64_t(FHeader.SampleRate) * FTimeInterval / 1000;
    const uint64_t Bytes = Frames * FHeader.BlockAlign;
    FBlockFrames = uint32_t(Frames); // at most 2^32 * 500 / 1000
    FBlockBytes = uint32_t(std::min<uint64_t>(Bytes, UINT32_MAX));
}

void TWavFileIn::SetTimeInterval(uint32_t Ms)
{
    FTimeInterval = std::clamp<uint32_t>(Ms, 10, 500);
    CalcBlockSize();
}
