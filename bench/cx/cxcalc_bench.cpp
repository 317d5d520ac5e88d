// SPDX-License-Identifier: GPL-3.0-or-later
#include "cx/cxcalc.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// 100 ms stereo blocks of noise under a slow level envelope, as a capture
// would present them to the decode job. Silence: digital silence after one
// block of the noise, where the filter states decay into subnormal numbers
// and stay there (from a cleared state silence would keep exact zeros).
void Process(benchmark::State &state, int mode, uint32_t rate, bool Silence = false)
{
    const uint32_t block = rate / 10;
    const int blocks = 50;
    std::vector<double> inL(block * blocks), inR(block * blocks), outL(block), outR(block);
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (size_t i = 0; i < inL.size(); ++i) {
        const double env = 0.01 + 0.6 * (1.0 + std::sin(2.0 * std::numbers::pi * 0.5 * i / rate));
        inL[i] = env * u(gen);
        inR[i] = env * u(gen);
    }

    TCXCalc calc;
    calc.Setup(rate, 2, TCXMode(mode));
    if (Silence) {
        calc.Process(inL.data(), inR.data(), outL.data(), outR.data(), block);
        std::fill(inL.begin(), inL.end(), 0.0);
        std::fill(inR.begin(), inR.end(), 0.0);
        // Two seconds, long enough for every state to reach its subnormal floor.
        for (int i = 0; i < 20; ++i)
            calc.Process(inL.data(), inR.data(), outL.data(), outR.data(), block);
    }
    int b = 0;
    for (auto _ : state) {
        const size_t offset = size_t(b) * block;
        benchmark::DoNotOptimize(calc.Process(inL.data() + offset, inR.data() + offset, outL.data(),
                                              outR.data(), block));
        benchmark::ClobberMemory();
        b = (b + 1) % blocks;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * block);
}

} // namespace

// The case names are the tokens as written.
// clang-format off
BENCHMARK_CAPTURE(Process, cx20/44100, 1, 44100);
BENCHMARK_CAPTURE(Process, cx20/48000, 1, 48000);
BENCHMARK_CAPTURE(Process, cx20/96000, 1, 96000);
BENCHMARK_CAPTURE(Process, cx15/44100, 2, 44100);
BENCHMARK_CAPTURE(Process, cx15/48000, 2, 48000);
BENCHMARK_CAPTURE(Process, cx15/96000, 2, 96000);
BENCHMARK_CAPTURE(Process, cx20/48000/silence, 1, 48000, true);
BENCHMARK_CAPTURE(Process, cx15/48000/silence, 2, 48000, true);
// clang-format on

BENCHMARK_MAIN();
