// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/AnnouncedContainer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr uint8_t W64RiffGuid[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                     0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr uint8_t W64WaveGuid[16] = {'w',  'a',  'v',  'e',  0xF3, 0xAC, 0xD3, 0x11,
                                     0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr size_t W64WaveAt = 24; // after the riff GUID and its 64-bit size
constexpr size_t Id3HeaderBytes = 10;

// Reads up to Count bytes at Offset; the count read, or -1 with errno.
ssize_t ReadAt(int Fd, uint8_t *To, size_t Count, off_t Offset)
{
    // pread may return fewer bytes than asked, so it loops. EINTR is retried, and 0 means the file
    // ended, which gives a short count rather than an error.
    size_t done = 0;
    while (done < Count) {
        const ssize_t n = ::pread(Fd, To + done, Count - done, Offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

} // namespace

TAnnouncedContainer ContainerOfHead(const uint8_t *Head, size_t Bytes)
{
    // Each test checks the length first, so a short head never reads past Bytes. The W64 test
    // needs all 40 bytes (24 + 16).
    const auto is = [&](size_t At, const void *What, size_t Length) {
        return Bytes >= At + Length && std::memcmp(Head + At, What, Length) == 0;
    };
    if (is(0, "fLaC", 4))
        return TAnnouncedContainer::Flac;
    if (is(0, "FORM", 4) && (is(8, "AIFF", 4) || is(8, "AIFC", 4)))
        return TAnnouncedContainer::Aiff;
    // The three forms share WAVE at offset 8; only their first four bytes tell them apart.
    if (is(8, "WAVE", 4)) {
        if (is(0, "RIFF", 4))
            return TAnnouncedContainer::Wav;
        if (is(0, "RF64", 4))
            return TAnnouncedContainer::Rf64;
        if (is(0, "BW64", 4))
            return TAnnouncedContainer::Bw64;
    }
    if (is(0, W64RiffGuid, sizeof W64RiffGuid) && is(W64WaveAt, W64WaveGuid, sizeof W64WaveGuid))
        return TAnnouncedContainer::W64;
    return TAnnouncedContainer::None;
}

uint64_t Id3TagBytes(const uint8_t *Head, size_t Bytes)
{
    // A tag needs all 10 header bytes, the letters at the start, and neither version byte at 0xFF.
    if (Bytes < Id3HeaderBytes || std::memcmp(Head, "ID3", 3) != 0 || Head[3] == 0xFF
        || Head[4] == 0xFF)
        return 0;
    uint64_t size = 0;
    // Bytes 6 to 9 give a 28-bit size. For example, 00 00 02 01 gives 2 * 128 + 1 = 257, so the
    // tag is 10 + 257 = 267 bytes, or 277 when the footer flag (0x10 of byte 5) is set.
    for (size_t i = 6; i < 10; ++i) {
        if (Head[i] & 0x80) // the size is "synchsafe": 7 bits a byte
            return 0;
        size = (size << 7) | Head[i];
    }
    const bool footer = (Head[5] & 0x10) != 0;
    return Id3HeaderBytes + size + (footer ? Id3HeaderBytes : 0);
}

TAnnouncement ContainerOfFile(int Fd)
{
    TAnnouncement result;
    uint8_t head[AnnouncingBytes];
    // The head is read at 0 and, when a tag is found, read again where the tag ends; only that one
    // tag is skipped.
    ssize_t n = ReadAt(Fd, head, sizeof head, 0);
    if (n >= 0) {
        if (const uint64_t tag = Id3TagBytes(head, size_t(n)); tag != 0)
            n = ReadAt(Fd, head, sizeof head, off_t(tag));
    }
    // A negative count from either read is reported with its errno and leaves Container at None; a
    // short file gives None through ContainerOfHead.
    if (n < 0) {
        result.Error = errno;
        return result;
    }
    result.Container = ContainerOfHead(head, size_t(n));
    return result;
}

const char *ContainerName(TAnnouncedContainer Container)
{
    switch (Container) {
    case TAnnouncedContainer::Wav:
        return "WAV";
    case TAnnouncedContainer::Rf64:
        return "RF64";
    case TAnnouncedContainer::Bw64:
        return "BW64";
    case TAnnouncedContainer::W64:
        return "W64";
    case TAnnouncedContainer::Aiff:
        return "AIFF";
    case TAnnouncedContainer::Flac:
        return "FLAC";
    case TAnnouncedContainer::None:
        break;
    }
    // None, and any value outside the cases above, gives the empty string.
    return "";
}
