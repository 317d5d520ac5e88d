// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav/WavFileIn.h"
#include "wav/WavFileOut.h"

#include "support/TempDir.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace testkit;

namespace {

// A fresh writer per test, kept on the heap like the reader.
class WavFileOutTest : public TempDirTest
{
protected:
    std::unique_ptr<TWavFileOut> Out = std::make_unique<TWavFileOut>();
};

// The 44-byte head of the default table: mono 16-bit PCM at 8000 Hz, sizes 0.
const Bytes kDefaultHead = [] {
    Bytes b = Id("RIFF");
    Append(b, Le32(0));
    Append(b, Id("WAVE"));
    Append(b, Id("fmt "));
    Append(b, Le32(16));
    Append(b, Le16(1));
    Append(b, Le16(1));
    Append(b, Le32(8000));
    Append(b, Le32(16000));
    Append(b, Le16(2));
    Append(b, Le16(16));
    Append(b, Id("data"));
    Append(b, Le32(0));
    return b;
}();

TEST(WavFileOut, ConstructedState)
{
    auto Out = std::make_unique<TWavFileOut>();
    EXPECT_FALSE(Out->IsOpen());
    EXPECT_EQ(Out->Filename, "ostrelout.wav");
    EXPECT_EQ(Out->TimerInterval(), 100u);
    EXPECT_FALSE(Out->UseTimer);
    EXPECT_EQ(Out->Timer().Interval, 100u);
    EXPECT_FALSE(Out->Timer().Enabled);
    EXPECT_EQ(Out->HeaderBytes(), 0u);
    EXPECT_EQ(Out->DataBytes(), 0u);
}

// WriteHeader writes the 36 bytes ahead of the data head at the file start, and writing it again
// rewrites them in place. WriteDataHead then adds 8, for 44 bytes in all.
TEST_F(WavFileOutTest, FreshWriterWritesTheDefaultHead)
{
    ASSERT_TRUE(Out->OpenFile(Path("out.wav")));
    EXPECT_TRUE(Out->WriteHeader());
    EXPECT_EQ(Out->HeaderBytes(), 36u);
    EXPECT_TRUE(Out->WriteHeader());
    EXPECT_EQ(Out->HeaderBytes(), 36u) << "not 72";
    EXPECT_TRUE(Out->WriteDataHead());
    EXPECT_EQ(Out->HeaderBytes(), 44u);
    Out->Close();
    EXPECT_EQ(Read(Path("out.wav")), kDefaultHead);
}

// OpenFile truncates an existing file at once. An empty name fails and leaves the name, and the
// file already open, as they were.
TEST_F(WavFileOutTest, OpenFileEmptiesAtOnceAndEmptyNameChangesNothing)
{
    const std::string Old = Write("old.wav", Pattern(500));
    ASSERT_TRUE(Out->OpenFile(Old));
    EXPECT_TRUE(Out->IsOpen());
    EXPECT_EQ(std::filesystem::file_size(Old), 0u);

    EXPECT_FALSE(Out->OpenFile(""));
    EXPECT_EQ(Out->Filename, Old);
    EXPECT_TRUE(Out->IsOpen()) << "the open file stays open";

    const std::string New = Path("new.wav");
    ASSERT_TRUE(Out->OpenFile(New));
    EXPECT_TRUE(std::filesystem::exists(New));
    EXPECT_EQ(std::filesystem::file_size(New), 0u);
}

// The full sequence the decode job follows, from an input head with an 18-byte
// fmt chunk and extra chunks.
TEST_F(WavFileOutTest, FinishedFileHasTheCorrectedCanonicalHead)
{
    const Format F {3, 2, 48000, 8, 32};
    const Bytes Data = Pattern(1000, 3);
    const std::string InPath = Write("in.wav",
                                     Riff({FmtChunk(F, 2), Chunk("fact", Le32(125)),
                                           Chunk("data", Data, 5000), Chunk("LIST", Pattern(6))}));
    auto In = std::make_unique<TWavFileIn>();
    In->Filename = InPath;
    ASSERT_TRUE(In->Open());
    ASSERT_EQ(In->ReadHeader(), 0);

    ASSERT_TRUE(Out->OpenFile(Path("out.wav")));
    Out->Header = In->Header();
    Out->DataHead = In->DataHead();
    EXPECT_TRUE(Out->WriteHeader());
    EXPECT_TRUE(Out->WriteDataHead());
    std::vector<uint32_t> Written;
    Out->OnBufferWritten = [&](const uint8_t *pb, uint32_t l) {
        EXPECT_EQ(pb, Out->Buffer.data());
        Written.push_back(l);
    };
    // The 1000 bytes go out in 384-byte slices: 384, 384, then 1000 − 768 = 232.
    for (uint32_t Offset = 0; Offset < Data.size(); Offset += 384) {
        const uint32_t n = std::min<uint32_t>(384, uint32_t(Data.size()) - Offset);
        std::copy_n(Data.begin() + Offset, n, Out->Buffer.begin());
        Out->WriteBlock(n);
    }
    EXPECT_EQ(Written, (std::vector<uint32_t> {384, 384, 232}));
    const uint32_t D = Out->DataBytes();
    EXPECT_EQ(D, 1000u);
    // 44 head bytes + 1000 − 8 = 1036, the same as 36 + D. Both heads are then rewritten in place
    // over the placeholders.
    Out->Header.RiffSize = Out->HeaderBytes() + D - 8;
    Out->DataHead.Size = D;
    EXPECT_TRUE(Out->WriteHeader());
    EXPECT_TRUE(Out->WriteDataHead());
    Out->Close();

    Bytes Expected = Riff({FmtChunk(F), Chunk("data", Data)});
    EXPECT_EQ(Read(Path("out.wav")), Expected);
    EXPECT_EQ(Expected.size(), 44u + D);
    // Spot checks of the sizes by offset, independent of the image builder.
    EXPECT_EQ(Le32(36 + D), Bytes(Expected.begin() + 4, Expected.begin() + 8));
    EXPECT_EQ(Le32(16), Bytes(Expected.begin() + 16, Expected.begin() + 20));
    EXPECT_EQ(Le32(D), Bytes(Expected.begin() + 40, Expected.begin() + 44));
}

// Chunks after the data: the data's pad byte, each chunk's own pad byte, and
// a RIFF size that counts them all; a writer without them writes what it
// always wrote.
TEST_F(WavFileOutTest, AppendedChunksFollowTheDataAndCountInTheRiffSize)
{
    const Format F {1, 1, 8000, 1, 8};
    // Both an even and an odd data size are run, so the pad byte after the data is tested both
    // ways.
    for (const uint32_t DataBytes : {6u, 7u}) {
        SCOPED_TRACE(DataBytes);
        const Bytes Data = Pattern(DataBytes, 5);
        const Bytes List = Pattern(11, 1), Bext = Pattern(4, 9);
        ASSERT_TRUE(Out->OpenFile(Path("out.wav")));
        Out->Header.FormatTag = F.Tag;
        Out->Header.Channels = F.Channels;
        Out->Header.SampleRate = F.Rate;
        Out->Header.ByteRate = F.Rate * F.Align;
        Out->Header.BlockAlign = F.Align;
        Out->Header.BitsPerSample = F.Bits;
        ASSERT_TRUE(Out->WriteHeader() && Out->WriteDataHead());
        std::copy(Data.begin(), Data.end(), Out->Buffer.begin());
        Out->WriteBlock(DataBytes);
        EXPECT_TRUE(Out->AppendChunk(MakeChunkId("LIST"), List.data(), uint32_t(List.size())));
        EXPECT_TRUE(Out->AppendChunk(MakeChunkId("bext"), Bext.data(), uint32_t(Bext.size())));
        // The count is the data pad, then the LIST (8-byte head + 11 bytes + 1 pad = 8 + 12), then
        // bext (8 + 4). That is 32 bytes for 6 data bytes and 33 for 7.
        EXPECT_EQ(Out->TrailingBytes(), (DataBytes & 1) + 8 + 12 + 8 + 4);
        EXPECT_TRUE(Out->WriteFinalHead());
        Out->Close();
        EXPECT_EQ(
                Read(Path("out.wav")),
                Riff({FmtChunk(F), Chunk("data", Data), Chunk("LIST", List), Chunk("bext", Bext)}));

        // Reopened: nothing of the last file's chunks is counted.
        ASSERT_TRUE(Out->OpenFile(Path("out.wav")));
        EXPECT_EQ(Out->TrailingBytes(), 0u);
        ASSERT_TRUE(Out->WriteHeader() && Out->WriteDataHead());
        std::copy(Data.begin(), Data.end(), Out->Buffer.begin());
        Out->WriteBlock(DataBytes);
        EXPECT_TRUE(Out->WriteFinalHead());
        Out->Close();
        const Bytes Plain = Read(Path("out.wav"));
        // Without appended chunks, the file is 44 + data + its pad. For 7 bytes that is 52, with a
        // RIFF size of 36 + 8 = 44.
        EXPECT_EQ(Plain.size(), 44u + DataBytes + (DataBytes & 1)) << "only the data's pad byte";
        EXPECT_EQ(Slice(Plain, 4, 4), Le32(36 + DataBytes + (DataBytes & 1)));
    }
    // The writer was closed above, so AppendChunk fails even with no body.
    EXPECT_FALSE(Out->AppendChunk(MakeChunkId("LIST"), nullptr, 0)) << "a closed writer";
}

TEST_F(WavFileOutTest, OddDataGetsItsPadByteInTheFinalHead)
{
    const Format F {1, 1, 44100, 2, 16};
    const Bytes Data = Pattern(777, 5);
    ASSERT_TRUE(Out->OpenFile(Path("out.wav")));
    // Load takes the first 36 bytes of a RIFF image holding only a fmt chunk, which fills every
    // format field. The final head replaces its sizes.
    Out->Header = TWavHeader::Load(Riff({FmtChunk(F)}).data());
    EXPECT_TRUE(Out->WriteHeader());
    EXPECT_TRUE(Out->WriteDataHead());
    std::copy(Data.begin(), Data.end(), Out->Buffer.begin());
    Out->WriteBlock(uint32_t(Data.size()));
    EXPECT_TRUE(Out->WriteFinalHead());
    Out->Close();
    // The data size says 777; the RIFF size counts the pad byte behind it.
    EXPECT_EQ(Read(Path("out.wav")), Riff({FmtChunk(F), Chunk("data", Data)}));
    EXPECT_EQ(Out->DataBytes(), 777u);
}

// A zero count still fires the callback once, with 0. No bytes reach the file, which stays at 0
// bytes because no head was written.
TEST_F(WavFileOutTest, WriteBlockOfZeroWritesNothing)
{
    ASSERT_TRUE(Out->OpenFile(Path("out.wav")));
    int Calls = 0;
    Out->OnBufferWritten = [&](const uint8_t *, uint32_t l) {
        ++Calls;
        EXPECT_EQ(l, 0u);
    };
    Out->WriteBlock(0);
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(Out->DataBytes(), 0u);
    EXPECT_EQ(std::filesystem::file_size(Path("out.wav")), 0u);
}

// A count beyond the buffer is cut to BufferBytes, and those bytes go to the file even without a
// head.
TEST_F(WavFileOutTest, WriteBlockCountIsCappedAtTheBuffer)
{
    ASSERT_TRUE(Out->OpenFile(Path("out.wav")));
    Out->WriteBlock(TWavFileOut::BufferBytes + 1000);
    EXPECT_EQ(Out->DataBytes(), TWavFileOut::BufferBytes);
}

// WriteData is not bound by the buffer: the caller's bytes, however many, in one write.
TEST_F(WavFileOutTest, WriteDataTakesTheCallersBytesBeyondTheBuffer)
{
    ASSERT_TRUE(Out->OpenFile(Path("out.wav")));
    Bytes Data(3 * TWavFileOut::BufferBytes + 7);
    for (size_t i = 0; i < Data.size(); ++i)
        Data[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint32_t> Reported;
    Out->OnBufferWritten = [&](const uint8_t *, uint32_t l) { Reported.push_back(l); };
    Out->WriteData(Data.data(), static_cast<uint32_t>(Data.size()));
    Out->Close();
    EXPECT_EQ(Reported, (std::vector<uint32_t> {static_cast<uint32_t>(Data.size())}));
    EXPECT_EQ(ReadFile(Path("out.wav")), Data);
}

// On a closed writer both head writes fail, and WriteBlock reports 0 while counting nothing.
TEST_F(WavFileOutTest, ClosedWriterAcceptsNothing)
{
    EXPECT_FALSE(Out->WriteHeader());
    EXPECT_FALSE(Out->WriteDataHead());
    uint32_t Reported = 99;
    Out->OnBufferWritten = [&](const uint8_t *, uint32_t l) { Reported = l; };
    Out->WriteBlock(100);
    EXPECT_EQ(Reported, 0u);
    EXPECT_EQ(Out->HeaderBytes(), 0u);
    EXPECT_EQ(Out->DataBytes(), 0u);
}

// A file size limit stands in for a full disk: the write is cut short.
TEST_F(WavFileOutTest, ShortWritesCountOnlyWhatTheFileAccepted)
{
    ASSERT_TRUE(Out->OpenFile(Path("out.wav")));
    ASSERT_TRUE(Out->WriteHeader());
    ASSERT_TRUE(Out->WriteDataHead());

    rlimit Saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Saved), 0);
    // SIGXFSZ is ignored, so writing past the limit fails with a short or zero count instead of
    // ending the process.
    const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit Small = Saved;
    // 144 bytes is the 44-byte head plus room for exactly 100 data bytes.
    Small.rlim_cur = 44 + 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);

    std::vector<uint32_t> Reported;
    Out->OnBufferWritten = [&](const uint8_t *, uint32_t l) { Reported.push_back(l); };
    Out->WriteBlock(400); // 100 bytes fit
    Out->WriteBlock(400); // nothing fits
    // The head is rewritten at offset 0, within the limit, so it succeeds even though data writes
    // no longer fit.
    const bool HeadRewritten = Out->WriteHeader(); // in place: still fits

    ::setrlimit(RLIMIT_FSIZE, &Saved);
    std::signal(SIGXFSZ, OldHandler);

    EXPECT_EQ(Reported, (std::vector<uint32_t> {100, 0}));
    EXPECT_EQ(Out->DataBytes(), 100u);
    EXPECT_TRUE(HeadRewritten);
    Out->Close();
    // 44 head bytes + 100 data bytes: only what the file accepted is counted and kept.
    EXPECT_EQ(std::filesystem::file_size(Path("out.wav")), 144u);
}

// The writer keeps the same 10..500 ms bounds as the reader. WriteHeader recomputes the block from
// the rate and align in its Header.
TEST_F(WavFileOutTest, TimerIntervalIsClampedAndHalvedForWideBlocks)
{
    const std::pair<uint32_t, uint32_t> Cases[] = {{0, 10}, {600, 500}, {123, 123}};
    for (const auto &[Written, Stored] : Cases) {
        Out->SetTimerInterval(Written);
        EXPECT_EQ(Out->TimerInterval(), Stored) << Written;
    }

    ASSERT_TRUE(Out->OpenFile(Path("out.wav")));
    Out->SetTimerInterval(100);
    // At 192000 Hz with 8-byte frames, 100 ms is 153600 bytes, so WriteHeader halves the interval
    // to 50 ms, giving 76800 bytes.
    Out->Header.SampleRate = 192000;
    Out->Header.BlockAlign = 8;
    Out->WriteHeader();
    EXPECT_EQ(Out->TimerInterval(), 50u);
    EXPECT_EQ(Out->BlockBytes(), 76800u);

    // No block fits even at 10 ms: halving stops there.
    Out->Header.SampleRate = 384000;
    Out->Header.BlockAlign = 32;
    Out->WriteHeader();
    EXPECT_EQ(Out->TimerInterval(), 10u);
    EXPECT_EQ(Out->BlockBytes(), 122880u);
}

// The reader holds X: a writer on X must fail without emptying it.
TEST_F(WavFileOutTest, WriterRefusesAFileInUseAndLeavesItUnchanged)
{
    const Bytes Image = Riff({FmtChunk(Format {}), Chunk("data", Pattern(300))});
    const std::string X = Write("x.wav", Image);
    auto In = std::make_unique<TWavFileIn>();
    In->Filename = X;
    ASSERT_TRUE(In->Open());

    EXPECT_FALSE(Out->OpenFile(X));
    EXPECT_FALSE(Out->IsOpen());
    EXPECT_EQ(Read(X), Image);
    ASSERT_EQ(In->ReadHeader(), 0) << "the reader is undisturbed";

    // Another writer holding the file refuses a second one too.
    In->Close();
    auto First = std::make_unique<TWavFileOut>();
    ASSERT_TRUE(First->OpenFile(X));
    First->Buffer.fill(0x55);
    // Ten bytes of 0x55 are written with no head. They must be the whole file afterwards, so the
    // refused second writer wrote nothing.
    First->WriteBlock(10);
    EXPECT_FALSE(Out->OpenFile(X));
    First->Close();
    EXPECT_EQ(Read(X), Bytes(10, 0x55));
}

// A directory, a path whose folders do not exist and a FIFO all fail without leaving the writer
// open.
TEST_F(WavFileOutTest, OpenRefusesWhatItCannotCreate)
{
    EXPECT_FALSE(Out->OpenFile(Dir.string())) << "a directory";
    EXPECT_FALSE(Out->OpenFile(Path("no/such/folder/out.wav")));
    EXPECT_FALSE(Out->IsOpen());
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(Out->OpenFile(Path("fifo"))) << "a FIFO, without blocking";
}

// Switching files resets the byte counts but not the Header record. Close writes nothing further,
// so a.wav keeps the default head (RIFF size 0) followed by 20 bytes of 7.
TEST_F(WavFileOutTest, ReopenKeepsWhatWasWrittenAndCloseWritesNothing)
{
    ASSERT_TRUE(Out->OpenFile(Path("a.wav")));
    Out->WriteHeader();
    Out->WriteDataHead();
    Out->Buffer.fill(7);
    Out->WriteBlock(20);
    Out->Header.RiffSize = 999; // never reaches a.wav: Close does not rewrite the head
    ASSERT_TRUE(Out->OpenFile(Path("b.wav")));
    EXPECT_EQ(Out->HeaderBytes(), 0u);
    EXPECT_EQ(Out->DataBytes(), 0u);
    EXPECT_EQ(Out->Header.RiffSize, 999u) << "the head record survives Open";
    Out->Close();
    Out->Close();

    Bytes Expected = kDefaultHead;
    Append(Expected, Bytes(20, 7));
    EXPECT_EQ(Read(Path("a.wav")), Expected);
    EXPECT_EQ(std::filesystem::file_size(Path("b.wav")), 0u);
}

} // namespace
