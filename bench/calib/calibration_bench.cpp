// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/Calibration.h"
#include "cx/cxencoder.h"
#include "musicsignal/MusicSignal.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr uint32_t kRate = 44100;
constexpr double kLoopSeconds = 300.0;
constexpr uint64_t kSideFrames = uint64_t(60 * 60) * kRate;

// A 60-minute side served from five minutes of material in memory, repeated:
// the work depends on the side's length only through where excerpts may
// lie, so this costs what a real side costs, without its disk reads.
TCalibSource Looped(const TStereoSignal &Signal, int64_t ShiftFrames)
{
    TCalibSource source;
    source.Frames = kSideFrames;
    source.SampleRate = kRate;
    source.Read = [&Signal, ShiftFrames](uint64_t Start, size_t Frames, double *Left,
                                         double *Right) -> size_t {
        const auto n = int64_t(Signal.Frames());
        for (size_t i = 0; i < Frames; ++i) {
            const int64_t at = ((int64_t(Start + i) - ShiftFrames) % n + n) % n;
            Left[i] = Signal.Left[size_t(at)];
            Right[i] = Signal.Right[size_t(at)];
        }
        return Frames;
    };
    return source;
}

void CalibrateSide(benchmark::State &state)
{
    static const TStereoSignal clean = MakeMusicSignal(kRate, kLoopSeconds, 3);
    static const TStereoSignal encoded = [] {
        TStereoSignal out = clean;
        TCXEncoder encoder;
        encoder.SetLevel(-8.3);
        encoder.Setup(kRate, TCXMode::CX20);
        encoder.Process(out.Left.data(), out.Right.data(), out.Left.data(), out.Right.data(),
                        out.Frames());
        return out;
    }();
    TCalibOptions options;
    options.Threads = int(state.range(0));
    TCalibResult result;
    for (auto _ : state) {
        result = Calibrate(Looped(clean, int64_t(4.2 * kRate)), Looped(encoded, 0), options);
        benchmark::DoNotOptimize(result);
    }
    state.counters["level_dB"] = result.LevelDb;
    state.counters["error_dB"] = result.ErrorDb;
    state.counters["points"] = double(result.Table.size());
}

} // namespace

BENCHMARK(CalibrateSide)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
