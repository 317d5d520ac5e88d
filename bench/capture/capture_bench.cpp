// SPDX-License-Identifier: GPL-3.0-or-later
// The metadata of a one-hour NTSC capture (216 000 fields, with every
// per-field value real files carry) read from NAME.tbc.db and NAME.tbc.json,
// its CX plan, and for comparison the segmented expander over the hour's
// 158.8 M frames (the decode's own limit). The files are made in a
// temporary folder at start and removed at the end.

#include "capture/CaptureMaker.h"
#include "capture/CaptureMeta.h"
#include "capture/CxPlan.h"
#include "decode/SegmentedProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kFields = 216000; // an hour at 59.94 fields a second, and a little
constexpr testkit::TRateFraction kRate {44100, 1};

// The capture: CX on, off for twenty minutes in the middle, a misread
// field every ten seconds.
class TOneHour
{
public:
    TOneHour()
    {
        char folder[] = "/tmp/ostrel-capture-bench.XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        Dir = folder;
        std::string flags(kFields, 'N');
        for (size_t i = kFields / 3; i < 2 * kFields / 3; ++i)
            flags[i] = 'F';
        for (size_t i = 300; i < kFields; i += 600)
            flags[i] = flags[i] == 'N' ? 'F' : 'N';
        testkit::TMadeCapture made;
        made.Meta.System = TVideoSystem::NTSC;
        made.Meta.Pcm.SampleRateHz = kRate.Hz();
        made.Meta.Fields = testkit::FieldsFromFlags(flags, TVideoSystem::NTSC, kRate, 1);
        made.Meta.HasVbi = true;
        made.Rich = true;
        Meta = made.Meta;
        std::string error;
        if (!testkit::WriteCaptureDb(Db(), made, &error)
            || !testkit::WriteCaptureJson(Json(), made)) {
            std::fprintf(stderr, "cannot write the capture's metadata: %s\n", error.c_str());
            std::abort();
        }
    }
    ~TOneHour() { std::filesystem::remove_all(Dir); }

    std::string Db() const { return Dir + "/hour.tbc.db"; }
    std::string Json() const { return Dir + "/hour.tbc.json"; }

    std::string Dir;
    TCaptureMeta Meta;
};

const TOneHour &Hour()
{
    static const TOneHour hour;
    return hour;
}

void Read(benchmark::State &State, bool Json)
{
    const std::string path = Json ? Hour().Json() : Hour().Db();
    for (auto _ : State) {
        const TCaptureMetaResult read = ReadCaptureMeta(path);
        if (!read.Ok() || read.Meta.Fields.size() != kFields)
            State.SkipWithError(read.Message.c_str());
        benchmark::DoNotOptimize(read.Meta.Fields.data());
    }
    State.counters["MB"] = double(std::filesystem::file_size(path)) / 1e6;
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(kFields));
}

void Plan(benchmark::State &State)
{
    const TCaptureMeta &meta = Hour().Meta;
    const uint64_t frames = FieldStartFrames(meta).back();
    for (auto _ : State) {
        const TCxPlan plan = PlanCx(meta, frames);
        benchmark::DoNotOptimize(plan.Segments.data());
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(kFields));
}

// The hour's frames through the segmented expander in the job's 100 ms
// blocks of a noise signal (the codec and the files not counted).
void Expand(benchmark::State &State)
{
    const TCaptureMeta &meta = Hour().Meta;
    const uint64_t frames = FieldStartFrames(meta).back();
    const TCxPlan plan = PlanCx(meta, frames);
    const uint32_t block = 4410;
    std::vector<double> inL(block * 10), inR(block * 10), outL(block), outR(block);
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    for (size_t i = 0; i < inL.size(); ++i) {
        const double env = 0.05 + 0.5 * std::abs(std::sin(std::numbers::pi * double(i) / 44100));
        inL[i] = env * u(gen);
        inR[i] = env * u(gen);
    }
    TCXCalc calc;
    calc.SetRateRows(TRateRows::Derived);
    TSegmentedProcessor processor(calc, ModeSegments(plan));
    for (auto _ : State) {
        processor.Setup(44100, 2, TCXMode::CX15);
        for (uint64_t done = 0, b = 0; done < frames; done += block, b = (b + 1) % 10)
            benchmark::DoNotOptimize(processor.Process(inL.data() + b * block,
                                                       inR.data() + b * block, outL.data(),
                                                       outR.data(), block));
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(frames));
}

} // namespace

BENCHMARK_CAPTURE(Read, db, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Read, json, true)->Unit(benchmark::kMillisecond);
BENCHMARK(Plan)->Unit(benchmark::kMillisecond);
BENCHMARK(Expand)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
