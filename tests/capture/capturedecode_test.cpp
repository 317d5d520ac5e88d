// SPDX-License-Identifier: GPL-3.0-or-later
// A made capture (.pcm and both metadata forms) decoded as cxdecode will
// decode it: metadata read, held against the .pcm, planned, and run through
// the decode job with the segmented processor.

#include "capture/CaptureMaker.h"
#include "capture/CaptureMeta.h"
#include "capture/CxPlan.h"
#include "decode/DecodeJob.h"
#include "decode/PipelinedJob.h"
#include "decode/SegmentedProcessor.h"
#include "samples/RawPcmIn.h"
#include "samples/RawPcmOut.h"
#include "support/ReferenceDecode.h"
#include "support/TempDir.h"
#include "support/TestSignal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace testkit;

namespace {

constexpr size_t kFrameBytes = 4; // 16-bit stereo

struct TCaptureFiles
{
    std::string Pcm, Db, Json;
    TCaptureMeta Meta;
    Bytes Samples;
};

class CaptureDecodeTest : public TempDirTest
{
protected:
    // NAME.pcm (the test signal, as many frames as the fields hold) beside
    // NAME.tbc.db and NAME.tbc.json.
    TCaptureFiles Make(const std::string &Name, const std::string &Flags, TVideoSystem System,
                       TRateFraction Rate, uint32_t Wobble = 0)
    {
        TCaptureFiles files;
        TMadeCapture made;
        made.Meta.System = System;
        made.Meta.Pcm.SampleRateHz = Rate.Hz();
        made.Meta.Fields = FieldsFromFlags(Flags, System, Rate, Wobble);
        made.Meta.HasVbi = true;
        uint64_t frames = 0;
        for (const TCaptureField &field : made.Meta.Fields)
            frames += *field.AudioFrames;
        files.Samples = Stereo16(uint32_t(frames), WholeRateHz(Rate.Hz()));
        files.Pcm = Write(Name + ".pcm", files.Samples);
        files.Db = Path(Name + ".tbc.db");
        files.Json = Path(Name + ".tbc.json");
        EXPECT_TRUE(WriteCaptureDb(files.Db, made));
        EXPECT_TRUE(WriteCaptureJson(files.Json, made));
        files.Meta = made.Meta;
        return files;
    }

    struct TDecoded
    {
        TJobResult Result = TJobResult::IncompleteOutput;
        TCxPlan Plan;
        Bytes Out;
    };

    // The capture's decode from its metadata: no format given.
    TDecoded DecodeCapture(const std::string &Pcm, const std::string &MetaPath, bool Pipelined)
    {
        TDecoded decoded;
        const TCaptureMetaResult meta = ReadCaptureMeta(MetaPath);
        EXPECT_TRUE(meta.Ok()) << meta.Message;
        const std::optional<TSampleEncoding> encoding = SampleEncodingOf(meta.Meta.Pcm);
        EXPECT_EQ(encoding, TSampleEncoding::S16);
        if (!meta.Ok() || !encoding)
            return decoded;
        const uint32_t rate = WholeRateHz(meta.Meta.Pcm.SampleRateHz);
        const int in = ::open(Pcm.c_str(), O_RDONLY | O_CLOEXEC);
        TRawPcmIn source;
        EXPECT_TRUE(source.Open(in, *encoding, rate));
        const uint64_t frames = source.FrameCount().value_or(0);
        EXPECT_EQ(CheckPcmLength(meta.Meta, frames).Match, TPcmLengthMatch::Exact);
        decoded.Plan = PlanCx(meta.Meta, frames);

        TCXCalc calc;
        calc.SetRateRows(TRateRows::Derived);
        TSegmentedProcessor processor(calc, ModeSegments(decoded.Plan));
        const std::string outPath = Pcm + ".out";
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        TRawPcmOut sink;
        EXPECT_TRUE(sink.Open(out, *encoding));
        TDecodeJob job(source, sink, processor);
        decoded.Result = (Pipelined ? TPipelinedJob(job).Run() : job.RunJob()).Result;
        ::close(in);
        ::close(out);
        decoded.Out = Read(outPath);
        return decoded;
    }

    // cxdecode --raw s16le --rate Rate --mode cx15 of the same samples.
    Bytes PlainCx15Decode(const std::string &Pcm, uint32_t Rate)
    {
        const int in = ::open(Pcm.c_str(), O_RDONLY | O_CLOEXEC);
        TRawPcmIn source;
        EXPECT_TRUE(source.Open(in, TSampleEncoding::S16, Rate));
        const std::string outPath = Pcm + ".plain";
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        TRawPcmOut sink;
        EXPECT_TRUE(sink.Open(out, TSampleEncoding::S16));
        TCXCalc calc;
        calc.SetRateRows(TRateRows::Derived);
        TDecodeJob job(source, sink, calc);
        job.SetProcessingMode(TCXMode::CX15);
        EXPECT_EQ(job.RunJob().Result, TJobResult::Done);
        ::close(in);
        ::close(out);
        return Read(outPath);
    }
};

TEST_F(CaptureDecodeTest, AllOnIsThePlainCx15Decode)
{
    struct TCase
    {
        const char *Name;
        TVideoSystem System;
        TRateFraction Rate;
        uint32_t Wobble;
    } const cases[] = {
            {"ntsc", TVideoSystem::NTSC, {44100, 1}, 2},
            {"pal", TVideoSystem::PAL, {48000, 1}, 0},
            {"locked", TVideoSystem::NTSC, {44100000, 1001}, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TCaptureFiles files = Make(c.Name, std::string(300, 'N'), c.System, c.Rate, c.Wobble);
        const Bytes plain = PlainCx15Decode(files.Pcm, WholeRateHz(c.Rate.Hz()));
        ASSERT_EQ(plain.size(), files.Samples.size());
        ASSERT_NE(plain, files.Samples);
        for (const std::string &meta : {files.Db, files.Json}) {
            const TDecoded decoded = DecodeCapture(files.Pcm, meta, false);
            EXPECT_EQ(decoded.Result, TJobResult::Done);
            EXPECT_EQ(decoded.Plan.Segments.size(), 1u);
            EXPECT_TRUE(decoded.Out == plain) << meta;
        }
    }
}

TEST_F(CaptureDecodeTest, AllOffGivesTheInputUnchanged)
{
    const TCaptureFiles files = Make("off", std::string(300, 'F'), TVideoSystem::PAL, {44100, 1});
    for (const std::string &meta : {files.Db, files.Json}) {
        const TDecoded decoded = DecodeCapture(files.Pcm, meta, true);
        EXPECT_EQ(decoded.Result, TJobResult::Done);
        EXPECT_TRUE(decoded.Out == files.Samples) << meta;
    }
}

// The made capture of three minutes: on, off, on, with a misread field in
// each run and fields without a code around the switches. Its decode
// (pipelined, as cxdecode runs one file) equals the expander driven directly
// with its mode changed at the frames the fields give.
TEST_F(CaptureDecodeTest, ThreeMinutesOnOffOnEqualTheExpanderSwitchedAtTheSameFrames)
{
    std::string flags = std::string(3600, 'N') + std::string(3600, 'F') + std::string(3590, 'N');
    flags[1000] = 'F';
    flags.replace(3598, 4, "--oF"); // off from field 3601
    flags[5000] = 'N';
    flags.replace(7200, 3, "o-N"); // on from field 7202
    const TCaptureFiles files = Make("capture", flags, TVideoSystem::NTSC, {44100, 1}, 1);
    ASSERT_GE(files.Samples.size() / kFrameBytes, 180u * 44100u);

    uint64_t off = 0, on = 0, frame = 0;
    for (size_t i = 0; i < files.Meta.Fields.size(); ++i) {
        if (i == 3601)
            off = frame;
        if (i == 7202)
            on = frame;
        frame += *files.Meta.Fields[i].AudioFrames;
    }
    TReference reference;
    reference.Mode = TCXMode::CX15;
    reference.Rows = TRateRows::Derived;
    reference.ModeChanges = {{uint32_t(off), TCXMode::Copy}, {uint32_t(on), TCXMode::CX15}};
    const Bytes expected = ReferenceDecode(files.Samples, reference);

    const TDecoded fromDb = DecodeCapture(files.Pcm, files.Db, true);
    EXPECT_EQ(fromDb.Result, TJobResult::Done);
    EXPECT_EQ(ModeSegments(fromDb.Plan),
              (std::vector<TModeSegment> {
                      {0, TCXMode::CX15}, {off, TCXMode::Copy}, {on, TCXMode::CX15}}));
    EXPECT_EQ(fromDb.Plan.Segments.back().EndFrame, frame);
    ASSERT_EQ(fromDb.Out.size(), expected.size());
    EXPECT_TRUE(fromDb.Out == expected);
    // The JSON gives the same plan, so the same bytes (the decodes above
    // show both forms through the job); one decode of three minutes is
    // enough for the test's time.
    const TCaptureMetaResult json = ReadCaptureMeta(files.Json);
    ASSERT_TRUE(json.Ok()) << json.Message;
    const TCxPlan jsonPlan = PlanCx(json.Meta, frame);
    EXPECT_EQ(jsonPlan.Segments, fromDb.Plan.Segments);
    EXPECT_EQ(CxPlanText(jsonPlan, 44100.0), CxPlanText(fromDb.Plan, 44100.0));

    // Frame-exact on its own terms: the off stretch is the input, the
    // frames either side of it are expanded.
    const auto frameBytes = [](const Bytes &Data, uint64_t Frame) {
        return Bytes(Data.begin() + Frame * kFrameBytes, Data.begin() + (Frame + 1) * kFrameBytes);
    };
    const Bytes &out = fromDb.Out;
    EXPECT_TRUE(std::equal(out.begin() + off * kFrameBytes, out.begin() + on * kFrameBytes,
                           files.Samples.begin() + off * kFrameBytes));
    EXPECT_NE(frameBytes(out, off - 1), frameBytes(files.Samples, off - 1));
    EXPECT_NE(frameBytes(out, on), frameBytes(files.Samples, on));
}

} // namespace
