// SPDX-License-Identifier: GPL-3.0-or-later
#include "sndfile/DataExtent.h"

#include "base/LittleEndian.h"
#include "base/LockedFile.h"
#include "wav/WavFileIn.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>

namespace {

// The probe's own read-only view of the file, or of an input it is given.
class TProbeFile
{
public:
    explicit TProbeFile(const std::string &Path)
    {
        const int fd = OpenLockedRegularFile(Path, O_RDONLY, TLockMode::Shared);
        if (fd >= 0) {
            Own = std::make_unique<TByteInput>(fd, true);
            In = Own.get();
        }
        Bytes = In ? In->Length().value_or(0) : 0;
    }
    explicit TProbeFile(TByteInput &Input)
        : In(&Input)
        , Bytes(Input.Length().value_or(0))
    { }
    TProbeFile(const TProbeFile &) = delete;
    TProbeFile &operator=(const TProbeFile &) = delete;

    TByteInput *Input() const { return In; }
    uint64_t Size() const { return Bytes; }
    // True when all Count bytes at Offset were read.
    bool Read(uint64_t Offset, uint8_t *Out, size_t Count) const
    {
        return In && In->ReadAt(Offset, Out, Count) == Count;
    }

private:
    std::unique_ptr<TByteInput> Own;
    TByteInput *In = nullptr;
    uint64_t Bytes = 0;
};

uint32_t GetBe32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint64_t GetLe64(const uint8_t *p)
{
    return uint64_t(GetLe32(p)) | uint64_t(GetLe32(p + 4)) << 32;
}

bool PrintableId(const uint8_t *p)
{
    return std::all_of(p, p + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

// Held and unclaimed data of a byte-counting container whose data starts at
// Start and whose head claims Claimed bytes (none: to the end of the file).
void Account(TDataExtent &Extent, uint64_t FileBytes, uint64_t Start,
             std::optional<uint64_t> Claimed)
{
    const uint64_t present = FileBytes > Start ? FileBytes - Start : 0;
    Extent.Bytes = TDataCounts {Claimed, Claimed ? std::min(*Claimed, present) : present};
}

// RIFF and RF64 WAVE through the WAV reader's walk, which libsndfile's agrees
// with: the first data chunk within the form.
TDataExtent ProbeRiff(const TProbeFile &File, uint32_t BlockAlign)
{
    TDataExtent extent;
    TWavFileIn reader;
    reader.ReadFrom(File.Input());
    if (!reader.Open())
        return extent;
    std::optional<uint64_t> ds64Data;
    std::optional<TChunkPlace> data;
    for (const TChunkPlace &place : reader.ListChunks()) {
        if (place.Head.Id == MakeChunkId("ds64")) {
            std::vector<uint8_t> body;
            if (reader.ReadChunkBody(place, body) && body.size() >= 16)
                ds64Data = GetLe64(body.data() + 8);
        } else if (place.Head.Id == MakeChunkId("fmt ")) {
            std::vector<uint8_t> body;
            if (reader.ReadChunkBody(place, body) && body.size() >= wavhead::FmtBodyBytes) {
                extent.StatedBlockAlign = GetLe16(body.data() + 12);
                extent.StatedBitsPerSample = GetLe16(body.data() + 14);
            }
        } else if (place.Head.Id == MakeChunkId("data")) {
            data = place;
            break;
        }
    }
    if (!data)
        return {};
    const TProbeFile &file = File;
    const uint64_t start = data->Offset + TChunkHead::Bytes;
    std::optional<uint64_t> claimed = data->Head.Size;
    if (data->Head.Size == UnknownSize)
        claimed = ds64Data && *ds64Data != UINT64_MAX ? ds64Data : std::nullopt;
    Account(extent, file.Size(), start, claimed);
    if (claimed && start < file.Size() && *claimed < file.Size() - start) {
        const uint64_t rest = reader.UnchunkedBytesAfter(start + *claimed, *claimed & 1);
        extent.Bytes->Unclaimed = BlockAlign > 0 && rest >= BlockAlign ? rest : 0;
    }
    return extent;
}

// Sony Wave64: 16-byte GUID chunk ids, 64-bit sizes that count the 24-byte
// chunk head, bodies padded to 8 bytes.
constexpr std::array<uint8_t, 16> W64Riff = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                             0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr std::array<uint8_t, 16> W64Data = {'d',  'a',  't',  'a',  0xF3, 0xAC, 0xD3, 0x11,
                                             0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::array<uint8_t, 16> W64Fmt = {'f',  'm',  't',  ' ',  0xF3, 0xAC, 0xD3, 0x11,
                                            0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

// The rest of the file from From on when it is no sample data: an ID3v1 tag
// that a tagger appended (128 bytes beginning with "TAG").
uint64_t SampleRest(const TProbeFile &File, uint64_t From)
{
    uint8_t tag[3];
    const uint64_t rest = File.Size() - From;
    if (rest == 128 && File.Read(From, tag, sizeof tag) && std::memcmp(tag, "TAG", 3) == 0)
        return 0;
    return rest;
}

uint64_t Pad8(uint64_t Size)
{
    return Size + (-Size & 7u);
}

// Bytes from Pos, the end of a body, to the end that no W64 chunk accounts
// for; the body's padding counts when no chunk follows it.
uint64_t W64Unchunked(const TProbeFile &File, uint64_t Pos, uint64_t PadBytes)
{
    const uint64_t bodyEnd = Pos;
    Pos += PadBytes;
    uint8_t head[24];
    while (Pos < File.Size()) {
        if (!File.Read(Pos, head, sizeof head))
            return 0; // a rest shorter than a head
        const uint64_t size = GetLe64(head + 16);
        if (!PrintableId(head) || size < sizeof head || size > File.Size() - Pos)
            return SampleRest(File, Pos == bodyEnd + PadBytes ? bodyEnd : Pos);
        Pos += Pad8(size);
    }
    return 0;
}

TDataExtent ProbeW64(const TProbeFile &File, uint32_t BlockAlign)
{
    TDataExtent extent;
    uint64_t pos = 40; // riff GUID, size, wave GUID
    uint8_t head[24];
    while (File.Read(pos, head, sizeof head)) {
        const uint64_t size = GetLe64(head + 16);
        uint8_t fields[wavhead::FmtBodyBytes];
        if (std::equal(W64Fmt.begin(), W64Fmt.end(), head)
            && File.Read(pos + sizeof head, fields, sizeof fields)) {
            extent.StatedBlockAlign = GetLe16(fields + 12);
            extent.StatedBitsPerSample = GetLe16(fields + 14);
        }
        if (std::equal(W64Data.begin(), W64Data.end(), head)) {
            const uint64_t start = pos + sizeof head;
            const uint64_t claimed = size > sizeof head ? size - sizeof head : 0;
            Account(extent, File.Size(), start, claimed);
            if (start < File.Size() && claimed < File.Size() - start) {
                const uint64_t rest = W64Unchunked(File, start + claimed, Pad8(claimed) - claimed);
                extent.Bytes->Unclaimed = BlockAlign > 0 && rest >= BlockAlign ? rest : 0;
            }
            return extent;
        }
        // A size beyond the file (near 2^64 it would wrap the step) leaves
        // no data chunk to find.
        if (size < sizeof head || size > File.Size() - pos)
            return extent;
        pos += Pad8(size);
    }
    return extent;
}

// AIFF and AIFC: big-endian chunk sizes, bodies padded to even; the SSND body
// begins with an offset to the first sample and a block size.
uint64_t AiffUnchunked(const TProbeFile &File, uint64_t Pos, uint64_t PadBytes)
{
    const uint64_t bodyEnd = Pos;
    Pos += PadBytes;
    uint8_t head[8];
    while (Pos < File.Size()) {
        if (!File.Read(Pos, head, sizeof head))
            return 0;
        const uint64_t size = GetBe32(head + 4);
        if (!PrintableId(head) || size > File.Size() - Pos - sizeof head)
            return SampleRest(File, Pos == bodyEnd + PadBytes ? bodyEnd : Pos);
        Pos += sizeof head + size + (size & 1);
    }
    return 0;
}

TDataExtent ProbeAiff(const TProbeFile &File, uint32_t BlockAlign)
{
    TDataExtent extent;
    uint64_t pos = 12; // FORM, size, form type
    uint8_t head[16];
    while (File.Read(pos, head, 8)) {
        const uint64_t size = GetBe32(head + 4);
        if (std::memcmp(head, "SSND", 4) != 0) {
            pos += 8 + size + (size & 1);
            continue;
        }
        if (!File.Read(pos, head, sizeof head))
            return extent;
        const uint64_t region = size > 8 ? size - 8 : 0; // after offset and block size
        const uint64_t offset = GetBe32(head + 8);
        const uint64_t regionStart = pos + sizeof head;
        const uint64_t claimed = region > offset ? region - offset : 0;
        Account(extent, File.Size(), regionStart + std::min(offset, region), claimed);
        const uint64_t present = File.Size() > regionStart ? File.Size() - regionStart : 0;
        uint64_t rest = 0;
        if (offset >= region && offset > 0)
            rest = std::min(region, present); // every sample lies behind the offset
        else if (regionStart + region < File.Size())
            rest = AiffUnchunked(File, regionStart + region, size & 1);
        extent.Bytes->Unclaimed = BlockAlign > 0 && rest >= BlockAlign ? rest : 0;
        return extent;
    }
    return extent;
}

// FLAC: the head (STREAMINFO) counts frames; the file's own last block, found
// from its end, says how many it holds.
struct TFlacInfo
{
    uint32_t MinBlock = 0, MaxBlock = 0, MaxFrameBytes = 0;
    uint32_t Channels = 0, Bits = 0;
    uint64_t Total = 0; // 0: not known
    uint64_t AudioStart = 0; // after the last metadata block
};

// A frame head that begins at Raw (Count bytes available), checked against
// the stream's info and its CRC-8.
struct TFlacFrameHead
{
    uint64_t First = 0; // the block's first frame
    uint32_t Frames = 0;
};

uint8_t Crc8(const uint8_t *p, size_t n)
{
    uint8_t crc = 0;
    while (n--) {
        crc ^= *p++;
        for (int i = 0; i < 8; ++i)
            crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

uint16_t Crc16(const uint8_t *p, size_t n)
{
    uint16_t crc = 0;
    while (n--) {
        crc ^= uint16_t(*p++) << 8;
        for (int i = 0; i < 8; ++i)
            crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

std::optional<TFlacFrameHead> ParseFlacFrameHead(const uint8_t *Raw, size_t Count,
                                                 const TFlacInfo &Info)
{
    if (Count < 6 || Raw[0] != 0xFF || (Raw[1] & 0xFE) != 0xF8)
        return std::nullopt;
    const bool variable = Raw[1] & 1;
    const uint32_t sizeCode = Raw[2] >> 4, rateCode = Raw[2] & 15;
    const uint32_t assignment = Raw[3] >> 4, bitsCode = (Raw[3] >> 1) & 7;
    if (sizeCode == 0 || rateCode == 15 || assignment > 10 || bitsCode == 3 || (Raw[3] & 1))
        return std::nullopt;
    const uint32_t channels = assignment < 8 ? assignment + 1 : 2;
    static constexpr uint32_t BitsOf[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    if (channels != Info.Channels || (bitsCode != 0 && BitsOf[bitsCode] != Info.Bits))
        return std::nullopt;
    // The UTF-8-like coded frame or sample number.
    size_t at = 4;
    uint64_t number = Raw[at];
    int more = 0;
    if (number >= 0x80) {
        if ((number & 0xE0) == 0xC0) {
            more = 1;
            number &= 0x1F;
        } else if ((number & 0xF0) == 0xE0) {
            more = 2;
            number &= 0x0F;
        } else if ((number & 0xF8) == 0xF0) {
            more = 3;
            number &= 0x07;
        } else if ((number & 0xFC) == 0xF8) {
            more = 4;
            number &= 0x03;
        } else if ((number & 0xFE) == 0xFC) {
            more = 5;
            number &= 0x01;
        } else if (Raw[at] == 0xFE && variable) {
            more = 6;
            number = 0;
        } else {
            return std::nullopt;
        }
    }
    ++at;
    for (int i = 0; i < more; ++i, ++at) {
        if (at >= Count || (Raw[at] & 0xC0) != 0x80)
            return std::nullopt;
        number = number << 6 | (Raw[at] & 0x3F);
    }
    uint32_t frames = 0;
    if (sizeCode == 1)
        frames = 192;
    else if (sizeCode <= 5)
        frames = 576u << (sizeCode - 2);
    else if (sizeCode >= 8)
        frames = 256u << (sizeCode - 8);
    const size_t sizeBytes = sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
    const size_t rateBytes = rateCode == 12 ? 1 : rateCode >= 13 ? 2 : 0;
    if (at + sizeBytes + rateBytes >= Count)
        return std::nullopt;
    if (sizeCode == 6)
        frames = Raw[at] + 1u;
    else if (sizeCode == 7)
        frames = (uint32_t(Raw[at]) << 8 | Raw[at + 1]) + 1u;
    at += sizeBytes + rateBytes;
    if (Crc8(Raw, at) != Raw[at])
        return std::nullopt;
    TFlacFrameHead head;
    head.Frames = frames;
    if (variable)
        head.First = number;
    else
        head.First = number * (Info.MinBlock == Info.MaxBlock ? Info.MinBlock : frames);
    return head;
}

std::optional<TFlacInfo> ReadFlacInfo(const TProbeFile &File)
{
    uint8_t head[4 + 4 + 34];
    if (!File.Read(0, head, sizeof head) || std::memcmp(head, "fLaC", 4) != 0
        || (head[4] & 0x7F) != 0)
        return std::nullopt;
    const uint8_t *s = head + 8;
    TFlacInfo info;
    info.MinBlock = uint32_t(s[0]) << 8 | s[1];
    info.MaxBlock = uint32_t(s[2]) << 8 | s[3];
    info.MaxFrameBytes = uint32_t(s[7]) << 16 | uint32_t(s[8]) << 8 | s[9];
    info.Channels = ((s[12] >> 1) & 7) + 1u;
    info.Bits = ((uint32_t(s[12]) & 1) << 4 | s[13] >> 4) + 1u;
    info.Total = (uint64_t(s[13]) & 15) << 32 | GetBe32(s + 14);
    // Metadata blocks up to the one flagged last.
    uint64_t pos = 4;
    uint8_t block[4];
    while (true) {
        if (!File.Read(pos, block, sizeof block))
            return std::nullopt;
        pos += 4 + (uint32_t(block[1]) << 16 | uint32_t(block[2]) << 8 | block[3]);
        if (block[0] & 0x80)
            break;
    }
    info.AudioStart = pos;
    return info;
}

TDataExtent ProbeFlac(const TProbeFile &File)
{
    TDataExtent extent;
    const std::optional<TFlacInfo> info = ReadFlacInfo(File);
    if (!info || info->AudioStart > File.Size())
        return extent;
    // An ID3v1 tag that a tagger appended is no part of the last block.
    uint64_t end = File.Size();
    uint8_t tag[3];
    if (end - info->AudioStart >= 128 && File.Read(end - 128, tag, sizeof tag)
        && std::memcmp(tag, "TAG", 3) == 0)
        end -= 128;
    // The tail of the file that holds the last block, and the one before
    // it to confirm a cut last block.
    const uint64_t audio = end - info->AudioStart;
    const uint64_t window = std::min<uint64_t>(
            audio, info->MaxFrameBytes > 0 ? 3ull * info->MaxFrameBytes + 64 : uint64_t(4) << 20);
    const uint64_t tailStart = end - window;
    std::vector<uint8_t> tail(window);
    if (!File.Read(tailStart, tail.data(), tail.size()))
        return extent;
    struct TCandidate
    {
        size_t At;
        TFlacFrameHead Head;
    };
    std::vector<TCandidate> found;
    for (size_t i = 0; i + 1 < tail.size(); ++i) {
        if (tail[i] != 0xFF || (tail[i + 1] & 0xFE) != 0xF8)
            continue;
        if (auto head = ParseFlacFrameHead(&tail[i], tail.size() - i, *info))
            found.push_back({i, *head});
    }
    const auto crcHolds = [&](size_t From, size_t To) {
        return To >= From + 2
                && Crc16(&tail[From], To - From - 2)
                == (uint32_t(tail[To - 2]) << 8 | tail[To - 1]);
    };
    // From the end: the last block whose CRC holds up to the end of the file
    // is whole; otherwise the last one that follows a whole block (or begins
    // the audio) is real and was cut.
    std::optional<uint64_t> held, cutStart;
    for (size_t k = found.size(); k-- > 0 && !held;) {
        const TCandidate &c = found[k];
        if (crcHolds(c.At, tail.size())) {
            held = c.Head.First + c.Head.Frames;
            break;
        }
        const bool first = tailStart + c.At == info->AudioStart && c.Head.First == 0;
        bool follows = false;
        for (size_t j = k; j-- > 0 && !follows;)
            follows = found[j].Head.First + found[j].Head.Frames == c.Head.First
                    && crcHolds(found[j].At, c.At);
        if (first || follows) {
            held = c.Head.First;
            cutStart = c.Head.First;
        }
    }
    if (!held)
        return extent;
    TDataCounts frames;
    if (info->Total > 0)
        frames.Claimed = info->Total;
    frames.Held = frames.Claimed ? std::min(*frames.Claimed, *held) : *held;
    frames.Unclaimed = frames.Claimed && *held > *frames.Claimed ? *held - *frames.Claimed : 0;
    extent.Frames = frames;
    extent.LastBlockStartFrame = cutStart;
    return extent;
}

TDataExtent Probe(const TProbeFile &file, uint32_t BlockAlign)
{
    uint8_t magic[12] = {};
    if (!file.Read(0, magic, sizeof magic))
        return {};
    TDataExtent extent;
    if ((std::memcmp(magic, "RIFF", 4) == 0 || std::memcmp(magic, "RF64", 4) == 0)
        && std::memcmp(magic + 8, "WAVE", 4) == 0)
        extent = ProbeRiff(file, BlockAlign);
    else if (std::equal(W64Riff.begin(), W64Riff.begin() + 12, magic))
        extent = ProbeW64(file, BlockAlign);
    else if (std::memcmp(magic, "FORM", 4) == 0
             && (std::memcmp(magic + 8, "AIFF", 4) == 0 || std::memcmp(magic + 8, "AIFC", 4) == 0))
        extent = ProbeAiff(file, BlockAlign);
    else if (std::memcmp(magic, "fLaC", 4) == 0)
        extent = ProbeFlac(file);
    if (!extent.Known())
        return {};
    extent.FileBytes = file.Size();
    return extent;
}

} // namespace

TDataExtent ProbeDataExtent(const std::string &Path, uint32_t BlockAlign)
{
    const TProbeFile file(Path);
    return Probe(file, BlockAlign);
}

TDataExtent ProbeDataExtent(TByteInput &Input, uint32_t BlockAlign)
{
    if (!Input.Seekable())
        return {};
    const TProbeFile file(Input);
    return Probe(file, BlockAlign);
}

std::optional<uint64_t> StreamDataClaim(const std::vector<uint8_t> &Head)
{
    if (Head.size() >= 12 && std::memcmp(Head.data(), "RIFF", 4) == 0
        && std::memcmp(Head.data() + 8, "WAVE", 4) == 0) {
        uint64_t pos = 12;
        while (pos + TChunkHead::Bytes <= Head.size()) {
            const TChunkHead head = TChunkHead::Load(Head.data() + pos);
            if (head.Id == MakeChunkId("data"))
                return head.Size == UnknownSize ? std::nullopt : std::optional<uint64_t>(head.Size);
            pos += TChunkHead::Bytes + head.Size + (head.Size & 1u);
        }
        return std::nullopt;
    }
    uint64_t pos = 40; // riff GUID, size, wave GUID
    if (Head.size() < pos || !std::equal(W64Riff.begin(), W64Riff.begin() + 12, Head.begin()))
        return std::nullopt;
    while (Head.size() >= 24 && pos <= Head.size() - 24) {
        const uint8_t *head = Head.data() + pos;
        const uint64_t size = GetLe64(head + 16);
        if (std::equal(W64Data.begin(), W64Data.end(), head))
            return size > 24 ? size - 24 : 0;
        if (size < 24 || size > Head.size() - pos)
            return std::nullopt;
        pos += Pad8(size);
    }
    return std::nullopt;
}
