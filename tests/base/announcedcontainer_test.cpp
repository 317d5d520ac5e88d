// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/AnnouncedContainer.h"

#include "support/TempDir.h"
#include "support/WavBuilder.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace testkit;

// Builds the first 40 bytes of a Wave64 head: a 16-byte riff GUID, eight bytes standing for the
// 64-bit size, then a 16-byte wave GUID. With RightWaveGuid false one bit of the wave GUID is
// flipped, which makes a near miss.
Bytes W64Head(bool RightWaveGuid)
{
    const uint8_t riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                              0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    const uint8_t wave[16] = {'w',  'a',  'v',  'e',  0xF3, 0xAC, 0xD3, 0x11,
                              0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    Bytes head(riff, riff + 16);
    Append(head, Bytes(8, 0x50)); // the 64-bit size
    Append(head, Bytes(wave, wave + 16));
    if (!RightWaveGuid)
        head[24 + 5] ^= 0x01; // inside the wave GUID
    return head;
}

TEST(ContainerOfHead, NamesTheContainersTheToolsRead)
{
    const Bytes fmt = FmtChunk({});
    struct Case
    {
        const char *What;
        Bytes Head;
        TAnnouncedContainer Expected;
    };
    // Each near miss shares a magic or a form with a real container but differs in the other, or
    // is cut short. For example, "RIFF cut before its form" is 11 bytes, so only three letters of
    // the form are present.
    const Case cases[] = {
            {"RIFF WAVE", Riff({fmt}), TAnnouncedContainer::Wav},
            {"RF64 WAVE", Riff({fmt}, 0xFFFFFFFF, "RF64"), TAnnouncedContainer::Rf64},
            {"BW64 WAVE", Riff({fmt}, 0xFFFFFFFF, "BW64"), TAnnouncedContainer::Bw64},
            {"AIFF", Riff({}, 4, "FORM", "AIFF"), TAnnouncedContainer::Aiff},
            {"AIFC", Riff({}, 4, "FORM", "AIFC"), TAnnouncedContainer::Aiff},
            {"FLAC", AsBytes("fLaC\x00\x00\x00\x22"), TAnnouncedContainer::Flac},
            {"Wave64", W64Head(true), TAnnouncedContainer::W64},
            // Near misses.
            {"RIFX (big-endian WAVE)", Riff({fmt}, {}, "RIFX"), TAnnouncedContainer::None},
            {"RIFF AVI", Riff({fmt}, {}, "RIFF", "AVI "), TAnnouncedContainer::None},
            {"FORM 8SVX", Riff({}, 4, "FORM", "8SVX"), TAnnouncedContainer::None},
            {"Wave64 riff GUID, wrong wave GUID", W64Head(false), TAnnouncedContainer::None},
            {"RIFF cut before its form", AsBytes("RIFF\x24\x00\x00\x00WAV"),
             TAnnouncedContainer::None},
            {"fLa", AsBytes("fLa"), TAnnouncedContainer::None},
            {"text", AsBytes("# notes about disc 1\n"), TAnnouncedContainer::None},
            {"empty", Bytes(), TAnnouncedContainer::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        // SCOPED_TRACE puts the case's name on any failure, since all cases share one EXPECT line.
        EXPECT_EQ(ContainerOfHead(c.Head.data(), c.Head.size()), c.Expected);
    }
}

// Lays out a 10-byte ID3 header: "ID3", the version bytes 3 and 0, the flags, then the four size
// bytes exactly as given. Each case chooses whether those bytes follow the 7-bits-a-byte rule.
Bytes Id3Header(uint8_t Flags, const uint8_t (&Size)[4])
{
    Bytes head = AsBytes("ID3");
    Append(head, {3, 0, Flags, Size[0], Size[1], Size[2], Size[3]});
    return head;
}

TEST(Id3TagBytes, ReadsTheSynchsafeSizeAndTheFooter)
{
    struct Case
    {
        const char *What;
        Bytes Head;
        uint64_t Expected;
    };
    // Expected is 10 header bytes plus the synchsafe size, plus 10 more when flag 0x10 announces a
    // footer. For example, {0,0,2,1} is 2*128+1 = 257, giving 267, and four 0x7F bytes make 28
    // one-bits. A size byte with its high bit set, a 9-byte header, or no "ID3" all give 0.
    const Case cases[] = {
            {"7 bits a byte", Id3Header(0, {0, 0, 2, 1}), 10 + 2 * 128 + 1},
            {"largest", Id3Header(0, {0x7F, 0x7F, 0x7F, 0x7F}), 10 + 0x0FFFFFFFu},
            {"with a footer", Id3Header(0x10, {0, 0, 0, 5}), 10 + 5 + 10},
            {"size byte with its high bit", Id3Header(0, {0, 0, 0x80, 0}), 0},
            {"cut header", Slice(Id3Header(0, {0, 0, 0, 5}), 0, 9), 0},
            {"no tag", AsBytes("fLaC\0\0\0\"\0\0"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(Id3TagBytes(c.Head.data(), c.Head.size()), c.Expected);
    }
}

class AnnouncedFile : public TempDirTest
{
};

TEST_F(AnnouncedFile, LooksPastAnId3TagAndReportsReadErrors)
{
    // {0,0,1,0} is 1*128 = 128, so the tag spans bytes 0 to 137 and the FLAC magic starts at byte
    // 138.
    Bytes tagged = Id3Header(0, {0, 0, 1, 0}); // 128 bytes of tag follow
    Append(tagged, Bytes(128, 0));
    Append(tagged, AsBytes("fLaC\0\0\0\""));
    const std::string path = Write("tagged.flac", tagged);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const TAnnouncement announced = ContainerOfFile(fd);
    EXPECT_EQ(announced.Container, TAnnouncedContainer::Flac);
    // ContainerOfFile must read without moving the descriptor's offset; after the call it is still
    // 0.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0) << "the offset is left alone";
    ::close(fd);

    // A tag that claims more than the file holds announces nothing.
    Bytes cut = Id3Header(0, {0, 0, 1, 0});
    // This tag claims the same 128 bytes, but only four bytes follow it, so the magic it points
    // past lies beyond the end of the file.
    Append(cut, AsBytes("fLaC"));
    const int cutFd = ::open(Write("cut.flac", cut).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(ContainerOfFile(cutFd).Container, TAnnouncedContainer::None);
    ::close(cutFd);

    // A folder opens but cannot be read.
    const int folder = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Opening a directory read-only succeeds, but reading it fails. ContainerOfFile returns None
    // and carries the errno, EISDIR, in Error.
    const TAnnouncement failed = ContainerOfFile(folder);
    EXPECT_EQ(failed.Container, TAnnouncedContainer::None);
    EXPECT_EQ(failed.Error, EISDIR);
    ::close(folder);
}

} // namespace
