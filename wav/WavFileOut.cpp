// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav/WavFileOut.h"

#include "base/LockedFile.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

TWavFileOut::TWavFileOut()
{
    Header.RiffId = MakeChunkId("RIFF");
    Header.RiffSize = 0;
    Header.WaveId = MakeChunkId("WAVE");
    Header.FmtId = MakeChunkId("fmt ");
    Header.FmtSize = 16;
    Header.FormatTag = WaveFormatPcm;
    Header.Channels = 1;
    Header.SampleRate = 8000;
    Header.ByteRate = 16000;
    Header.BlockAlign = 2;
    Header.BitsPerSample = 16;
    DataHead.Id = MakeChunkId("data");
    DataHead.Size = 0;
    FTimer.Interval = 100;
    FTimer.Enabled = false;
    FTimer.OnTimer = [this] { TimerTick(); };
}

TWavFileOut::~TWavFileOut()
{
    Close();
}

bool TWavFileOut::OpenFile(const std::string &Name)
{
    if (Name.empty())
        return false;
    Filename = Name;
    return Open();
}

// Counters are zeroed before Close, so a failed Open leaves a closed writer that reports 0 head,
// data and trailing bytes.
bool TWavFileOut::Open()
{
    FHeaderBytes = 0;
    FDataBytes = 0;
    FTrailingBytes = 0;
    Close();
    // No O_TRUNC: the file may be someone else's until the lock is held.
    const int NewFd = OpenLockedRegularFile(Filename, O_WRONLY | O_CREAT | ExtraOpenFlags,
                                            TLockMode::Exclusive);
    // errno is read at once, before any further call can overwrite it.
    FOpenError = NewFd < 0 ? errno : 0;
    if (NewFd < 0)
        return false;
    // Locked: emptying the file can no longer destroy what a reader holds.
    if (!EmptyLockedFile(NewFd)) {
        // Taken before ::close, which may change errno.
        FOpenError = errno;
        ::close(NewFd);
        return false;
    }
    Fd = NewFd;
    Position = 0;
    return true;
}

// No lock is taken and nothing is emptied here. The caller hands over a descriptor already
// prepared, and FOpenError is cleared even when the descriptor is refused.
bool TWavFileOut::Adopt(int NewFd)
{
    FHeaderBytes = 0;
    FDataBytes = 0;
    FTrailingBytes = 0;
    Close();
    FOpenError = 0;
    if (NewFd < 0)
        return false;
    Fd = NewFd;
    Position = 0;
    return true;
}

void TWavFileOut::Close()
{
    if (Fd < 0)
        return;
    ::close(Fd); // also drops the lock
    Fd = -1;
}

// Uses pwrite at Position + Done, so the descriptor's own offset is never used. EINTR is retried,
// while another error or a zero-byte write stops the loop. Position advances only by the accepted
// bytes, so the next write lands right after the last byte the file took.
std::size_t TWavFileOut::WriteAll(const uint8_t *Data, std::size_t Count)
{
    if (Fd < 0)
        return 0;
    std::size_t Done = 0;
    while (Done < Count) {
        const ssize_t n = ::pwrite(Fd, Data + Done, Count - Done, off_t(Position + Done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0)
            break;
        Done += std::size_t(n);
    }
    Position += Done;
    return Done;
}

bool TWavFileOut::WriteHeader()
{
    Header.FmtSize = 16;
    uint8_t Raw[TWavHeader::Bytes];
    Header.Store(Raw);
    // Rewinding makes both the first head and the rewrite from WriteFinalHead land at offset 0.
    // WriteDataHead then continues at 36.
    Position = 0;
    const std::size_t Written = WriteAll(Raw, sizeof Raw);
    FHeaderBytes = uint32_t(Written);
    CalcBlockSize();
    // Example: 48000 Hz stereo 16-bit (BlockAlign 4) at 500 ms gives 24000 frames * 4 = 96000 >
    // 76800. Halving to 250 ms gives 48000 bytes, which fits.
    while (FBlockBytes > BufferBytes && FTimerInterval > 10)
        SetTimerInterval(FTimerInterval / 2);
    return Written == sizeof Raw;
}

bool TWavFileOut::WriteDataHead()
{
    uint8_t Raw[TChunkHead::Bytes];
    DataHead.Store(Raw);
    const std::size_t Written = WriteAll(Raw, sizeof Raw);
    FHeaderBytes += uint32_t(Written);
    return Written == sizeof Raw;
}

void TWavFileOut::WriteBlock(uint32_t Count)
{
    WriteData(Buffer.data(), std::min(Count, BufferBytes));
}

void TWavFileOut::WriteData(const uint8_t *Data, uint32_t Count)
{
    // Caps Count to the room left below MaxDataBytes; the inner min keeps the subtraction from
    // wrapping. At the cap Count becomes 0, and OnBufferWritten still runs with 0.
    Count = std::min(Count, MaxDataBytes - std::min(FDataBytes, MaxDataBytes));
    const uint32_t Written = uint32_t(WriteAll(Data, Count));
    FDataBytes += Written;
    if (OnBufferWritten)
        OnBufferWritten(Data, Written);
}

bool TWavFileOut::WriteFinalHead()
{
    // An odd data size gets its pad byte here unless an appended chunk
    // already wrote it. A pad byte the disk refused is not counted: the head
    // stays true.
    bool padded = true;
    uint32_t Pad = 0;
    if ((FDataBytes & 1u) != 0 && FTrailingBytes == 0) {
        const uint8_t Zero = 0;
        // The pad byte sits right after the data. Example: 3 data bytes put it at 36 + 8 + 3 =
        // offset 47.
        Position = uint64_t(TWavHeader::Bytes + TChunkHead::Bytes) + FDataBytes;
        padded = WriteAll(&Zero, 1) == 1;
        Pad = padded ? 1 : 0;
    }
    // Example: 3 data bytes, one pad byte, no chunks give 36 + 3 + 0 + 1 = 40. That is the 48-byte
    // file length minus 8.
    Header.RiffSize = wavhead::RiffSizeWithoutData + FDataBytes + FTrailingBytes + Pad;
    DataHead.Size = FDataBytes;
    // Both heads are written even if the pad byte or the first head failed. WriteHeader resets
    // Position to 0, so WriteDataHead follows at 36.
    const bool head = WriteHeader();
    const bool dataHead = WriteDataHead();
    return head && dataHead && padded;
}

bool TWavFileOut::AppendChunk(const TChunkId &Id, const uint8_t *Body, uint32_t Size)
{
    const uint64_t DataEnd = uint64_t(TWavHeader::Bytes) + TChunkHead::Bytes + FDataBytes;
    // Only the first appended chunk carries the data's pad byte; later ones find it already inside
    // FTrailingBytes. Example: 3 data bytes and a 5-byte body give Bytes = 1 + 8 + 5 + 1 = 15.
    const uint32_t DataPad = FTrailingBytes == 0 ? (FDataBytes & 1u) : 0;
    const uint32_t BodyPad = Size & 1u;
    const uint64_t Bytes = uint64_t(DataPad) + TChunkHead::Bytes + Size + BodyPad;
    const uint64_t RiffSize
            = uint64_t(wavhead::RiffSizeWithoutData) + FDataBytes + FTrailingBytes + Bytes;
    // The size check is done in 64 bits before any write, so a refused chunk leaves the file
    // untouched.
    if (Fd < 0 || RiffSize > UINT32_MAX)
        return false;
    const uint8_t Zero = 0;
    uint8_t Raw[TChunkHead::Bytes];
    TChunkHead {Id, Size}.Store(Raw);
    Position = DataEnd + FTrailingBytes;
    // Stops at the first short write. Bytes already on disk are not counted, and the next
    // AppendChunk starts again at the same Position and overwrites them.
    const bool Ok = WriteAll(&Zero, DataPad) == DataPad && WriteAll(Raw, sizeof Raw) == sizeof Raw
            && WriteAll(Body, Size) == Size && WriteAll(&Zero, BodyPad) == BodyPad;
    if (Ok)
        FTrailingBytes += uint32_t(Bytes);
    return Ok;
}

void TWavFileOut::CalcBlockSize()
{
    if (Header.SampleRate == 0) {
        FBlockBytes = 0;
        return;
    }
    // Example: 8000 Hz * 100 ms / 1000 = 800 frames * 2 = 1600 bytes. The division truncates, so
    // 44100 Hz at 10 ms gives 441 frames.
    const uint64_t Frames = uint64_t(Header.SampleRate) * FTimerInterval / 1000;
    FBlockBytes = uint32_t(std::min<uint64_t>(Frames * Header.BlockAlign, UINT32_MAX));
}

void TWavFileOut::SetTimerInterval(uint32_t Ms)
{
    // Example: 5 becomes 10 and 1000 becomes 500.
    FTimerInterval = std::clamp<uint32_t>(Ms, 10, 500);
    CalcBlockSize();
}
