// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/ResampledReader.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Caps both the source reads and each resampler call's output at this many frames, so memory stays
// the same whatever Frames is.
constexpr size_t kChunkFrames = 16384;

struct TSoxrDelete
{
    // Lets the unique_ptr below free the resampler on every return, the failing ones too.
    void operator()(soxr *Resampler) const { soxr_delete(Resampler); }
};

// Source frames read beyond each end: the filter's reach at this step, which
// grows with the step when the resampler lowers the rate.
size_t MarginFrames(double Step)
{
    // Step is source frames per output frame, so lowering the rate widens the margin: a Step of
    // 5.5 gives ceil(4096 × 5.5) = 22528 source frames each side.
    return size_t(std::ceil(double(TResampledReader::Margin()) * std::max(1.0, Step)));
}

} // namespace

TResampledReader::TResampledReader(const TCalibSource &Source, TQuality Quality)
    : Source(Source)
    , Quality(Quality)
{ }

bool TResampledReader::Read(double Start, double Step, size_t Frames, double *Left, double *Right,
                            double *Held) const
{
    return Run(Start, Step, Frames, 2, Left, Right, Held);
}

bool TResampledReader::ReadMono(double Start, double Step, size_t Frames, double *Mono,
                                double *Held) const
{
    return Run(Start, Step, Frames, 1, Mono, nullptr, Held);
}

bool TResampledReader::Run(double Start, double Step, size_t Frames, unsigned Channels,
                           double *First, double *Second, double *Held) const
{
    if (Frames == 0)
        return true;
    if (!(Step > 0.0) || !std::isfinite(Start))
        return false;
    const auto margin = double(MarginFrames(Step));
    // May be negative; frames before 0 are fed as silence.
    const auto from = int64_t(std::floor(Start - margin));
    const auto to = int64_t(std::ceil(Start + double(Frames) * Step + margin));
    // Output frame k holds source frame From + k * Step.
    const auto skip = size_t(std::llround((Start - double(from)) / Step));
    // Example: Start 100, Step 2, margin 8192 give from -8092 and skip round(8192 / 2) = 4096, so
    // Held is -8092 + 4096 × 2 = 100; the rounding keeps Held within Step / 2 of Start.
    if (Held)
        *Held = double(from) + double(skip) * Step;

    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_S, SOXR_FLOAT64_S);
    const soxr_quality_spec_t quality
            = soxr_quality_spec(Quality == TQuality::Quick ? SOXR_LQ : SOXR_HQ, SOXR_HI_PREC_CLOCK);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    // Input rate Step against output rate 1: the ratio alone matters, one output frame per Step
    // source frames.
    const std::unique_ptr<soxr, TSoxrDelete> resampler(
            soxr_create(Step, 1.0, Channels, &error, &io, &quality, &runtime));
    if (!resampler || error)
        return false;

    std::vector<double> inLeft(kChunkFrames), inRight(kChunkFrames);
    std::vector<double> outFirst(kChunkFrames), outSecond(kChunkFrames);
    size_t produced = 0; // output frames so far, skipped ones included
    const size_t wanted = skip + Frames;
    // Output frames before skip belong to the leading margin and those from wanted on overshoot;
    // only the ones between reach the caller's buffers.
    const auto take = [&](size_t Count) {
        for (size_t i = 0; i < Count; ++i, ++produced) {
            if (produced < skip || produced >= wanted)
                continue;
            First[produced - skip] = outFirst[i];
            if (Second)
                Second[produced - skip] = outSecond[i];
        }
    };
    double *outs[] = {outFirst.data(), outSecond.data()};

    // Stops once enough output exists, so the trailing margin may go partly unread.
    for (int64_t at = from; at < to && produced < wanted;) {
        const auto n = size_t(std::min<int64_t>(int64_t(kChunkFrames), to - at));
        std::fill_n(inLeft.begin(), n, 0.0);
        std::fill_n(inRight.begin(), n, 0.0);
        // Only the part inside the source is read; the rest stays silence.
        const int64_t lo = std::max<int64_t>(at, 0);
        const int64_t hi = std::min<int64_t>(at + int64_t(n), int64_t(Source.Frames));
        if (lo < hi) {
            const auto count = size_t(hi - lo);
            if (Source.Read(uint64_t(lo), count, inLeft.data() + (lo - at),
                            inRight.data() + (lo - at))
                != count)
                return false;
        }
        // The mean goes into the first buffer; a one-channel resampler reads only ins[0].
        if (Channels == 1)
            for (size_t i = 0; i < n; ++i)
                inLeft[i] = 0.5 * (inLeft[i] + inRight[i]);
        size_t used = 0;
        // libsoxr may take a chunk over several calls, each bounded by the kChunkFrames of output
        // room.
        while (used < n) {
            const double *ins[] = {inLeft.data() + used, inRight.data() + used};
            size_t idone = 0, odone = 0;
            if (soxr_process(resampler.get(), ins, n - used, &idone, outs, kChunkFrames, &odone))
                return false;
            // A call that neither takes input nor gives output would loop forever: fail instead.
            if (idone == 0 && odone == 0)
                return false;
            take(odone);
            used += idone;
        }
        at += int64_t(n);
    }
    // The end of input: what the filter still holds.
    while (produced < wanted) {
        size_t odone = 0;
        // Null input tells libsoxr the input has ended, so it hands out what its filter still
        // holds.
        if (soxr_process(resampler.get(), nullptr, 0, nullptr, outs, kChunkFrames, &odone))
            return false;
        if (odone == 0)
            break;
        take(odone);
    }
    // False when the drained filter still left fewer than skip + Frames output frames.
    return produced >= wanted;
}
