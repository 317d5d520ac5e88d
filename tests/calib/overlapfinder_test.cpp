// SPDX-License-Identifier: GPL-3.0-or-later
// The passage a capture and a reference share, found wherever it lies in
// either: speech from espeak-ng against other music from sox.

#include "Material.h"
#include "calib/OverlapFinder.h"
#include "cx/cxmode.h"
#include "support/MemorySource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using calibtest::Chain;
using calibtest::Encode;
using calibtest::Programme;

constexpr uint32_t kRate = 44100;
constexpr double kSeconds = 36.0;
constexpr double kMaxDrift = 0.0005;
constexpr double kAnywhere = std::numeric_limits<double>::infinity();

// Frames [FromSeconds, ToSeconds) of Signal.
TStereoSignal Cut(const TStereoSignal &Signal, double FromSeconds, double ToSeconds)
{
    const auto from = long(FromSeconds * kRate), to = long(ToSeconds * kRate);
    return {{Signal.Left.begin() + from, Signal.Left.begin() + to},
            {Signal.Right.begin() + from, Signal.Right.begin() + to}};
}

TStereoSignal Join(const std::vector<TStereoSignal> &Parts)
{
    TStereoSignal all;
    for (const TStereoSignal &p : Parts) {
        all.Left.insert(all.Left.end(), p.Left.begin(), p.Left.end());
        all.Right.insert(all.Right.end(), p.Right.begin(), p.Right.end());
    }
    return all;
}

struct TCase
{
    const char *What;
    TStereoSignal Capture; // before encoding
    TStereoSignal Reference; // before the chain
    double OffsetSeconds; // where the reference holds capture time 0
    double FirstSeconds; // the passage, in the capture
    double LastSeconds;
};

// Each end of the passage is found to within a second and a half (a second
// is kept clear of an end inside the capture, where something else
// follows), the offset to a few hundredths.
TEST(OverlapFinder, FindsThePassageWhereverItLies)
{
    const TStereoSignal &speech = Programme("speech", kRate, kSeconds, 5);
    const TStereoSignal &other = Programme("fast", kRate, kSeconds, 5);
    ASSERT_GT(speech.Frames(), 0u);
    ASSERT_GT(other.Frames(), 0u);
    const TCase cases[] = {
            {"a capture that starts 14 s into the reference", Cut(speech, 14.0, kSeconds), speech,
             14.0, 0.0, kSeconds - 14.0},
            {"15 s of other music before the capture's programme",
             Join({Cut(other, 0.0, 15.0), speech}), speech, -15.0, 15.0, 15.0 + kSeconds},
            {"the programme inside a longer reference", speech,
             Join({Cut(other, 5.0, 17.0), speech, Cut(other, 20.0, 30.0)}), 12.0, 0.0, kSeconds},
            {"a track inside a side", Join({Cut(other, 0.0, 11.0), speech, Cut(other, 11.0, 20.0)}),
             speech, -11.0, 11.0, 11.0 + kSeconds},
            {"9 s in common",
             Join({Cut(other, 0.0, 10.0), Cut(speech, 10.0, 19.0), Cut(other, 10.0, 20.0)}), speech,
             0.0, 10.0, 19.0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        const TStereoSignal capture = Encode(c.Capture, kRate, int(TCXMode::CX20), -9.0);
        const TStereoSignal reference = Chain(c.Reference, kRate, 0.0, -2.0, 1.0003, 48000);
        ASSERT_GT(reference.Frames(), 0u);
        const TCalibSource ref = MemorySource(reference, 48000);
        const TCalibSource in = MemorySource(capture, kRate);
        TOverlapFinder finder(ref, in);
        TOverlap found;
        ASSERT_EQ(finder.Find(kAnywhere, kMaxDrift, found), TOverlapFinder::TResult::Found);
        EXPECT_NEAR(found.Line.OffsetSeconds, c.OffsetSeconds / 1.0003, 0.03);
        EXPECT_NEAR(found.Line.Scale, 1.0 / 1.0003, 3e-4);
        EXPECT_NEAR(found.InputFirstSeconds, c.FirstSeconds, 1.5);
        EXPECT_NEAR(found.InputLastSeconds, c.LastSeconds, 1.5);
        // Never beyond the programme the two share.
        EXPECT_GE(found.InputFirstSeconds, c.FirstSeconds - 0.1);
        EXPECT_LE(found.InputLastSeconds, c.LastSeconds + 0.1);
    }
}

// Another programme has no passage in common; nor has a capture whose
// programme lies further from the reference's than the search may reach.
TEST(OverlapFinder, FindsNothingWhereNothingIsShared)
{
    const TStereoSignal &speech = Programme("speech", kRate, kSeconds, 5);
    const TStereoSignal &other = Programme("fast", kRate, kSeconds, 5);
    ASSERT_GT(speech.Frames(), 0u);
    ASSERT_GT(other.Frames(), 0u);
    const TStereoSignal capture
            = Encode(Cut(speech, 14.0, kSeconds), kRate, int(TCXMode::CX15), -12.0);
    const TStereoSignal reference = Chain(speech, kRate, 0.0, 0.0, 1.0, kRate);
    const TCalibSource in = MemorySource(capture, kRate);
    {
        const TCalibSource ref = MemorySource(other, kRate);
        TOverlapFinder finder(ref, in);
        TOverlap found;
        EXPECT_EQ(finder.Find(kAnywhere, kMaxDrift, found), TOverlapFinder::TResult::NoMatch);
    }
    const TCalibSource ref = MemorySource(reference, kRate);
    for (double reach : {5.0, 13.0}) {
        TOverlapFinder finder(ref, in);
        TOverlap found;
        EXPECT_EQ(finder.Find(reach, kMaxDrift, found), TOverlapFinder::TResult::NoMatch) << reach;
    }
    TOverlapFinder finder(ref, in);
    TOverlap found;
    EXPECT_EQ(finder.Find(15.0, kMaxDrift, found), TOverlapFinder::TResult::Found);
}

} // namespace
