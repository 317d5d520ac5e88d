// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav/WavFileIn.h"
#include "wav/WavFileOut.h"

#include "support/TempDir.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace testkit;

namespace {

// Concatenates the parts in the order given; an empty list gives an empty image. Used where a case
// needs several chunks, or raw bytes, behind the data chunk without wrapping them in a RIFF form.
Bytes Join(std::initializer_list<Bytes> Parts)
{
    Bytes All;
    for (const Bytes &Part : Parts)
        All.insert(All.end(), Part.begin(), Part.end());
    return All;
}

// Checks that the 36-byte head and the 8-byte chunk head are stored as their ids followed by
// little-endian fields, with no padding between fields, and that Load is the exact inverse of
// Store.
TEST(WavHeader, StoreAndLoadAreLittleEndianFieldByField)
{
    TWavHeader h;
    h.RiffId = MakeChunkId("RIFF");
    h.RiffSize = 0x04030201;
    h.WaveId = MakeChunkId("WAVE");
    h.FmtId = MakeChunkId("fmt ");
    h.FmtSize = 18;
    h.FormatTag = 3;
    h.Channels = 2;
    h.SampleRate = 44100;
    h.ByteRate = 352800;
    h.BlockAlign = 8;
    h.BitsPerSample = 32;
    uint8_t Raw[TWavHeader::Bytes];
    h.Store(Raw);
    // 44100 is 0xAC44, giving 44 AC 00 00, and the byte rate 352800 (44100 × 8) is 0x056220,
    // giving 20 62 05 00. The RIFF size 0x04030201 shows the byte order directly as 01 02 03 04.
    const uint8_t Expected[TWavHeader::Bytes]
            = {'R',  'I',  'F', 'F', 0x01, 0x02, 0x03, 0x04, 'W', 'A', 'V', 'E',
               'f',  'm',  't', ' ', 18,   0,    0,    0,    3,   0,   2,   0,
               0x44, 0xAC, 0,   0,   0x20, 0x62, 0x05, 0,    8,   0,   32,  0};
    EXPECT_EQ(0, std::memcmp(Raw, Expected, sizeof Raw));
    EXPECT_EQ(TWavHeader::Load(Raw), h);

    // The size 0xA1B2C3D4 has four distinct bytes, so the expected D4 C3 B2 A1 also catches
    // swapped halves.
    const TChunkHead d {MakeChunkId("data"), 0xA1B2C3D4};
    uint8_t RawHead[TChunkHead::Bytes];
    d.Store(RawHead);
    const uint8_t ExpectedHead[] = {'d', 'a', 't', 'a', 0xD4, 0xC3, 0xB2, 0xA1};
    EXPECT_EQ(0, std::memcmp(RawHead, ExpectedHead, sizeof RawHead));
    EXPECT_EQ(TChunkHead::Load(RawHead), d);
}

// Each test gets a fresh reader, but the loops below reuse one reader across their cases. State
// that Close does not reset, such as the time interval, therefore carries from one case to the
// next.
class WavFileInTest : public TempDirTest
{
protected:
    // The reader is large (its block buffer is inside); keep it off the stack.
    std::unique_ptr<TWavFileIn> In = std::make_unique<TWavFileIn>();

    // Writes the image under Name, overwriting any earlier image, and expects Open to succeed. It
    // returns the ReadHeader code, where 0 is a good head. Callers reopen without closing first,
    // so Open must replace an open file.
    int OpenAndParse(const Bytes &Image, const std::string &Name = "in.wav")
    {
        In->Filename = Write(Name, Image);
        EXPECT_TRUE(In->Open());
        return In->ReadHeader();
    }
};

// PCM, stereo, 44100 Hz, 4-byte frames and 16 bits. FmtChunk derives the byte rate as Rate ×
// Align, which here is 176400.
const Format kCd {1, 2, 44100, 4, 16};

// Each case gives a whole image, the expected head code and, for a good head, the file offset of
// the data body. A 12-byte RIFF/size/WAVE preamble starts every image.
TEST_F(WavFileInTest, HeadsAndTheirResults)
{
    const Bytes Data = Chunk("data", Pattern(8));
    struct Case
    {
        const char *Name;
        Bytes Image;
        int Result;
        uint64_t DataStart; // checked when Result is 0
    };
    // The offsets are 12 plus every chunk before data (head plus body plus pad) plus the 8-byte
    // data head. For the canonical image that is 12 + 24 + 8 = 44. A LIST of 10 bytes adds 18
    // (62). A 5-byte junk chunk adds 8 + 5 + 1 pad = 14 (58). An 18-byte fmt with a 12-byte fact
    // gives 12 + 26 + 12 + 8 = 58. A 17-byte fmt with its pad gives 12 + 26 + 8 = 46. The RiffSize
    // 36 is 4 (WAVE) + 24 (fmt) + 8 (data head), so it leaves out the data body.
    const Case Cases[] = {
            {"canonical", Riff({FmtChunk(kCd), Data}), 0, 44},
            {"LIST before fmt", Riff({Chunk("LIST", Pattern(10)), FmtChunk(kCd), Data}), 0, 62},
            {"LIST between fmt and data", Riff({FmtChunk(kCd), Chunk("LIST", Pattern(6)), Data}), 0,
             58},
            {"odd chunk and its pad byte before data",
             Riff({FmtChunk(kCd), Chunk("junk", Pattern(5)), Data}), 0, 58},
            {"18-byte fmt then fact", Riff({FmtChunk(kCd, 2), Chunk("fact", Le32(2)), Data}), 0,
             58},
            {"odd fmt size and its pad byte", Riff({FmtChunk(kCd, 1), Data}), 0, 46},
            {"chunks after data", Riff({FmtChunk(kCd), Data, Chunk("LIST", Pattern(4))}), 0, 44},
            {"data before fmt", Riff({Data, FmtChunk(kCd)}), TWavFileIn::HeadNoData, 0},
            {"RIFX", Riff({FmtChunk(kCd), Data}, {}, "RIFX"), TWavFileIn::HeadNoRiff, 0},
            {"RF64", Riff({FmtChunk(kCd), Data}, {}, "RF64"), TWavFileIn::HeadNoRiff, 0},
            {"ids are case-sensitive", Riff({FmtChunk(kCd), Data}, {}, "riff"),
             TWavFileIn::HeadNoRiff, 0},
            {"form AVI ", Riff({FmtChunk(kCd), Data}, {}, "RIFF", "AVI "), TWavFileIn::HeadNoWave,
             0},
            {"RiffSize 0", Riff({FmtChunk(kCd), Data}, 0), TWavFileIn::HeadNoFmt, 0},
            {"no fmt", Riff({Chunk("LIST", Pattern(4)), Data}), TWavFileIn::HeadNoFmt, 0},
            {"no data", Riff({FmtChunk(kCd), Chunk("LIST", Pattern(4))}), TWavFileIn::HeadNoData,
             0},
            // The data head starts exactly at RiffSize.
            {"empty data chunk at the end", Riff({FmtChunk(kCd), Chunk("data", {})}),
             TWavFileIn::HeadNoData, 0},
            {"RiffSize ends before data", Riff({FmtChunk(kCd), Data}, 36), TWavFileIn::HeadNoData,
             0},
            {"fmt of 14 bytes", Riff({Chunk("fmt ", Pattern(14)), Data}),
             TWavFileIn::HeadFmtTooShort, 0},
            // A 32-bit walk would wrap back onto the fmt chunk behind the junk head.
            {"chunk size near 4 GiB",
             Riff({Chunk("junk", {}, 0xFFFFFFFF), FmtChunk(kCd), Data}, 0xFFFFFFFF),
             TWavFileIn::HeadNoFmt, 0},
            {"data size near 4 GiB before data",
             Riff({FmtChunk(kCd), Chunk("LIST", {}, 0xFFFFFFFE), Data}, 0xFFFFFFFF),
             TWavFileIn::HeadNoData, 0},
    };
    // The same reader parses every case in turn, and Close is called at the end of each iteration.
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(OpenAndParse(c.Image), c.Result);
        EXPECT_TRUE(In->IsOpen()) << "the reader stays open whatever the result";
        if (c.Result == 0) {
            EXPECT_EQ(In->DataStart(), c.DataStart);
            EXPECT_EQ(In->DataHead().Id, MakeChunkId("data"));
            // Every good image carries Pattern(8) as data, so 8 bytes remain before any block is
            // read.
            EXPECT_EQ(In->DataBytesLeft(), 8u);
            EXPECT_EQ(In->SampleRate(), 44100u);
            EXPECT_EQ(In->Channels(), 2u);
            EXPECT_EQ(In->BlockAlign(), 4u);
            EXPECT_EQ(In->BitsPerSample(), 16u);
            EXPECT_EQ(In->FormatTag(), 1u);
            EXPECT_EQ(In->Header().FmtId, MakeChunkId("fmt "));
        }
        In->Close();
    }
}

// Layout of Whole: RIFF at 0–3, size at 4–7, WAVE at 8–11, LIST head at 12–19, LIST body at 20–23,
// fmt head at 24–31, fmt body at 32–47, data head at 48–55 and data body at 56–63.
TEST_F(WavFileInTest, CutHeadsGiveTheResultOfTheirWalk)
{
    const Bytes Whole = Riff({Chunk("LIST", Pattern(4)), FmtChunk(kCd), Chunk("data", Pattern(8))});
    // Cut points: inside "RIFF", inside "WAVE", inside the LIST head, inside
    // the fmt head, inside the fmt body, inside the data head.
    const struct
    {
        std::size_t Length;
        int Result;
    } Cuts[] = {{0, -1},  {3, -1},  {4, -2},  {11, -2}, {12, -3},
                {19, -3}, {30, -3}, {40, -3}, {48, -4}, {53, -4}};
    // Cuts inside the same region give the same code, and the code changes only as the walk gets
    // past RIFF, past WAVE, and past a whole fmt chunk. A cut inside the fmt body (40) still
    // counts as no fmt.
    for (const auto &c : Cuts) {
        SCOPED_TRACE(testing::Message() << "cut at " << c.Length);
        EXPECT_EQ(OpenAndParse(Bytes(Whole.begin(), Whole.begin() + c.Length)), c.Result);
        In->Close();
    }
}

// With an 18-byte fmt, the head keeps FmtSize 18 while every field checked is read from the first
// 16 bytes. The byte rate 384000 is 48000 × 8, as FmtChunk wrote it.
TEST_F(WavFileInTest, LongerFmtChunkKeepsItsSizeAndFirstSixteenBytes)
{
    const Format Float {3, 2, 48000, 8, 32};
    ASSERT_EQ(OpenAndParse(Riff(
                      {FmtChunk(Float, 2), Chunk("fact", Le32(1)), Chunk("data", Pattern(16))})),
              0);
    const TWavHeader &h = In->Header();
    EXPECT_EQ(h.FmtSize, 18u);
    EXPECT_EQ(h.FormatTag, 3);
    EXPECT_EQ(h.Channels, 2);
    EXPECT_EQ(h.SampleRate, 48000u);
    EXPECT_EQ(h.ByteRate, 384000u);
    EXPECT_EQ(h.BlockAlign, 8);
    EXPECT_EQ(h.BitsPerSample, 32);
    EXPECT_EQ(h.RiffId, MakeChunkId("RIFF"));
    EXPECT_EQ(h.WaveId, MakeChunkId("WAVE"));
}

// Frames are the rate × interval / 1000, and bytes are frames × align. At 100 ms, 44100 Hz gives
// 4410 frames and 17640 bytes. At 192000 Hz with 8-byte frames, 100 ms would be 153600 bytes, so
// the interval halves to 50 ms: 9600 frames and 76800 bytes. The order of cases matters. The last
// case reuses the reader, which still holds 50 ms, so 44100 Hz gives 2205 frames and 8820 bytes.
TEST_F(WavFileInTest, BlockGeometryAndHalving)
{
    struct Case
    {
        Format F;
        uint32_t Interval; // TimeInterval after ReadHeader
        uint32_t Frames;
        uint32_t Bytes;
    };
    const Case Cases[] = {
            {{1, 2, 44100, 4, 16}, 100, 4410, 17640},
            {{1, 2, 96000, 8, 32}, 100, 9600, 76800}, // fits exactly, not reduced
            {{1, 2, 192000, 8, 32}, 50, 9600, 76800},
            {{1, 2, 44100, 4, 16}, 50, 2205, 8820}, // the reduced interval stays
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(testing::Message() << c.F.Rate << " Hz, align " << c.F.Align);
        ASSERT_EQ(OpenAndParse(Riff({FmtChunk(c.F), Chunk("data", Pattern(8))})), 0);
        EXPECT_EQ(In->TimeInterval(), c.Interval);
        EXPECT_EQ(In->BlockFrames(), c.Frames);
        EXPECT_EQ(In->BlockBytes(), c.Bytes);
        In->Close();
    }
}

// Even the shortest interval is too large here, so ReadHeader refuses the head outright and does
// not shrink the interval. A read after the refusal yields nothing.
TEST_F(WavFileInTest, HeadWhoseSmallestBlockExceedsTheBufferIsRefused)
{
    // 10 ms at 384000 Hz with 8 channels of 32 bits is 122880 bytes.
    const Format Wide {1, 8, 384000, 32, 32};
    EXPECT_EQ(OpenAndParse(Riff({FmtChunk(Wide), Chunk("data", Pattern(64))})),
              TWavFileIn::HeadBlockTooLarge);
    EXPECT_EQ(In->TimeInterval(), 100u) << "a refused head leaves the interval as it was";
    EXPECT_EQ(In->ReadBlock(), 0u);

    // A rate and align whose product wraps 32 bits must not slip through either.
    const Format Huge {1, 2, 0xFFFFFFFF, 0xFFFF, 32};
    // The format is 0xFFFFFFFF Hz with 0xFFFF-byte frames. Computed in 32 bits, their product
    // would wrap to a small number that looks like it fits, so the case expects the same refusal
    // as the honest oversize.
    EXPECT_EQ(OpenAndParse(Riff({FmtChunk(Huge), Chunk("data", Pattern(64))})),
              TWavFileIn::HeadBlockTooLarge);
}

// Any value is stored within 10..500 ms, 0 included, with no error returned.
TEST_F(WavFileInTest, TimeIntervalIsClamped)
{
    const std::pair<uint32_t, uint32_t> Cases[]
            = {{5, 10}, {0, 10}, {10, 10}, {250, 250}, {500, 500}, {1000, 500}, {UINT32_MAX, 500}};
    for (const auto &[Written, Stored] : Cases) {
        In->SetTimeInterval(Written);
        EXPECT_EQ(In->TimeInterval(), Stored) << Written;
    }
}

// Records one run of ReadAll. Counts and Ready line up read by read, and Delivered is the
// concatenation of the bytes each read produced.
struct BlockRun
{
    std::vector<uint32_t> Counts; // ReadBlock results
    std::vector<uint32_t> Ready; // OnBufferReady counts
    std::vector<std::size_t> EofAfter; // index of the read that signalled the end
    Bytes Delivered;
};

// Reads until the end is signalled or MaxReads is hit, so a reader that never signals cannot hang
// the test. The end callback records how many reads had finished when it fired, which is the index
// of the signalling read.
BlockRun ReadAll(TWavFileIn &In, int MaxReads = 20)
{
    BlockRun Run;
    In.OnEOFReached = [&] { Run.EofAfter.push_back(Run.Counts.size()); };
    In.OnBufferReady = [&](const uint8_t *pb, uint32_t l) {
        EXPECT_EQ(pb, In.Buffer().data());
        Run.Ready.push_back(l);
    };
    // Stops once EofAfter has an entry, so the run includes exactly one signalling read.
    for (int i = 0; i < MaxReads && Run.EofAfter.empty(); ++i) {
        const uint32_t n = In.ReadBlock();
        Run.Counts.push_back(n);
        Run.Delivered.insert(Run.Delivered.end(), In.Buffer().begin(), In.Buffer().begin() + n);
    }
    // Both callbacks capture the local Run by reference. They are cleared so that later reads on
    // the same reader do not write to a destroyed object.
    In.OnEOFReached = nullptr;
    In.OnBufferReady = nullptr;
    return Run;
}

// 1000 Hz, 4 bytes a frame: 100 ms blocks of 400 bytes.
const Format kSmall {1, 2, 1000, 4, 16};

// The 400-byte blocks come from kSmall: 1000 Hz × 100 ms = 100 frames of 4 bytes. For 1000 data
// bytes that gives 400, 400, 200, then a 0-byte read that signals the end. An exact multiple ends
// with 400, 400, 0. Empty data ends on the first read.
TEST_F(WavFileInTest, BlocksUntilTheEndOfTheData)
{
    const struct
    {
        const char *Name;
        uint32_t DataBytes;
        std::vector<uint32_t> Counts;
    } Cases[] = {
            {"2.5 blocks", 1000, {400, 400, 200, 0}},
            {"exactly 2 blocks", 800, {400, 400, 0}},
            {"odd size", 7, {7, 0}},
            {"empty data", 0, {0}},
    };
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.Name);
        const Bytes Data = Pattern(c.DataBytes);
        // A chunk behind the data chunk is never delivered as data.
        ASSERT_EQ(OpenAndParse(Riff(
                          {FmtChunk(kSmall), Chunk("data", Data), Chunk("LIST", Pattern(40, 99))})),
                  0);
        const BlockRun Run = ReadAll(*In);
        EXPECT_EQ(Run.Counts, c.Counts);
        // OnBufferReady fires on every read, including the final 0-byte one.
        EXPECT_EQ(Run.Ready, c.Counts);
        // Only the last read signals the end; the short read before it (200, or 7) does not.
        EXPECT_EQ(Run.EofAfter, std::vector<std::size_t> {c.Counts.size() - 1});
        EXPECT_EQ(Run.Delivered, Data);
        EXPECT_EQ(In->BlockFrames(), 100u) << "the frame count never shrinks";

        // Every further read signals the end again.
        int Eofs = 0;
        In->OnEOFReached = [&] { ++Eofs; };
        EXPECT_EQ(In->ReadBlock(), 0u);
        EXPECT_EQ(In->ReadBlock(), 0u);
        EXPECT_EQ(Eofs, 2);
        In->Close();
    }
}

// The data chunk claims 1000 bytes and the file holds 500. The first block is full at 400 bytes.
// The second reports the 100 bytes that exist and leaves the rest of its 400 bytes zeroed.
// MissingDataBytes is 1000 − 500 = 500.
TEST_F(WavFileInTest, FileCutInsideTheDataZeroFillsTheShortBlock)
{
    // The data chunk claims 1000 bytes; the file ends 100 bytes into the second block.
    const Bytes Data(500, 0xAA);
    Bytes Image = Riff({FmtChunk(kSmall), Chunk("data", Data, 1000)});
    ASSERT_EQ(OpenAndParse(Image), 0);
    EXPECT_EQ(In->ReadBlock(), 400u);
    EXPECT_EQ(In->ReadBlock(), 100u);
    const auto &b = In->Buffer();
    EXPECT_TRUE(std::all_of(b.begin(), b.begin() + 100, [](uint8_t v) { return v == 0xAA; }));
    EXPECT_TRUE(std::all_of(b.begin() + 100, b.begin() + 400, [](uint8_t v) { return v == 0; }));
    bool Eof = false;
    In->OnEOFReached = [&] { Eof = true; };
    EXPECT_EQ(In->ReadBlock(), 0u);
    EXPECT_TRUE(Eof);
    // The file was this short when its head was read: a capture cut off,
    // not a read that failed.
    EXPECT_EQ(In->MissingDataBytes(), 500u);
    EXPECT_EQ(In->ReadError(), 0);
}

// The file is whole when parsed and shrinks afterwards. The reader then counts the shortfall as a
// read error rather than as missing data. The error persists through the end of the stream.
TEST_F(WavFileInTest, FileCutWhileBeingReadIsAReadError)
{
    const Bytes Data(1000, 0xAA);
    ASSERT_EQ(OpenAndParse(Riff({FmtChunk(kSmall), Chunk("data", Data)})), 0);
    EXPECT_EQ(In->ReadBlock(), 400u);
    EXPECT_EQ(In->ReadError(), 0);
    // Another process cuts the file 100 bytes into the second block.
    ASSERT_EQ(::truncate(In->Filename.c_str(), off_t(In->DataStart() + 500)), 0);
    bool Eof = false;
    In->OnEOFReached = [&] { Eof = true; };
    EXPECT_EQ(In->ReadBlock(), 100u);
    EXPECT_NE(In->ReadError(), 0);
    EXPECT_EQ(In->ReadBlock(), 0u);
    EXPECT_TRUE(Eof);
    EXPECT_NE(In->ReadError(), 0);
    // A new parse starts clean.
    EXPECT_EQ(In->ReadHeader(), THeadResult::HeadOk);
    EXPECT_EQ(In->ReadError(), 0);
}

// With 600 bytes the reads are 400 and 200, then a 0-byte read where the reader starts over
// instead of ending. After that, 400 and 200 again. The buffer's first 200 bytes at the end are
// data bytes 400..599.
TEST_F(WavFileInTest, RepeatFileStartsOverInsteadOfSignalling)
{
    const Bytes Data = Pattern(600);
    ASSERT_EQ(OpenAndParse(Riff({FmtChunk(kSmall), Chunk("data", Data)})), 0);
    In->RepeatFile = true;
    int Eofs = 0;
    In->OnEOFReached = [&] { ++Eofs; };
    const std::vector<uint32_t> Expected = {400, 200, 0, 400, 200};
    std::vector<uint32_t> Counts;
    for (std::size_t i = 0; i < Expected.size(); ++i)
        Counts.push_back(In->ReadBlock());
    EXPECT_EQ(Counts, Expected);
    EXPECT_EQ(Eofs, 0);
    EXPECT_TRUE(std::equal(Data.begin() + 400, Data.end(), In->Buffer().begin()));
}

// A read while closed, and a read while open but before a parsed head, both return 0 and signal
// the end. So does a read after Close, which makes three signals in all.
TEST_F(WavFileInTest, ReadWithoutAParsedHeadSignalsTheEnd)
{
    In->Filename = Write("in.wav", Riff({FmtChunk(kSmall), Chunk("data", Pattern(800))}));
    int Eofs = 0;
    In->OnEOFReached = [&] { ++Eofs; };
    EXPECT_EQ(In->ReadBlock(), 0u) << "closed";
    ASSERT_TRUE(In->Open());
    EXPECT_EQ(In->ReadBlock(), 0u) << "open, no ReadHeader";
    ASSERT_EQ(In->ReadHeader(), 0);
    EXPECT_EQ(In->ReadBlock(), 400u);
    In->Close();
    EXPECT_EQ(In->ReadBlock(), 0u) << "closed after streaming";
    EXPECT_EQ(Eofs, 3);
}

// At 96000 Hz with 8-byte frames, 500 ms is 384000 bytes. Setting the interval after ReadHeader
// bypasses the halving, so ReadBlock itself caps the read at the buffer size.
TEST_F(WavFileInTest, ABlockNeverOutgrowsTheBuffer)
{
    const Format F {1, 2, 96000, 8, 32};
    ASSERT_EQ(OpenAndParse(Riff({FmtChunk(F), Chunk("data", Pattern(200000))})), 0);
    In->SetTimeInterval(500); // 384000 bytes asked for
    EXPECT_EQ(In->ReadBlock(), TWavFileIn::BufferBytes);
}

// A zero rate or zero align makes the block size 0. The first read then returns nothing and
// signals the end, instead of returning empty blocks without end.
TEST_F(WavFileInTest, ZeroRateOrAlignGivesEmptyBlocksAndEnds)
{
    for (const Format &F : {Format {1, 2, 0, 4, 16}, Format {1, 2, 44100, 0, 16}}) {
        ASSERT_EQ(OpenAndParse(Riff({FmtChunk(F), Chunk("data", Pattern(64))})), 0);
        EXPECT_EQ(In->BlockBytes(), 0u);
        bool Eof = false;
        In->OnEOFReached = [&] { Eof = true; };
        EXPECT_EQ(In->ReadBlock(), 0u);
        EXPECT_TRUE(Eof);
        In->Close();
    }
}

// The walk that finds fmt and data, listing every chunk: offsets step over
// pad bytes, the list stops at the RIFF size or a cut head, and a body is read
// only when the file holds all of it.
TEST_F(WavFileInTest, ListChunksWalksTheWholeForm)
{
    // Offsets are of each chunk head. LIST is at 12, and its 5-byte body plus pad puts fmt at 12 +
    // 8 + 6 = 26. The 24-byte fmt puts data at 50, and 8 + 12 puts bext at 70.
    const Bytes List = Pattern(5, 7); // odd: a pad byte follows
    const Bytes Data = Pattern(12);
    const Bytes Bext = Pattern(9, 2);
    In->Filename = Write(
            "in.wav",
            Riff({Chunk("LIST", List), FmtChunk(kCd), Chunk("data", Data), Chunk("bext", Bext)}));
    ASSERT_TRUE(In->Open());
    const std::vector<TChunkPlace> Chunks = In->ListChunks();
    const std::vector<TChunkPlace> Expected {
            {{MakeChunkId("LIST"), 5}, 12},
            {{MakeChunkId("fmt "), 16}, 12 + 8 + 6},
            {{MakeChunkId("data"), 12}, 26 + 24},
            {{MakeChunkId("bext"), 9}, 50 + 20},
    };
    EXPECT_EQ(Chunks, Expected);
    std::vector<uint8_t> Body;
    // Bodies are read by place, whatever their order in the file; both the first and the last
    // chunk are read back here.
    ASSERT_TRUE(In->ReadChunkBody(Chunks[0], Body));
    EXPECT_EQ(Body, List);
    ASSERT_TRUE(In->ReadChunkBody(Chunks[3], Body));
    EXPECT_EQ(Body, Bext);
    // HeadOk and 0 are the same result in these tests.
    EXPECT_EQ(In->ReadHeader(), HeadOk) << "listing leaves the head to parse as before";
    EXPECT_EQ(In->DataHead().Size, 12u);

    struct Case
    {
        const char *Name;
        Bytes Image;
        std::vector<std::string> Ids; // listed, in order
        bool LastBodyReads;
    } Cases[] = {
            {"a lying size: listed, its body not read",
             Riff({FmtChunk(kCd), Chunk("LIST", Pattern(4), 0x7FFFFFF0)}),
             {"fmt ", "LIST"},
             false},
            {"chunks past the RIFF size are not the form's",
             Riff({FmtChunk(kCd), Chunk("data", Pattern(4)), Chunk("bext", Pattern(4))},
                  4 + 24 + 12),
             {"fmt ", "data"},
             true},
            {"a head cut off at the end of the file",
             Slice(Riff({FmtChunk(kCd), Chunk("LIST", {})}), 0, 12 + 24 + 5),
             {"fmt "},
             true},
            {"an empty chunk that ends the form is the form's",
             Riff({FmtChunk(kCd), Chunk("data", Pattern(4)), Chunk("bext", {})}),
             {"fmt ", "data", "bext"},
             true},
            {"an RF64 form is walked to the end of the file",
             Riff({Chunk("ds64", Pattern(28)), FmtChunk(kCd), Chunk("data", Pattern(4))},
                  0xFFFFFFFF, "RF64"),
             {"ds64", "fmt ", "data"},
             true},
            {"not a WAVE form", Riff({FmtChunk(kCd)}, {}, "RIFF", "AVI "), {}, true},
            {"RIFX", Riff({FmtChunk(kCd)}, {}, "RIFX"), {}, true},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Body still holds the previous case's contents, so the empty check on a failed read is
        // meaningful.
        In->Filename = Write("case.wav", C.Image);
        ASSERT_TRUE(In->Open());
        const std::vector<TChunkPlace> Listed = In->ListChunks();
        std::vector<std::string> Ids;
        for (const TChunkPlace &P : Listed)
            Ids.emplace_back(P.Head.Id.begin(), P.Head.Id.end());
        EXPECT_EQ(Ids, C.Ids);
        if (!Listed.empty()) {
            EXPECT_EQ(In->ReadChunkBody(Listed.back(), Body), C.LastBodyReads);
            if (!C.LastBodyReads) {
                EXPECT_TRUE(Body.empty());
            }
        }
    }
}

// A data size of 0xFFFFFFFF is what a stream says ("length unknown"): its
// data runs to the end of the file, nothing of it is missing.
TEST_F(WavFileInTest, StreamedDataRunsToTheEndOfTheFile)
{
    const Bytes Data = Pattern(1000);
    ASSERT_EQ(OpenAndParse(Riff({FmtChunk(kSmall), Chunk("data", Data, UnknownSize)}, UnknownSize)),
              0);
    // With UnknownSize, the data size is the file length minus the data start: 1000 bytes here.
    EXPECT_EQ(In->DataBytes(), 1000u);
    EXPECT_EQ(In->DataBytesLeft(), 1000u);
    const std::vector<uint32_t> Expected = {400, 400, 200, 0};
    std::vector<uint32_t> Counts;
    for (std::size_t i = 0; i < Expected.size(); ++i)
        Counts.push_back(In->ReadBlock());
    EXPECT_EQ(Counts, Expected);
    EXPECT_EQ(In->MissingDataBytes(), 0u);
    EXPECT_EQ(In->ReadError(), 0);
    // A seek to 600 leaves 400 bytes to read, which is exactly one block.
    EXPECT_TRUE(In->SeekData(600));
    EXPECT_EQ(In->ReadBlock(), 400u);

    // Beyond 4 GB (a sparse file: nothing is written there).
    const std::string Big = Path("big.wav");
    const Bytes Head = Riff({FmtChunk(kCd), Chunk("data", {}, UnknownSize)}, UnknownSize);
    ASSERT_TRUE(testkit::WriteFile(Big, Head));
    // The file is extended to 5 GiB. DataBytes must be computed in 64 bits: 5 × 2^30 minus the
    // 44-byte head.
    ASSERT_EQ(::truncate(Big.c_str(), off_t(5) << 30), 0);
    In->Filename = Big;
    ASSERT_TRUE(In->Open());
    ASSERT_EQ(In->ReadHeader(), 0);
    EXPECT_EQ(In->DataBytes(), (uint64_t(5) << 30) - Head.size());
}

// What follows a data chunk: chunks are stepped over, sample bytes (a data
// size that says too little) are counted, pad position included.
TEST_F(WavFileInTest, UnchunkedBytesAfterTheData)
{
    struct Case
    {
        const char *Name;
        Bytes After; // behind a data chunk of 8 bytes
        uint64_t Expected;
    } Cases[] = {
            {"nothing", {}, 0},
            {"chunks", Join({Chunk("LIST", Pattern(5)), Chunk("bext", {})}), 0},
            {"samples", Pattern(400), 400},
            {"a chunk, then samples", Join({Chunk("LIST", Pattern(4)), Pattern(40, 3)}), 40},
            {"a chunk whose body the file does not hold", Chunk("junk", Pattern(4), 4000), 12},
            {"an ID3v1 tag", Join({AsBytes("TAG"), Bytes(125, ' ')}), 0},
            {"a rest shorter than a chunk head", Pattern(5), 0},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        Bytes Image = Riff({FmtChunk(kCd), Chunk("data", Pattern(8))});
        Image.insert(Image.end(), C.After.begin(), C.After.end());
        ASSERT_EQ(OpenAndParse(Image), 0);
        EXPECT_EQ(In->UnchunkedBytesAfter(In->DataStart() + 8), C.Expected);
        In->Close();
    }
    // An odd body's pad byte is stepped over when a chunk follows, and
    // counted when samples do.
    Bytes Odd = Riff({FmtChunk(kCd), Chunk("data", Pattern(7))});
    ASSERT_EQ(OpenAndParse(Odd), 0);
    // Here the file ends right after the pad byte, so nothing is counted.
    EXPECT_EQ(In->UnchunkedBytesAfter(In->DataStart() + 7, 1), 0u);
    Odd.insert(Odd.end(), 20, 0x81);
    ASSERT_EQ(OpenAndParse(Odd), 0);
    // The 20 bytes appended after the pad are counted together with the pad position: 1 + 20 = 21.
    EXPECT_EQ(In->UnchunkedBytesAfter(In->DataStart() + 7, 1), 21u);
}

// Open accepts only a regular file it can read. A missing path, a directory, a character device, a
// FIFO and a file held by a writer are all refused.
TEST_F(WavFileInTest, OpenRefusesWhatItCannotRead)
{
    In->Filename = Path("missing.wav");
    EXPECT_FALSE(In->Open());
    EXPECT_FALSE(In->IsOpen());
    In->Filename = Dir.string();
    EXPECT_FALSE(In->Open()) << "a directory";
    // Creating a device node needs root, so that case runs only as root.
    if (::geteuid() == 0) {
        In->Filename = Path("null");
        ASSERT_EQ(::mknod(In->Filename.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        EXPECT_FALSE(In->Open()) << "a device, not a regular file";
    }
    In->Filename = Path("fifo");
    ASSERT_EQ(::mkfifo(In->Filename.c_str(), 0600), 0);
    // Opening a FIFO for reading would normally block until a writer appears; the case expects a
    // prompt refusal.
    EXPECT_FALSE(In->Open()) << "a FIFO, without blocking";

    // A file being written by a writer is refused.
    auto Out = std::make_unique<TWavFileOut>();
    ASSERT_TRUE(Out->OpenFile(Path("busy.wav")));
    In->Filename = Path("busy.wav");
    EXPECT_FALSE(In->Open());
    Out->Close();
    EXPECT_TRUE(In->Open());
}

// Open on another file keeps the head values parsed from the last one; only ReadHeader replaces
// them. A 4-byte file is too short for a RIFF head.
TEST_F(WavFileInTest, OpenSwitchesFilesAndHeadStaysUntilTheNextParse)
{
    ASSERT_EQ(OpenAndParse(Riff({FmtChunk(kCd), Chunk("data", Pattern(8))}), "a.wav"), 0);
    In->Filename = Write("b.wav", Bytes {'n', 'o', 'p', 'e'});
    ASSERT_TRUE(In->Open());
    EXPECT_EQ(In->SampleRate(), 44100u) << "kept across Open";
    EXPECT_EQ(In->ReadHeader(), TWavFileIn::HeadNoRiff);
    In->Close();
    EXPECT_FALSE(In->IsOpen());
    In->Close(); // closing twice does nothing
}

// Every read path runs here: a whole run to the end, a repeat read, and Close. Afterwards the
// bytes on disk still equal the image.
TEST_F(WavFileInTest, ReaderNeverWritesItsFile)
{
    const Bytes Image
            = Riff({FmtChunk(kSmall), Chunk("data", Pattern(1000)), Chunk("LIST", Pattern(9))});
    ASSERT_EQ(OpenAndParse(Image), 0);
    ReadAll(*In);
    In->RepeatFile = true;
    In->ReadBlock();
    In->Close();
    EXPECT_EQ(Read(Path("in.wav")), Image);
}

// The defaults are closed, 100 ms, no repeat, no timer and no block size. ReadHeader while closed
// gives the same code as a file without RIFF.
TEST(WavFileIn, ConstructedState)
{
    auto In = std::make_unique<TWavFileIn>();
    EXPECT_FALSE(In->IsOpen());
    EXPECT_EQ(In->TimeInterval(), 100u);
    EXPECT_FALSE(In->RepeatFile);
    EXPECT_FALSE(In->UseTimer);
    EXPECT_EQ(In->BlockBytes(), 0u);
    EXPECT_EQ(In->BlockFrames(), 0u);
    EXPECT_EQ(In->Timer().Interval, 100u);
    EXPECT_FALSE(In->Timer().Enabled);
    EXPECT_EQ(In->ReadHeader(), TWavFileIn::HeadNoRiff) << "nothing to read while closed";
}

} // namespace
