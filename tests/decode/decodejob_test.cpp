// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/DecodeJob.h"

#include "cx/cxcalc.h"
#include "decode/JobTexts.h"
#include "pcm/pcmcodec.h"
#include "samples/WavFormat.h"
#include "support/ReferenceDecode.h"
#include "support/TempDir.h"
#include "support/TestSignal.h"
#include "support/WavBuilder.h"
#include "wav/WavFileIn.h"
#include "wav/WavFileOut.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {

using namespace testkit;

// Returns everything after the fixed 44-byte head that the writer puts before the samples, so Wav
// must hold at least 44 bytes.
Bytes DataOf(const Bytes &Wav)
{
    return Bytes(Wav.begin() + 44, Wav.end());
}

// Holds what one job run left for the assertions: the report, the output file as read back from
// disk, and what the hooks counted.
struct TRun
{
    TDecodeJob::TJobReport Report;
    Bytes Output;
    std::vector<uint32_t> Writes; // bytes accepted per WriteBlock
    // Counted by the rig's default OnBlockProcessed hook, so it stays 0 in tests that replace that
    // hook.
    int Pumps = 0;
    // Both flags are read right after RunJob returns. A finished or aborted job has closed its
    // files, while a refused or halted one leaves them open.
    bool InputOpenAfter = false;
    bool OutputOpenAfter = false;
};

// Declaration order matters. Dir is built before the constructor writes into it. Job is declared
// after the reader, writer and processor it is given, so it is destroyed before them.
struct TJobRig
{
    TTempDir Dir;
    TWavFileIn WavIn;
    TWavFileOut WavOut;
    TCXCalc CXCalc;
    std::unique_ptr<TDecodeJob> Job;
    TRun Run;

    // Opens and checks Input as the window does and creates the output.
    explicit TJobRig(const Bytes &Input)
    {
        // The reader is pointed at a real file, so every test goes through the same header parsing
        // as a user's file.
        WriteFile(Dir / "in.wav", Input);
        WavIn.Filename = Dir / "in.wav";
        // These are EXPECT rather than ASSERT. The reader accepts even the mono and 8-bit heads
        // that the job refuses later, and a failure here still lets the job be built.
        EXPECT_TRUE(WavIn.Open());
        EXPECT_EQ(WavIn.ReadHeader(), 0);
        EXPECT_TRUE(WavOut.OpenFile(Dir / "out.wav"));
        // A fresh processor copies (mode 0); the window starts in CX 20.
        CXCalc.SetMode(TCXMode::CX20);
        // Records the length of each block the writer accepts. The lambda captures this, so it
        // fills this rig's Run.
        WavOut.OnBufferWritten = [this](const uint8_t *, uint32_t l) { Run.Writes.push_back(l); };
        Job = std::make_unique<TDecodeJob>(WavIn, WavOut, CXCalc);
        // The default hook only counts passes. Tests that need another hook replace it whole.
        Job->OnBlockProcessed = [this] { ++Run.Pumps; };
    }

    // Runs the job once and gathers the outcome. The output is read back only after RunJob
    // returns, so it holds the head as the job left it at the end.
    TRun &Go()
    {
        Run.Report = Job->RunJob();
        Run.InputOpenAfter = WavIn.IsOpen();
        Run.OutputOpenAfter = WavOut.IsOpen();
        Run.Output = ReadFile(Dir / "out.wav");
        return Run;
    }
};

// Checks that the head describes the file as it is. The RIFF size at offset 4 is the file size
// less 8, the fmt chunk size at 16 is 16, and the data size at 40 is everything after the 44-byte
// head. For 44 + 40000 bytes that is 40036 and 40000. The ASSERT only leaves this helper, not the
// calling test.
void ExpectTrueHead(const Bytes &Output)
{
    ASSERT_GE(Output.size(), 44u);
    EXPECT_EQ(GetLe32(Output, 4), Output.size() - 8);
    EXPECT_EQ(GetLe32(Output, 16), 16u);
    EXPECT_EQ(GetLe32(Output, 40), Output.size() - 44);
}

TEST(DecodeJob, TenThousandFramesGoInThreeBlocksAndTheEndPass)
{
    const Bytes data = Stereo16(10000);
    const Bytes input = BuildWav({.Data = data});
    TJobRig rig(input);
    const TRun &run = rig.Go();

    EXPECT_EQ(run.Report.Result, TJobResult::Done);
    // At 44100 Hz a block is 4410 frames of 4 bytes, or 17640 bytes. So 10000 frames go as 4410 +
    // 4410 + 1180, and the last write is 4720 bytes. A zero-length write for the end pass follows.
    EXPECT_EQ(run.Writes, (std::vector<uint32_t> {17640, 17640, 4720, 0}));
    EXPECT_EQ(run.Pumps, 4); // the end pass runs the processor too
    ASSERT_EQ(run.Output.size(), 44u + 40000u);
    // The RIFF size is the 40000 data bytes plus the 36 head bytes that follow the size field.
    EXPECT_EQ(GetLe32(run.Output, 4), 40036u);
    EXPECT_EQ(GetLe32(run.Output, 40), 40000u);
    // A canonical input: the whole head passes through unchanged.
    EXPECT_EQ(Bytes(run.Output.begin(), run.Output.begin() + 44),
              Bytes(input.begin(), input.begin() + 44));
    // The level is never set here, so the -10 dB of the reference must be the level a fresh
    // processor uses.
    EXPECT_EQ(DataOf(run.Output), ReferenceDecode(data, {.Mode = TCXMode::CX20, .LevelDb = -10.0}));
    EXPECT_FALSE(run.InputOpenAfter);
    EXPECT_FALSE(run.OutputOpenAfter);
    EXPECT_TRUE(JobClosedFiles(run.Report.Result));
    // After the end pass, ProcessedFrames reads a whole block, 4410. It is neither the 1180 frames
    // of the last data block nor the 10000 frames in all.
    EXPECT_EQ(rig.Job->ProcessedFrames(), 4410u);
}

TEST(DecodeJob, EveryStereoEncodingRunsInBlocksOfItsRate)
{
    struct Case
    {
        uint32_t Rate;
        uint16_t Tag, Bits;
        TSampleEncoding Encoding;
        uint32_t BlockBytes; // 100 ms
    };
    // BlockBytes is a tenth of a second of frames times the frame size: 4800 x 6, 9600 x 8 and
    // 4410 x 8.
    const Case cases[] = {
            {48000, 1, 24, TSampleEncoding::S24, 28800},
            // exactly the reader's buffer and the processor's capacity
            {96000, 3, 32, TSampleEncoding::F32, 76800},
            {44100, 1, 32, TSampleEncoding::S32, 35280},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rate << " Hz, tag " << c.Tag << ", " << c.Bits);
        const TSampleFormat format {c.Encoding, 2};
        // The test signal, carried into this encoding by the codec.
        const uint32_t frames = c.Rate / 4;
        const Bytes pcm16 = Stereo16(frames, c.Rate);
        std::vector<double> left(frames), right(frames);
        // Each case decodes the 16-bit signal to doubles and encodes it in its own format, so
        // every case carries the same waveform.
        DecodeBlock({TSampleEncoding::S16, 2}, pcm16.data(), static_cast<uint32_t>(pcm16.size()),
                    left.data(), right.data());
        Bytes data(size_t(frames) * format.FrameBytes());
        EncodeBlock(format, left.data(), right.data(), static_cast<uint32_t>(data.size()),
                    data.data());

        TJobRig rig(BuildWav(
                {.FormatTag = c.Tag, .SampleRate = c.Rate, .BitsPerSample = c.Bits, .Data = data}));
        const TRun &run = rig.Go();
        EXPECT_EQ(run.Report.Result, TJobResult::Done);
        // The job sizes its block from the file's rate, not from a fixed frame count.
        EXPECT_EQ(rig.Job->JobBlockFrames(), c.Rate / 10);
        EXPECT_EQ(run.Writes,
                  (std::vector<uint32_t> {c.BlockBytes, c.BlockBytes, c.BlockBytes / 2, 0}));
        ExpectTrueHead(run.Output);
        EXPECT_EQ(DataOf(run.Output),
                  ReferenceDecode(data,
                                  {.Mode = TCXMode::CX20,
                                   .LevelDb = -10.0,
                                   .SampleRate = c.Rate,
                                   .Format = format}));
    }
}

TEST(DecodeJob, WholeNumberOfBlocksWritesNoEmptyDataBlock)
{
    // Exactly two blocks. The end pass follows the last full block directly, with no zero-length
    // data write between them.
    const Bytes data = Stereo16(2 * 4410);
    TJobRig rig(BuildWav({.Data = data}));
    const TRun &run = rig.Go();

    EXPECT_EQ(run.Report.Result, TJobResult::Done);
    EXPECT_EQ(run.Writes, (std::vector<uint32_t> {17640, 17640, 0}));
    EXPECT_EQ(run.Output.size(), 44u + 35280u);
    ExpectTrueHead(run.Output);
    EXPECT_EQ(DataOf(run.Output), ReferenceDecode(data, {.Mode = TCXMode::CX20, .LevelDb = -10.0}));
}

TEST(DecodeJob, OutputHasTheCanonicalHeadWhateverChunksSurroundTheData)
{
    const Bytes data = Stereo16(5000);
    TJobRig plain(BuildWav({.Data = data}));
    // The dressed file has the same samples, an 18-byte fmt chunk, and LIST, fact and junk chunks
    // around the data. Its output must equal the plain file's output byte for byte, so the writer
    // emits the bare 44-byte head and drops the extra chunks.
    TJobRig dressed(BuildWav({.FmtSize = 18,
                              .Data = data,
                              .BeforeData = {{"LIST", Bytes(27, 'x')}, {"fact", Bytes(4, 1)}},
                              .AfterData = {{"junk", Bytes(9, 'y')}}}));

    const Bytes expected = plain.Go().Output;
    const TRun &run = dressed.Go();
    EXPECT_EQ(run.Report.Result, TJobResult::Done);
    EXPECT_EQ(run.Output, expected);
    EXPECT_EQ(run.Output.size(), 44u + 20000u);
}

TEST(DecodeJob, TruncatedInputEndsNormallyWithTheBytesThatWereThere)
{
    const Bytes data = Stereo16(5000);
    // The head claims 40000 data bytes, but only 20000 follow. Reading stops at the end of the
    // file.
    TJobRig rig(BuildWav({.Data = data, .DataSize = 40000}));
    const TRun &run = rig.Go();

    EXPECT_EQ(run.Report.Result, TJobResult::Done);
    // The writes are 17640 bytes, then the remaining 20000 - 17640 = 2360 bytes, then the end
    // pass. The result is still Done, and the head is rewritten to claim 20000.
    EXPECT_EQ(run.Writes, (std::vector<uint32_t> {17640, 2360, 0}));
    EXPECT_EQ(run.Output.size(), 44u + 20000u);
    ExpectTrueHead(run.Output);
    EXPECT_EQ(DataOf(run.Output), ReferenceDecode(data, {.Mode = TCXMode::CX20, .LevelDb = -10.0}));
}

TEST(DecodeJob, EmptyDataChunkGivesAValidEmptyFile)
{
    // The trailing chunk keeps the reader from refusing a data head at RiffSize.
    TJobRig rig(BuildWav({.AfterData = {{"LIST", Bytes(4, 'z')}}}));
    const TRun &run = rig.Go();

    EXPECT_EQ(run.Report.Result, TJobResult::Done);
    EXPECT_EQ(run.Pumps, 1); // the end pass over zeroed buffers is accepted
    // Only the head is left, now claiming zero data bytes.
    EXPECT_EQ(run.Output.size(), 44u);
    ExpectTrueHead(run.Output);
}

TEST(DecodeJob, AbortDuringTheFirstBlockLeavesAValidOneBlockFile)
{
    const Bytes data = Stereo16(10000);
    TJobRig rig(BuildWav({.Data = data}));
    // The pump sets the flag after the first block, and the job polls AbortRequested before the
    // next block. So exactly one block is written.
    bool abortPressed = false;
    rig.Job->OnBlockProcessed = [&] { abortPressed = true; }; // the click arrives in the pump
    rig.Job->AbortRequested = [&] { return abortPressed; };
    const TRun &run = rig.Go();

    EXPECT_EQ(run.Report.Result, TJobResult::Aborted);
    EXPECT_EQ(run.Writes, (std::vector<uint32_t> {17640}));
    ASSERT_EQ(run.Output.size(), 44u + 17640u);
    ExpectTrueHead(run.Output);
    const Bytes reference = ReferenceDecode(data, {.Mode = TCXMode::CX20, .LevelDb = -10.0});
    // The written block must match the start of a full decode, so stopping early does not change
    // what came before.
    EXPECT_EQ(DataOf(run.Output), Bytes(reference.begin(), reference.begin() + 17640));
    EXPECT_FALSE(run.InputOpenAfter);
    EXPECT_FALSE(run.OutputOpenAfter);
    EXPECT_STREQ(JobResultText(run.Report.Result), "aborted");
}

TEST(DecodeJob, RefusedInputsHaltWithAHeadThatClaimsNoData)
{
    struct Case
    {
        const char *Name;
        uint16_t Channels, Bits, BlockAlign;
        TJobResult Expected;
        const char *Text;
        // This field comes last so that most cases can leave it out. Only the float case sets tag
        // 3.
        uint16_t FormatTag = 1;
    };
    const char *const wrongFrame
            = "Error: Input file frame size (block align) does not match 2 channels of its samples";
    // A width refusal wins over a frame mismatch: 8-bit samples in 4-byte frames are both, yet the
    // job reports UnsupportedEncoding.
    const Case cases[] = {
            {"mono 16-bit", 1, 16, 2, TJobResult::WrongChannelCount,
             "Error: Input file must have 2 audio channels"},
            {"stereo 8-bit", 2, 8, 2, TJobResult::UnsupportedEncoding,
             "Error: Input file must have 16, 24 or 32 bit samples"},
            {"stereo, block align 5", 2, 20, 5, TJobResult::UnsupportedEncoding,
             "Error: Input file must have 16, 24 or 32 bit samples"},
            {"stereo 8-bit in 4-byte frames", 2, 8, 4, TJobResult::UnsupportedEncoding,
             "Error: Input file must have 16, 24 or 32 bit samples"},
            {"stereo 20-bit in 8-byte frames", 2, 20, 8, TJobResult::UnsupportedEncoding,
             "Error: Input file must have 16, 24 or 32 bit samples"},
            // Frames the codec has a stereo row for, of another width.
            {"16-bit in 8-byte frames", 2, 16, 8, TJobResult::WrongFrameSize, wrongFrame},
            {"16-bit in 6-byte frames", 2, 16, 6, TJobResult::WrongFrameSize, wrongFrame},
            {"24-bit in 4-byte frames", 2, 24, 4, TJobResult::WrongFrameSize, wrongFrame},
            {"24-bit in 8-byte frames", 2, 24, 8, TJobResult::WrongFrameSize, wrongFrame},
            {"32-bit in 6-byte frames", 2, 32, 6, TJobResult::WrongFrameSize, wrongFrame},
            {"float in 4-byte frames", 2, 32, 4, TJobResult::WrongFrameSize, wrongFrame, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // The data is never decoded, because the job halts before the first block.
        const Bytes input = BuildWav({.FormatTag = c.FormatTag,
                                      .Channels = c.Channels,
                                      .BitsPerSample = c.Bits,
                                      .BlockAlign = c.BlockAlign,
                                      .Data = Bytes(2000, 0x55)});
        TJobRig rig(input);
        const TRun &run = rig.Go();

        EXPECT_EQ(run.Report.Result, c.Expected);
        EXPECT_STREQ(JobResultText(run.Report.Result), c.Text);
        // A refused input leaves both files open for the caller.
        EXPECT_FALSE(JobClosedFiles(run.Report.Result));
        EXPECT_TRUE(run.InputOpenAfter);
        EXPECT_TRUE(run.OutputOpenAfter);
        EXPECT_EQ(run.Pumps, 0);
        // The head is still written, with no data: for 44 bytes the RIFF size is 36 and the data
        // size is 0.
        ASSERT_EQ(run.Output.size(), 44u);
        ExpectTrueHead(run.Output);
        // The input's format fields are kept.
        EXPECT_EQ(Bytes(run.Output.begin() + 20, run.Output.begin() + 36),
                  Bytes(input.begin() + 20, input.begin() + 36));
    }
}

// The codec converts by the source's format, which a WAV source takes from
// its head's tag and bits. For every head a job accepts, that is the row the
// head's frame size, channel count and tag select as the window always
// selected them (frame size first, then for 4 bytes the channels, then the
// tag); every head where the two could differ is refused.
TEST(DecodeJob, TheFormatConvertsEveryAcceptedHeadByItsFrameSizeRow)
{
    // Restates the selection rule in the comment above. A 4-byte frame is 16-bit stereo unless the
    // head is mono, where the tag picks float or integer.
    const auto frameSizeRow = [](uint32_t Align, uint32_t Channels, uint32_t Tag) {
        switch (Align) {
        case 2:
            return TPcmEncoding::Int16Mono;
        case 3:
            return TPcmEncoding::Int24Mono;
        case 4:
            if (Channels == 1)
                return Tag == 3 ? TPcmEncoding::Float32Mono : TPcmEncoding::Int32Mono;
            return TPcmEncoding::Int16Stereo;
        case 6:
            return TPcmEncoding::Int24Stereo;
        case 8:
            return Tag == 3 ? TPcmEncoding::Float32Stereo : TPcmEncoding::Int32Stereo;
        default:
            return TPcmEncoding::None;
        }
    };
    int accepted = 0;
    // Sweeps channel counts, tags, widths and aligns well past the legal ones, so any head
    // accepted by mistake would be counted and checked.
    for (uint32_t channels = 0; channels <= 3; ++channels)
        for (uint32_t tag : {1u, 2u, 3u, 0xFFFEu})
            for (uint32_t bits = 0; bits <= 40; ++bits)
                for (uint32_t align = 0; align <= 12; ++align) {
                    if (CheckJobInput(channels, align, tag, bits) != TJobResult::Done)
                        continue;
                    SCOPED_TRACE(testing::Message() << channels << " channels, tag " << tag << ", "
                                                    << bits << " bits, align " << align);
                    ++accepted;
                    // Each accepted head must give a format whose frame size is the head's block
                    // align. It must also select the same codec row as the rule, and that row must
                    // be stereo.
                    const TSampleFormat format {WavEncoding(tag, bits), channels};
                    EXPECT_EQ(format.FrameBytes(), align);
                    EXPECT_EQ(SelectEncoding(format), frameSizeRow(align, channels, tag));
                    EXPECT_TRUE(IsStereo(SelectEncoding(format)));
                }
    // 9..32-bit integers of every tag but float, and 32-bit float.
    EXPECT_EQ(accepted, 24 * 3 + 1);
}

TEST(DecodeJob, ProcessorRefusingABlockHaltsWithTheHeadMatchingTheData)
{
    TJobRig rig(BuildWav({.Data = Stereo16(10000)}));
    // Something in the pump leaves the processor unable to take the next block.
    rig.Job->OnBlockProcessed = [&] { rig.CXCalc.Setup(44100, 1, TCXMode::CX20); };
    const TRun &run = rig.Go();

    EXPECT_EQ(run.Report.Result, TJobResult::ProcessedCountMismatch);
    EXPECT_STREQ(JobResultText(run.Report.Result), SProcessedCountMismatch);
    EXPECT_FALSE(JobClosedFiles(run.Report.Result));
    EXPECT_TRUE(run.InputOpenAfter);
    EXPECT_TRUE(run.OutputOpenAfter);
    // Only the first block was written before the halt. The head was still rewritten to match
    // those 17640 bytes, though both files stay open.
    EXPECT_EQ(run.Writes, (std::vector<uint32_t> {17640}));
    EXPECT_EQ(run.Output.size(), 44u + 17640u);
    ExpectTrueHead(run.Output);
}

TEST(DecodeJob, ModeComesFromTheHookElseTheGivenModeElseTheProcessor)
{
    const Bytes data = Stereo16(6000);
    const Bytes input = BuildWav({.Data = data});
    const Bytes cx15 = ReferenceDecode(data, {.Mode = TCXMode::CX15, .LevelDb = -10.0});
    // Makes sure CX 15 and CX 20 decode this signal differently, or the cases below could not tell
    // the modes apart.
    ASSERT_NE(cx15, ReferenceDecode(data, {.Mode = TCXMode::CX20, .LevelDb = -10.0}));

    // Each way puts CX 15 at one level of precedence and leaves every higher level unset. The
    // exception is the hook case, where the given mode says CX 20 and must lose.
    const std::vector<std::pair<const char *, std::function<void(TJobRig &)>>> ways = {
            {"hook",
             [](TJobRig &r) {
                 r.Job->SetProcessingMode(TCXMode::CX20);
                 r.Job->OnReadMode = [] { return TCXMode::CX15; };
             }},
            {"given", [](TJobRig &r) { r.Job->SetProcessingMode(TCXMode::CX15); }},
            {"processor", [](TJobRig &r) { r.CXCalc.SetMode(TCXMode::CX15); }},
    };
    for (const auto &[name, arrange] : ways) {
        SCOPED_TRACE(name);
        TJobRig rig(input);
        arrange(rig);
        const TRun &run = rig.Go();
        // ProcessingMode must report the mode the job actually used.
        EXPECT_EQ(rig.Job->ProcessingMode(), TCXMode::CX15);
        EXPECT_EQ(DataOf(run.Output), cx15);
    }
}

TEST(DecodeJob, LevelSetOnTheProcessorIsUsed)
{
    const Bytes data = Stereo16(6000);
    TJobRig rig(BuildWav({.Data = data}));
    // The job must take its level from the processor, so the reference uses -17.5 dB instead of
    // the default -10.
    rig.CXCalc.SetLevel(-17.5);
    EXPECT_EQ(DataOf(rig.Go().Output),
              ReferenceDecode(data, {.Mode = TCXMode::CX20, .LevelDb = -17.5}));
}

TEST(DecodeJob, IsTheReadersEndOfDataHandlerWhileItExists)
{
    TWavFileIn in;
    TWavFileOut out;
    TCXCalc calc;
    {
        // The job claims the reader's end-of-file hook when it is built. Neither file needs to be
        // open for that.
        TDecodeJob job(in, out, calc);
        ASSERT_TRUE(in.OnEOFReached);
    }
    EXPECT_FALSE(in.OnEOFReached); // no handler left pointing at a dead job
}

// A full disk, simulated by a file-size limit in a child process.
TEST(DecodeJob, ShortWritesEndAsIncompleteWithTheHeadMatchingTheFile)
{
    struct Case
    {
        rlim_t LimitBytes;
        bool HeadWritten;
    };
    // One limit falls inside the second block, one leaves room for the head only, and one cuts the
    // head itself.
    const Case cases[] = {{44 + 17640 + 1000, true}, {44, true}, {30, false}};
    const Bytes data = Stereo16(10000);
    const Bytes reference = ReferenceDecode(data, {.Mode = TCXMode::CX20, .LevelDb = -10.0});
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.LimitBytes);
        TJobRig rig(BuildWav({.Data = data}));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing
            // the child.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit {c.LimitBytes, c.LimitBytes};
            // The limit applies only to the child, so the parent can still read the output file
            // afterwards.
            setrlimit(RLIMIT_FSIZE, &limit);
            const TDecodeJob::TJobReport report = rig.Job->RunJob();
            // The result travels back as the exit status. _exit skips the child's static
            // destructors and atexit handlers.
            _exit(static_cast<int>(report.Result));
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(TJobResult::IncompleteOutput));

        const Bytes output = ReadFile(rig.Dir / "out.wav");
        // The job wrote up to the limit, so the file is exactly that long.
        EXPECT_EQ(output.size(), c.LimitBytes);
        if (c.HeadWritten) {
            // When the head is whole, it was rewritten to the truncated length. For the limit 44 +
            // 17640 + 1000 = 18684, the data size is 18640 and the RIFF size 18676. At 30 bytes
            // the head itself is cut, so only the size is checked.
            ExpectTrueHead(output);
            EXPECT_EQ(DataOf(output),
                      Bytes(reference.begin(), reference.begin() + (output.size() - 44)));
        }
    }
    EXPECT_STREQ(JobResultText(TJobResult::IncompleteOutput),
                 "Error: Output file incomplete: not all data could be written");
}

TEST(DecodeJob, ElapsedTimeText)
{
    EXPECT_EQ(ElapsedTimeText(0), "elapsed time: 0 msec");
    // 4294967295 is the largest uint32_t value, and it must print in full with no sign or wrap.
    EXPECT_EQ(ElapsedTimeText(4294967295u), "elapsed time: 4294967295 msec");
}

} // namespace
