// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/PipelinedJob.h"

#include "cx/cxcalc.h"
#include "decode/DecodeJob.h"
#include "pcm/pcmcodec.h"
#include "samples/RawPcmIn.h"
#include "samples/RawPcmOut.h"
#include "samples/WavFormat.h"
#include "support/TempDir.h"
#include "support/TestSignal.h"
#include "support/WavBuilder.h"
#include "wav/WavFileIn.h"
#include "wav/WavFileOut.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

namespace {

using namespace testkit;

// Everything a job leaves that a user or a later block could see.
struct TOutcome
{
    // ExpectSame compares every field between runners, so each must come out the same whether the
    // job ran plainly or pipelined.
    TJobResult Result = TJobResult::Done;
    Bytes Output;
    std::vector<uint32_t> Writes; // bytes accepted per write of the WAV writer
    int Pumps = 0; // OnBlockProcessed calls
    int AbortPolls = 0; // AbortRequested calls
    double Action = 0.0; // the processor's state after the job
    // Holds the job's ProcessedFrames, read once the run is over.
    uint32_t ProcessedFrames = 0;
    bool InputOpenAfter = false;
    bool OutputOpenAfter = false;
};

// How a case disturbs the job: Pump runs in OnBlockProcessed with the block's
// index, Abort answers AbortRequested with the poll's index.
struct THooks
{
    std::function<void(int Block, TCXCalc &)> Pump;
    std::function<bool(int Poll)> Abort;
};

// Runs Input through one job, with RunJob when Slots is 0, else pipelined
// with that many slots.
TOutcome RunOnce(const Bytes &Input, uint32_t Slots, const THooks &Hooks = {})
{
    // Each call has its own temp directory and files, so two runs of one input never share an
    // output.
    TTempDir dir;
    EXPECT_TRUE(WriteFile(dir / "in.wav", Input));
    TWavFileIn in;
    in.Filename = dir / "in.wav";
    EXPECT_TRUE(in.Open());
    EXPECT_EQ(in.ReadHeader(), 0);
    TWavFileOut out;
    EXPECT_TRUE(out.OpenFile(dir / "out.wav"));
    TCXCalc calc;
    // This level differs from the -10 dB of a fresh processor, so a runner that dropped the
    // processor's level would be caught.
    calc.SetLevel(-12.0);

    TOutcome outcome;
    out.OnBufferWritten = [&](const uint8_t *, uint32_t l) { outcome.Writes.push_back(l); };
    TDecodeJob job(in, out, calc);
    job.SetProcessingMode(TCXMode::CX20);
    job.OnBlockProcessed = [&] {
        // Pump sees the index before it is counted, so the first block is 0.
        if (Hooks.Pump)
            Hooks.Pump(outcome.Pumps, calc);
        ++outcome.Pumps;
    };
    job.AbortRequested = [&] {
        // Every poll is counted even without an Abort hook, so both runners must poll equally
        // often. The post-increment makes the first poll 0.
        const int poll = outcome.AbortPolls++;
        return Hooks.Abort && Hooks.Abort(poll);
    };
    // A pipelined job wraps the same TDecodeJob, so everything after this reads the same objects
    // either way.
    outcome.Result = Slots == 0 ? job.RunJob().Result : TPipelinedJob(job, Slots).Run().Result;
    outcome.Action = calc.GetAction();
    outcome.ProcessedFrames = job.ProcessedFrames();
    outcome.InputOpenAfter = in.IsOpen();
    outcome.OutputOpenAfter = out.IsOpen();
    outcome.Output = ReadFile(dir / "out.wav");
    return outcome;
}

// Compares everything a user or a later block could see. Plain is the run made with RunJob.
void ExpectSame(const TOutcome &Pipelined, const TOutcome &Plain)
{
    EXPECT_EQ(Pipelined.Result, Plain.Result);
    EXPECT_EQ(Pipelined.Output.size(), Plain.Output.size());
    // Compared with == so that a mismatch prints a short message instead of both whole files.
    EXPECT_TRUE(Pipelined.Output == Plain.Output) << "output bytes differ";
    // The same bytes, which the pipeline gathers into fewer writes.
    EXPECT_EQ(std::accumulate(Pipelined.Writes.begin(), Pipelined.Writes.end(), uint64_t(0)),
              std::accumulate(Plain.Writes.begin(), Plain.Writes.end(), uint64_t(0)));
    EXPECT_EQ(Pipelined.Pumps, Plain.Pumps);
    EXPECT_EQ(Pipelined.AbortPolls, Plain.AbortPolls);
    // An exact double comparison, so both runners must feed the processor identical blocks in the
    // same order.
    EXPECT_EQ(Pipelined.Action, Plain.Action);
    EXPECT_EQ(Pipelined.ProcessedFrames, Plain.ProcessedFrames);
    EXPECT_EQ(Pipelined.InputOpenAfter, Plain.InputOpenAfter);
    EXPECT_EQ(Pipelined.OutputOpenAfter, Plain.OutputOpenAfter);
}

// The test signal carried into another stereo encoding by the codec.
Bytes Signal(uint32_t Frames, uint32_t Rate, const TSampleFormat &Format)
{
    const Bytes pcm16 = Stereo16(Frames, Rate);
    const TSampleFormat s16 {TSampleEncoding::S16, 2};
    // 16-bit needs no conversion. Other formats go through doubles, so every format carries the
    // same waveform.
    if (Format == s16)
        return pcm16;
    std::vector<double> left(Frames), right(Frames);
    DecodeBlock(s16, pcm16.data(), static_cast<uint32_t>(pcm16.size()), left.data(), right.data());
    Bytes data(size_t(Frames) * Format.FrameBytes());
    EncodeBlock(Format, left.data(), right.data(), static_cast<uint32_t>(data.size()), data.data());
    return data;
}

// One to three slots force the ring to wrap again and again, alongside the default count.
const uint32_t SlotCounts[] = {1, 2, 3, TPipelinedJob::DefaultSlotCount};

TEST(PipelinedJob, GivesWhatRunJobGivesForEveryEncodingRateAndLength)
{
    struct Case
    {
        uint32_t Rate;
        uint16_t Tag, Bits;
        uint32_t Frames;
        std::optional<uint32_t> DataSize; // a data chunk longer than the file
    };
    const uint32_t b = 4800; // a block at 48 kHz
    // Frame counts from b - 1 to b + 1 test the edges of the first block, and 0 frames leaves only
    // the end pass. The truncated case claims five blocks, 4 x 24000 = 96000 bytes, while only 2b
    // + 100 frames follow.
    const Case cases[] = {
            {48000, 1, 16, 0, {}}, // empty data chunk: the end pass only
            {48000, 1, 16, 1, {}},
            {48000, 1, 16, b - 1, {}},
            {48000, 1, 16, b, {}},
            {48000, 1, 16, b + 1, {}},
            {48000, 1, 16, 3 * b, {}},
            // The ring wraps twice, and the last block is short.
            {48000, 1, 16, 11 * b + 1234, {}},
            {44100, 1, 16, 10000, {}},
            {96000, 1, 16, 9600 * 3 + 17, {}},
            {48000, 1, 24, 5 * b + 77, {}},
            {44100, 1, 32, 4 * 4410 + 1, {}},
            {96000, 3, 32, 2 * 9600 + 5, {}},
            {48000, 1, 16, 2 * b + 100, 4 * (5 * b)}, // truncated input
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rate << " Hz, tag " << c.Tag << ", " << c.Bits
                                        << " bits, " << c.Frames << " frames");
        const TSampleFormat format {WavEncoding(c.Tag, c.Bits), 2};
        TWavLayout layout {.FormatTag = c.Tag,
                           .SampleRate = c.Rate,
                           .BitsPerSample = c.Bits,
                           .Data = Signal(c.Frames, c.Rate, format),
                           .DataSize = c.DataSize};
        if (c.Frames == 0) // keeps the reader from refusing a data head at RiffSize
            layout.AfterData = {{"LIST", Bytes(4, 'z')}};
        const Bytes input = BuildWav(layout);
        const TOutcome plain = RunOnce(input, 0);
        // Every case, the truncated one too, must finish as Done under RunJob before the pipeline
        // is compared with it.
        ASSERT_EQ(plain.Result, TJobResult::Done);
        for (const uint32_t slots : SlotCounts) {
            SCOPED_TRACE(testing::Message() << slots << " slots");
            ExpectSame(RunOnce(input, slots), plain);
        }
    }
}

// The I/O thread writes bursts of whole blocks: about WriteBurstBytes each,
// never more, the last one what is left.
TEST(PipelinedJob, WritesInBurstsOfBlocks)
{
    // 4800 frames of 16-bit stereo at 4 bytes each make 19200 bytes per block at 48 kHz.
    const uint32_t blockBytes = 4800 * 4;
    // There are 40 full blocks and one of 10 frames, so RunJob writes 42 times, counting the end
    // pass.
    const Bytes input = BuildWav({.SampleRate = 48000, .Data = Stereo16(40 * 4800 + 10)});
    const TOutcome plain = RunOnce(input, 0);
    const TOutcome pipelined = RunOnce(input, TPipelinedJob::DefaultSlotCount);
    ExpectSame(pipelined, plain);
    ASSERT_GE(pipelined.Writes.size(), 2u);
    // The pipeline must write fewer than an eighth of RunJob's 42 writes, that is at most 4.
    EXPECT_LT(pipelined.Writes.size(), plain.Writes.size() / 8);
    // The last write holds whatever was left, so only the writes before it are bounded.
    for (size_t i = 0; i + 1 < pipelined.Writes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(pipelined.Writes[i], TPipelinedJob::WriteBurstBytes);
        // Each burst stops within two blocks of WriteBurstBytes and never splits a block.
        EXPECT_GT(pipelined.Writes[i], TPipelinedJob::WriteBurstBytes - 2 * blockBytes);
        EXPECT_EQ(pipelined.Writes[i] % blockBytes, 0u);
    }
}

TEST(PipelinedJob, AbortAndAProcessorMismatchEndAsInRunJob)
{
    // Nine full blocks of 4410 frames and one of 300 make ten data blocks, so poll 10 comes before
    // the end pass.
    const Bytes input = BuildWav({.Data = Stereo16(9 * 4410 + 300)});
    struct Case
    {
        const char *Name;
        THooks Hooks;
        TJobResult Expected;
    };
    // Each abort hook says yes from a given poll on, so the abort holds however often the job asks
    // afterwards.
    const Case cases[] = {
            {"abort before the first block",
             {.Abort = [](int Poll) { return Poll >= 0; }},
             TJobResult::Aborted},
            {"abort before block 1",
             {.Abort = [](int Poll) { return Poll >= 1; }},
             TJobResult::Aborted},
            {"abort before block 6",
             {.Abort = [](int Poll) { return Poll >= 6; }},
             TJobResult::Aborted},
            {"abort before the end pass",
             {.Abort = [](int Poll) { return Poll >= 10; }},
             TJobResult::Aborted},
            {"level and mode changed between blocks",
             {.Pump =
                      [](int Block, TCXCalc &Calc) {
                          // A change made in the pump must reach the same block in both runners.
                          // So the pipeline must not have processed the next block before the pump
                          // ran.
                          if (Block == 2)
                              Calc.SetLevel(-3.0);
                          if (Block == 5)
                              Calc.SetMode(TCXMode::CX15);
                      }},
             TJobResult::Done},
            {"processor refuses block 3",
             {.Pump =
                      [](int Block, TCXCalc &Calc) {
                          // Setup after block 2 leaves the processor unable to take block 3, which
                          // ends the job with ProcessedCountMismatch.
                          if (Block == 2)
                              Calc.Setup(44100, 1, TCXMode::CX20);
                      }},
             TJobResult::ProcessedCountMismatch},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const TOutcome plain = RunOnce(input, 0, c.Hooks);
        EXPECT_EQ(plain.Result, c.Expected);
        for (const uint32_t slots : SlotCounts) {
            SCOPED_TRACE(testing::Message() << slots << " slots");
            ExpectSame(RunOnce(input, slots, c.Hooks), plain);
        }
    }
}

TEST(PipelinedJob, RefusedInputHaltsBeforeAnyThreadWithBothFilesOpen)
{
    // The job refuses this mono input at the channel check.
    const Bytes input = BuildWav({.Channels = 1, .BitsPerSample = 16, .Data = Bytes(2000, 0x55)});
    const TOutcome plain = RunOnce(input, 0);
    EXPECT_EQ(plain.Result, TJobResult::WrongChannelCount);
    const TOutcome pipelined = RunOnce(input, TPipelinedJob::DefaultSlotCount);
    // The pipelined runner must halt as RunJob does, with both files open and only the 44-byte
    // head written.
    ExpectSame(pipelined, plain);
    EXPECT_TRUE(pipelined.InputOpenAfter);
    EXPECT_TRUE(pipelined.OutputOpenAfter);
    EXPECT_EQ(pipelined.Output.size(), 44u);
}

// A full disk, simulated by a file-size limit in a child process: the file
// ends where the limit cut it, its head matching what was written, whichever
// runner wrote it.
TEST(PipelinedJob, FailedWriteLeavesTheFileRunJobLeaves)
{
    const Bytes input = BuildWav({.Data = Stereo16(12 * 4410 + 99)});
    // Inside the first block, at a block edge, inside a later block, inside the head.
    const rlim_t limits[] = {44 + 1000, 44 + 3 * 17640, 44 + 7 * 17640 + 4321, 30};
    // Builds the whole job in the parent, then runs it in a child under the file-size limit. The
    // ASSERTs in here leave only this lambda.
    auto runInChild = [&](uint32_t Slots, rlim_t Limit, Bytes &Output) {
        TTempDir dir;
        ASSERT_TRUE(WriteFile(dir / "in.wav", input));
        TWavFileIn in;
        in.Filename = dir / "in.wav";
        ASSERT_TRUE(in.Open());
        ASSERT_EQ(in.ReadHeader(), 0);
        TWavFileOut out;
        ASSERT_TRUE(out.OpenFile(dir / "out.wav"));
        TCXCalc calc;
        TDecodeJob job(in, out, calc);
        job.SetProcessingMode(TCXMode::CX20);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Ignoring SIGXFSZ turns an oversize write into a failed write instead of killing the
            // child.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit {Limit, Limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            const TJobResult result
                    = Slots == 0 ? job.RunJob().Result : TPipelinedJob(job, Slots).Run().Result;
            // _exit hands the result back as the exit status without running static destructors or
            // atexit handlers in the child.
            _exit(static_cast<int>(result));
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(TJobResult::IncompleteOutput));
        Output = ReadFile(dir / "out.wav");
    };
    for (const rlim_t limit : limits) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        Bytes plain;
        runInChild(0, limit, plain);
        // RunJob writes right up to the limit. Each pipelined file must then equal it byte for
        // byte, head included.
        EXPECT_EQ(plain.size(), limit);
        for (const uint32_t slots : SlotCounts) {
            SCOPED_TRACE(testing::Message() << slots << " slots");
            Bytes pipelined;
            runInChild(slots, limit, pipelined);
            EXPECT_TRUE(pipelined == plain) << "sizes " << pipelined.size() << ", " << plain.size();
        }
    }
}

// A source that hands out Blocks full blocks of Data, then fails.
class TFailingSource final : public TSampleSource
{
public:
    TFailingSource(const Bytes &Data, uint32_t Blocks)
        : Data(Data)
        , BlocksLeft(Blocks)
    {
        // Declares 44100 Hz 16-bit stereo, the format that RunStream's data is in.
        SetFormat(44100, {TSampleEncoding::S16, 2}, std::nullopt);
    }

    int64_t ReadBlock() override
    {
        // Fails on the read after Blocks successful ones, even when Data has bytes left, so a
        // failure can fall at any block edge.
        if (BlocksLeft == 0)
            return ReadFailed;
        --BlocksLeft;
        // A read copies as much as the buffer holds and gives fewer bytes only at the end of Data.
        // With Stereo16 input, three reads must yield 3 x 4410 x 4 bytes of output.
        const size_t bytes = std::min(FBuffer.size(), Data.size() - Offset);
        std::copy_n(Data.begin() + static_cast<std::ptrdiff_t>(Offset), bytes, FBuffer.begin());
        Offset += bytes;
        // Frames are counted from the bytes read, divided by the frame size.
        FFramesRead += bytes / BlockAlign();
        return static_cast<int64_t>(bytes);
    }

private:
    // Held by reference, so the caller's bytes must outlive the source, as Input does in
    // RunStream.
    const Bytes &Data;
    uint32_t BlocksLeft;
    size_t Offset = 0;
};

struct TStreamOutcome
{
    TJobResult Result = TJobResult::Done;
    Bytes Output;
    std::vector<uint64_t> FramesSeen; // InputFramesRead() per OnBlockProcessed
};

// Input as a headerless stream (or FailAfter blocks of it, then a failing
// source) into a headerless file in OutEncoding, with RunJob when Slots is 0.
TStreamOutcome RunStream(const Bytes &Input, TSampleEncoding InEncoding,
                         std::optional<TSampleEncoding> OutEncoding, uint32_t Slots,
                         std::optional<uint32_t> FailAfter = std::nullopt)
{
    TTempDir dir;
    EXPECT_TRUE(WriteFile(dir / "in.pcm", Input));
    // The files are opened directly and closed here after the job, once the outcome no longer
    // needs them.
    const int inFd = open((dir / "in.pcm").c_str(), O_RDONLY);
    const int outFd = open((dir / "out.pcm").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(inFd, 0);
    EXPECT_GE(outFd, 0);
    TRawPcmIn raw;
    EXPECT_TRUE(raw.Open(inFd, InEncoding, 44100));
    // When FailAfter is set, the failing source reads from Input itself, and the raw reader,
    // though opened, goes unused.
    std::optional<TFailingSource> failing;
    if (FailAfter)
        failing.emplace(Input, *FailAfter);
    TSampleSource &source = failing ? static_cast<TSampleSource &>(*failing) : raw;
    TRawPcmOut sink;
    // The sink writes OutEncoding when one is given, else the input's encoding.
    EXPECT_TRUE(sink.Open(outFd, OutEncoding.value_or(InEncoding)));
    TCXCalc calc;
    calc.SetLevel(-12.0);

    TStreamOutcome outcome;
    TDecodeJob job(source, sink, calc, OutEncoding);
    job.SetProcessingMode(TCXMode::CX20);
    // Records the input frame count the job reports at each pump.
    job.OnBlockProcessed = [&] { outcome.FramesSeen.push_back(job.InputFramesRead()); };
    outcome.Result = Slots == 0 ? job.RunJob().Result : TPipelinedJob(job, Slots).Run().Result;
    close(inFd);
    close(outFd);
    outcome.Output = ReadFile(dir / "out.pcm");
    return outcome;
}

TEST(PipelinedJob, GivesWhatRunJobGivesOverOtherSourcesAndSinks)
{
    // One block at 44100 Hz.
    const uint32_t b = 4410;
    const TSampleFormat s24 {TSampleEncoding::S24, 2};
    struct Case
    {
        const char *Name;
        Bytes Input;
        TSampleEncoding In;
        std::optional<TSampleEncoding> Out;
        std::optional<uint32_t> FailAfter;
        TJobResult Expected;
    };
    // Three trailing bytes leave a partial 16-bit stereo frame at the end, which the raw reader
    // reports as a read error.
    Bytes cut = Stereo16(3 * b + 10);
    cut.insert(cut.end(), {1, 2, 3}); // a stream cut inside a frame
    const Case cases[] = {
            {"raw 16-bit, same encoding",
             Stereo16(5 * b + 7),
             TSampleEncoding::S16,
             {},
             {},
             TJobResult::Done},
            {"raw 16-bit to float",
             Stereo16(4 * b + 1),
             TSampleEncoding::S16,
             TSampleEncoding::F32,
             {},
             TJobResult::Done},
            {"raw 24-bit to 16-bit",
             Signal(6 * b + 333, 44100, s24),
             TSampleEncoding::S24,
             TSampleEncoding::S16,
             {},
             TJobResult::Done},
            {"raw, empty", Bytes(), TSampleEncoding::S16, {}, {}, TJobResult::Done},
            {"raw, cut inside a frame",
             cut,
             TSampleEncoding::S16,
             {},
             {},
             TJobResult::InputReadError},
            {"source fails after 3 blocks",
             Stereo16(9 * b),
             TSampleEncoding::S16,
             {},
             3,
             TJobResult::InputReadError},
            {"source fails at once",
             Stereo16(9 * b),
             TSampleEncoding::S16,
             {},
             0,
             TJobResult::InputReadError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const TStreamOutcome plain = RunStream(c.Input, c.In, c.Out, 0, c.FailAfter);
        EXPECT_EQ(plain.Result, c.Expected);
        // A source that fails after n blocks leaves exactly n blocks of 4410 four-byte frames. One
        // that fails at once leaves none.
        if (c.FailAfter) {
            EXPECT_EQ(plain.Output.size(), size_t(*c.FailAfter) * b * 4);
        }
        for (const uint32_t slots : SlotCounts) {
            SCOPED_TRACE(testing::Message() << slots << " slots");
            const TStreamOutcome pipelined = RunStream(c.Input, c.In, c.Out, slots, c.FailAfter);
            EXPECT_EQ(pipelined.Result, plain.Result);
            EXPECT_EQ(pipelined.Output.size(), plain.Output.size());
            EXPECT_TRUE(pipelined.Output == plain.Output) << "output bytes differ";
            // The hook sees the block in hand, not how far the reader got.
            EXPECT_EQ(pipelined.FramesSeen, plain.FramesSeen);
        }
    }
}

// A sink that refuses every write after its first WritesTaken and still
// closes cleanly, as a stream whose reader went away may.
class TRefusingSink final : public TSampleSink
{
public:
    explicit TRefusingSink(uint32_t WritesTaken)
        : WritesLeft(WritesTaken)
    { }

    // Counts down the writes it takes, then refuses every later one.
    bool WriteBlock(const uint8_t *, uint32_t) override
    {
        if (WritesLeft == 0)
            return false;
        --WritesLeft;
        return true;
    }
    // Closing always succeeds, so only the failed write can mark the output incomplete.
    bool Close() override { return true; }

private:
    uint32_t WritesLeft;
};

TEST(PipelinedJob, AFailedWriteIsReportedWhenTheSinkStillClosesCleanly)
{
    // Longer than two of the pipelined run's bursts, so a later write fails too.
    const Bytes input = Stereo16(40 * 4410 + 99);
    // 0 refuses the very first write. 1 takes one write and refuses the next.
    for (const uint32_t taken : {0u, 1u}) {
        for (const uint32_t slots : {0u, 1u, 4u, 8u}) {
            SCOPED_TRACE(testing::Message() << taken << " writes taken, " << slots << " slots");
            TTempDir dir;
            ASSERT_TRUE(WriteFile(dir / "in.pcm", input));
            const int inFd = open((dir / "in.pcm").c_str(), O_RDONLY);
            ASSERT_GE(inFd, 0);
            TRawPcmIn raw;
            ASSERT_TRUE(raw.Open(inFd, TSampleEncoding::S16, 44100));
            TRefusingSink sink(taken);
            TCXCalc calc;
            TDecodeJob job(raw, sink, calc);
            job.SetProcessingMode(TCXMode::CX20);
            const TJobResult result
                    = slots == 0 ? job.RunJob().Result : TPipelinedJob(job, slots).Run().Result;
            close(inFd);
            // Every runner must report the refused write, whatever the slot count.
            EXPECT_EQ(result, TJobResult::IncompleteOutput);
        }
    }
}

} // namespace
