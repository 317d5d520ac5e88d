#include "wav/WavFileIn.h"

#include "wav/LockedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

uint16_t GetU16(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t GetU32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutU32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

TChunkId GetId(const uint8_t *p)
{
    return {char(p[0]), char(p[1]), char(p[2]), char(p[3])};
}

void PutId(uint8_t *p, const TChunkId &Id)
{
    std::memcpy(p, Id.data(), 4);
}

// Fmt body fields behind FmtSize, at offset 20 of the head record.
constexpr std::size_t kFmtFieldBytes = 16;

void LoadFmtFields(TWavHeader &h, const uint8_t *p)
{
    h.FormatTag = GetU16(p);
    h.Channels = GetU16(p + 2);
    h.SampleRate = GetU32(p + 4);
    h.ByteRate = GetU32(p + 8);
    h.BlockAlign = GetU16(p + 12);
    h.BitsPerSample = GetU16(p + 14);
}

uint64_t PaddedSize(uint32_t Size)
{
    return uint64_t(Size) + (Size & 1u);
}

} // namespace

void TWavHeader::Store(uint8_t *Out) const
{
    PutId(Out, RiffId);
    PutU32(Out + 4, RiffSize);
    PutId(Out + 8, WaveId);
    PutId(Out + 12, FmtId);
    PutU32(Out + 16, FmtSize);
    PutU16(Out + 20, FormatTag);
    PutU16(Out + 22, Channels);
    PutU32(Out + 24, SampleRate);
    PutU32(Out + 28, ByteRate);
    PutU16(Out + 32, BlockAlign);
    PutU16(Out + 34, BitsPerSample);
}

TWavHeader TWavHeader::Load(const uint8_t *In)
{
    TWavHeader h;
    h.RiffId = GetId(In);
    h.RiffSize = GetU32(In + 4);
    h.WaveId = GetId(In + 8);
    h.FmtId = GetId(In + 12);
    h.FmtSize = GetU32(In + 16);
    LoadFmtFields(h, In + 20);
    return h;
}

void TChunkHead::Store(uint8_t *Out) const
{
    PutId(Out, Id);
    PutU32(Out + 4, Size);
}

TChunkHead TChunkHead::Load(const uint8_t *In)
{
    return {GetId(In), GetU32(In + 4)};
}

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
    const int NewFd = OpenLockedRegularFile(Filename, O_RDONLY, TLockMode::Shared);
    if (NewFd < 0)
        return false;
    Fd = NewFd;
    Streaming = false;
    return true;
}

void TWavFileIn::Close()
{
    if (Fd < 0)
        return;
    ::close(Fd); // also drops the lock
    Fd = -1;
    Streaming = false;
}

std::size_t TWavFileIn::ReadAt(uint64_t Offset, uint8_t *Out, std::size_t Count) const
{
    if (Fd < 0)
        return 0;
    std::size_t Done = 0;
    while (Done < Count) {
        if (Offset + Done > uint64_t(INT64_MAX))
            break;
        const ssize_t n = ::pread(Fd, Out + Done, Count - Done, off_t(Offset + Done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 0; // a read error counts as nothing read
        }
        if (n == 0)
            break;
        Done += std::size_t(n);
    }
    return Done;
}

int64_t TWavFileIn::WalkTo(uint64_t Pos, const TChunkId &Wanted, TChunkHead &Head) const
{
    // 64-bit positions only grow (by at least the 8 head bytes), so the walk
    // ends at RiffSize (below 2^32) however large a chunk size claims to be.
    while (Pos < uint64_t(FHeader.RiffSize)) {
        uint8_t Raw[TChunkHead::Bytes];
        if (ReadAt(Pos, Raw, sizeof Raw) != sizeof Raw)
            return -1;
        Head = TChunkHead::Load(Raw);
        if (Head.Id == Wanted)
            return int64_t(Pos);
        Pos += TChunkHead::Bytes + PaddedSize(Head.Size);
    }
    return -1;
}

int TWavFileIn::ReadHeader()
{
    Streaming = false;

    uint8_t Raw[12] = {};
    const std::size_t Got = ReadAt(0, Raw, sizeof Raw);
    FHeader.RiffId = GetId(Raw);
    FHeader.RiffSize = GetU32(Raw + 4);
    if (Got < 4 || FHeader.RiffId != MakeChunkId("RIFF"))
        return HeadNoRiff;
    if (Got < 12)
        return HeadNoWave;
    FHeader.WaveId = GetId(Raw + 8);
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
    uint8_t Fields[kFmtFieldBytes];
    if (Fmt.Size < kFmtFieldBytes || ReadAt(FmtBody, Fields, sizeof Fields) != sizeof Fields)
        return HeadNoFmt;
    LoadFmtFields(FHeader, Fields);
    FFormatTag = FHeader.FormatTag;
    FChannels = FHeader.Channels;
    FSampleRate = FHeader.SampleRate;
    FBlockAlign = FHeader.BlockAlign;
    FBitsPerSample = FHeader.BitsPerSample;

    const int64_t DataPos = WalkTo(FmtBody + PaddedSize(Fmt.Size), MakeChunkId("data"), FDataHead);
    if (DataPos < 0)
        return HeadNoData;
    FDataBytesLeft = FDataHead.Size;
    FDataStart = uint64_t(DataPos) + TChunkHead::Bytes;
    ReadPos = FDataStart;

    const uint32_t Previous = FTimeInterval;
    CalcBlockSize();
    while (FBlockBytes > BufferBytes) {
        if (FTimeInterval <= 10) {
            // Halving cannot go below 10 ms: refuse, and leave no trace of this head.
            FTimeInterval = Previous;
            FBlockBytes = 0;
            FBlockFrames = 0;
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
        FBlockBytes = FDataBytesLeft;
        FDataBytesLeft = 0;
    } else {
        FDataBytesLeft -= FBlockBytes;
    }

    uint32_t n = 0;
    if (Streaming && FBlockBytes > 0) {
        n = uint32_t(ReadAt(ReadPos, FBuffer.data(), FBlockBytes));
        ReadPos += n;
        if (n > 0 && n < FBlockBytes)
            std::fill(FBuffer.begin() + n, FBuffer.begin() + FBlockBytes, uint8_t(0));
    }

    if (n == 0) {
        if (RepeatFile && Streaming) {
            ReadPos = FDataStart;
            FDataBytesLeft = FDataHead.Size;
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
