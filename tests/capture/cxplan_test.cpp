// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureMaker.h"
#include "capture/CaptureTexts.h"
#include "capture/CxPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testkit;

namespace {

// Builds an NTSC capture at 44100 Hz whose per-field audio frame counts come from FieldsFromFlags
// with the rate {44100, 1] and Wobble passed through unchanged.
TCaptureMeta Meta(const std::string &Flags, uint32_t Wobble = 3)
{
    TCaptureMeta meta;
    meta.System = TVideoSystem::NTSC;
    meta.Pcm.SampleRateHz = 44100.0;
    meta.Fields = FieldsFromFlags(Flags, meta.System, {44100, 1}, Wobble);
    // Without HasVbi, PlanCx reports NoVbi whatever the fields hold, as the no-status test shows.
    meta.HasVbi = true;
    return meta;
}

// The first frame of Field, counted from the fields' own audio frames.
uint64_t FrameOfField(const TCaptureMeta &Meta, size_t Field)
{
    uint64_t frame = 0;
    // Passing Field equal to Fields.size() sums every field and gives the total frame count, which
    // the tests use as the .pcm end. Each field's AudioFrames is dereferenced, so each must carry
    // a count.
    for (size_t i = 0; i < Field; ++i)
        frame += *Meta.Fields[i].AudioFrames;
    return frame;
}

std::string Repeat(char Flag, size_t Count)
{
    return std::string(Count, Flag);
}

// A state (true: on) and the field it starts at.
struct TExpected
{
    bool On;
    size_t Field;
};

// Flags as CaptureMaker reads them: 'N' on, 'F' off, 'o' a code without CX
// status, '-' nothing read.
TEST(CxPlan, AStateChangesWhereFiveAgreeingCodesBegin)
{
    // A worked case is "fields without a code". Its F codes sit at fields 8, 10, 13, 16 and 18,
    // with only '-' and 'o' between them. That makes five agreeing codes, so off starts at field
    // 8, where that run began. On returns at field 19. In the case "an on code inside a run of off
    // starts it again", the N at field 12 breaks the four Fs before it, so off starts at field 13.
    struct TCase
    {
        const char *Name;
        std::string Flags;
        std::vector<TExpected> Segments;
    } const cases[] = {
            {"all on", Repeat('N', 30), {{true, 0}}},
            {"all off", Repeat('F', 30), {{false, 0}}},
            {"a switch mid-run", Repeat('N', 17) + Repeat('F', 13), {{true, 0}, {false, 17}}},
            {"a misread field", Repeat('N', 10) + "F" + Repeat('N', 10), {{true, 0}}},
            {"four misread fields", Repeat('N', 10) + "FFFF" + Repeat('N', 10), {{true, 0}}},
            {"five fields are a change",
             Repeat('N', 10) + "FFFFF" + Repeat('N', 10),
             {{true, 0}, {false, 10}, {true, 15}}},
            {"fields without a code neither count nor break a run",
             Repeat('N', 8) + "F-F--F-oF-F" + Repeat('N', 6),
             {{true, 0}, {false, 8}, {true, 19}}},
            {"an on code inside a run of off starts it again",
             Repeat('N', 8) + "FFFFNFFFFF" + Repeat('F', 3),
             {{true, 0}, {false, 13}}},
            {"before the first code, the first code's state",
             Repeat('-', 9) + Repeat('F', 8) + Repeat('N', 5),
             {{false, 0}, {true, 17}}},
            {"a misread first code does not colour the start",
             "oN" + Repeat('F', 12),
             {{false, 0}}},
            {"no run long enough: the first code's state", "--NNFFNN-", {{true, 0}}},
            {"on, off, on",
             Repeat('N', 6) + Repeat('F', 6) + Repeat('N', 6),
             {{true, 0}, {false, 6}, {true, 12}}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TCaptureMeta meta = Meta(c.Flags);
        // The last expected segment must end at this total, the frame just after the final field.
        const uint64_t end = FrameOfField(meta, meta.Fields.size());
        const TCxPlan plan = PlanCx(meta, end);
        EXPECT_EQ(plan.Status, TCxStatus::Found);
        EXPECT_EQ(plan.EndFrame, end);
        ASSERT_EQ(plan.Segments.size(), c.Segments.size());
        for (size_t i = 0; i < c.Segments.size(); ++i) {
            SCOPED_TRACE(i);
            const TCxSegment &segment = plan.Segments[i];
            EXPECT_EQ(segment.CxOn, c.Segments[i].On);
            EXPECT_EQ(segment.FirstField, c.Segments[i].Field);
            EXPECT_EQ(segment.FirstFrame, FrameOfField(meta, c.Segments[i].Field));
            // Each segment should end where the next begins, so the segments tile frames 0 to end
            // with no gap or overlap.
            const uint64_t next
                    = i + 1 < c.Segments.size() ? FrameOfField(meta, c.Segments[i + 1].Field) : end;
            EXPECT_EQ(segment.EndFrame, next);
        }
    }
}

TEST(CxPlan, TheConfirmingRunLengthIsAParameter)
{
    // The flags are five N, two F, five N. With the default run length, which is five by the first
    // test, the two Fs are treated as misreads and give one segment. A run length of 2 or 1
    // confirms them, giving on, off, on.
    const TCaptureMeta meta = Meta(Repeat('N', 5) + "FF" + Repeat('N', 5));
    const uint64_t end = FrameOfField(meta, meta.Fields.size());
    EXPECT_EQ(PlanCx(meta, end).Segments.size(), 1u);
    EXPECT_EQ(PlanCx(meta, end, 2).Segments.size(), 3u);
    EXPECT_EQ(PlanCx(meta, end, 1).Segments.size(), 3u);
}

TEST(CxPlan, WithoutStatusCodesThereAreNoSegmentsAndOneText)
{
    // Only 'o' and '-' fields means codes are read but none carries a CX state. That gives
    // NoStatusCode, no segments, and the single text SCxNoStatusCode.
    TCaptureMeta noStatus = Meta("oo--o---");
    const TCxPlan plan = PlanCx(noStatus, 5000);
    EXPECT_EQ(plan.Status, TCxStatus::NoStatusCode);
    EXPECT_TRUE(plan.Segments.empty());
    EXPECT_TRUE(ModeSegments(plan).empty());
    EXPECT_EQ(CxPlanText(plan, 44100.0), SCxNoStatusCode);
    EXPECT_EQ(CxPlanLines(plan, 44100.0), std::vector<std::string> {SCxNoStatusCode});

    TCaptureMeta noVbi = Meta("--------");
    noVbi.HasVbi = false;
    const TCxPlan none = PlanCx(noVbi, 5000);
    EXPECT_EQ(none.Status, TCxStatus::NoVbi);
    EXPECT_TRUE(none.Segments.empty());
    EXPECT_EQ(CxPlanText(none, 44100.0), SCxNoVbi);
}

// The plan covers the .pcm's frames: a switch at or beyond its end is
// dropped, and the last segment ends with it.
TEST(CxPlan, SegmentsEndWithThePcm)
{
    const TCaptureMeta meta = Meta(Repeat('N', 10) + Repeat('F', 10) + Repeat('N', 10));
    const uint64_t off = FrameOfField(meta, 10), on = FrameOfField(meta, 20);
    struct TCase
    {
        uint64_t End;
        size_t Segments;
    } const cases[] = {{on + 1, 3}, {on, 2}, {on - 1, 2}, {off + 1, 2}, {off, 1}, {1, 1}, {0, 1}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.End);
        const TCxPlan plan = PlanCx(meta, c.End);
        ASSERT_EQ(plan.Segments.size(), c.Segments);
        EXPECT_EQ(plan.Segments.back().EndFrame, c.End);
        EXPECT_EQ(plan.Segments.front().FirstFrame, 0u);
    }
}

// Fields with no audio of their own (a capture's gap) can leave a change
// with no frames: it is not a segment, and its neighbours join.
TEST(CxPlan, AChangeWithoutFramesIsNoSegment)
{
    TCaptureMeta meta = Meta(Repeat('N', 10) + Repeat('F', 5) + Repeat('N', 10));
    // With fields 10 to 14 holding no audio, FrameOfField(10) equals FrameOfField(15). The off
    // segment spans zero frames and is dropped, so the two on segments join into one.
    for (size_t i = 10; i < 15; ++i)
        meta.Fields[i].AudioFrames = 0;
    const TCxPlan plan = PlanCx(meta, FrameOfField(meta, meta.Fields.size()));
    ASSERT_EQ(plan.Segments.size(), 1u);
    EXPECT_TRUE(plan.Segments[0].CxOn);

    // An empty segment in front is replaced by what follows it.
    TCaptureMeta front = Meta(Repeat('F', 5) + Repeat('N', 10));
    for (size_t i = 0; i < 5; ++i)
        front.Fields[i].AudioFrames = 0;
    const TCxPlan started = PlanCx(front, FrameOfField(front, front.Fields.size()));
    ASSERT_EQ(started.Segments.size(), 1u);
    EXPECT_TRUE(started.Segments[0].CxOn);
    EXPECT_EQ(started.Segments[0].FirstFrame, 0u);
}

// Only Code >> 12 is compared. For example, 0x8DC5A3 >> 12 is 0x8DC, so it counts as On like
// 0x8DC000. Changing any of the top twelve bits, as in 0x8DD000, 0x0DC000 and 0x8BB000, gives
// None.
TEST(CxPlan, CodesAreReadByTheirTopTwelveBits)
{
    struct TCase
    {
        uint32_t Code;
        TCxCode Status;
    } const cases[] = {
            {0x8DC000, TCxCode::On},   {0x8DCFFF, TCxCode::On},   {0x8DC5A3, TCxCode::On},
            {0x8BA000, TCxCode::Off},  {0x8BAFFF, TCxCode::Off},  {0x8DD000, TCxCode::None},
            {0x0DC000, TCxCode::None}, {0x8BB000, TCxCode::None}, {0, TCxCode::None},
            {0xFFFFFF, TCxCode::None},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(CxCodeOf(c.Code), c.Status) << std::hex << c.Code;
}

// Three segments of a capture at the NTSC-locked rate: 3600 fields of 735
// frames are 60.06 s.
TEST(CxPlan, TextsGiveTheSegmentsToTheMillisecondAndTheFrame)
{
    TCaptureMeta meta;
    meta.System = TVideoSystem::NTSC;
    // The sample rate is 44100000/1001, about 44055.94 Hz. One field of 735 frames times 3600
    // fields is 2646000 frames, or 60.06 s. The end of 7938000 is three such segments.
    meta.Pcm.SampleRateHz = 44100000.0 / 1001.0;
    meta.Fields = FieldsFromFlags(Repeat('N', 3600) + Repeat('F', 3600) + Repeat('N', 3600),
                                  meta.System, {44100000, 1001});
    meta.HasVbi = true;
    const TCxPlan plan = PlanCx(meta, 7938000);
    EXPECT_EQ(CxPlanText(plan, meta.Pcm.SampleRateHz),
              "CX on 0:00:00.000\u20130:01:00.060, off 0:01:00.060\u20130:02:00.120, "
              "on 0:02:00.120\u20130:03:00.180");
    EXPECT_EQ(CxPlanLines(plan, meta.Pcm.SampleRateHz),
              (std::vector<std::string> {
                      "CX on 0:00:00.000\u20130:01:00.060, frames 0\u20132646000, from field 0",
                      "CX off 0:01:00.060\u20130:02:00.120, frames 2646000\u20135292000, from "
                      "field 3600",
                      "CX on 0:02:00.120\u20130:03:00.180, frames 5292000\u20137938000, from "
                      "field 7200"}));
    // By default ModeSegments maps on to CX15 and off to Copy. The second argument replaces the
    // mode used for on segments, as the CX20 check on the third segment shows.
    EXPECT_EQ(ModeSegments(plan),
              (std::vector<TModeSegment> {
                      {0, TCXMode::CX15}, {2646000, TCXMode::Copy}, {5292000, TCXMode::CX15}}));
    EXPECT_EQ(ModeSegments(plan, TCXMode::CX20)[2].Mode, TCXMode::CX20);
}

TEST(FrameTimeText, HoursMinutesSecondsMilliseconds)
{
    EXPECT_EQ(FrameTimeText(0, 44100.0), "0:00:00.000");
    // At 44100 Hz, 22 frames are about 0.499 ms and show as .000, while 23 frames are about 0.522
    // ms and show as .001. The time is rounded to the nearest millisecond, not truncated.
    EXPECT_EQ(FrameTimeText(22, 44100.0), "0:00:00.000");
    EXPECT_EQ(FrameTimeText(23, 44100.0), "0:00:00.001");
    // 3723.456 s is 1 h 2 min 3.456 s. The 36000 s case shows hours are not padded to two digits.
    EXPECT_EQ(FrameTimeText(uint64_t(3723.456 * 48000), 48000.0), "1:02:03.456");
    EXPECT_EQ(FrameTimeText(uint64_t(36000) * 48000, 48000.0), "10:00:00.000");
}

} // namespace
