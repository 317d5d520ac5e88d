// SPDX-License-Identifier: GPL-3.0-or-later
#include "pcm/pcmcodec.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Every case encodes or decodes the same 4800 stereo frames.
constexpr uint32_t kFrames = 4800; // 100 ms at 48 kHz

// Holds one encoded stereo buffer together with the double channels it was made from.
struct Block
{
    TSampleFormat format;
    std::vector<uint8_t> bytes;
    std::vector<double> left, right;

    // The field order matters: format is declared before bytes, and bytes is sized from
    // format.FrameBytes().
    Block(TSampleEncoding encoding, double peak)
        : format {encoding, 2}
        , bytes(std::size_t(kFrames) * format.FrameBytes())
        , left(kFrames)
        , right(kFrames)
    {
        // Samples up to Peak of full scale; above 1.0 the integer rows clip.
        std::mt19937 gen(1);
        // Seed 1 makes each run produce the same samples.
        std::uniform_real_distribution<double> u(-peak, peak);
        for (uint32_t i = 0; i < kFrames; ++i) {
            left[i] = u(gen);
            right[i] = u(gen);
        }
        // Encoding once at construction gives Decode valid bytes to read.
        EncodeBlock(format, left.data(), right.data(), uint32_t(bytes.size()), bytes.data());
    }
};

void Decode(benchmark::State &state, TSampleEncoding encoding)
{
    // A peak of 0.9 keeps every integer encoding clear of clipping.
    Block b(encoding, 0.9);
    for (auto _ : state) {
        DecodeBlock(b.format, b.bytes.data(), uint32_t(b.bytes.size()), b.left.data(),
                    b.right.data());
        // This keeps the decoded channels from being treated as unused and optimised away.
        benchmark::ClobberMemory();
    }
    // Counting items as frames makes the reported rate frames per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void Encode(benchmark::State &state, TSampleEncoding encoding, double peak)
{
    Block b(encoding, peak);
    for (auto _ : state) {
        EncodeBlock(b.format, b.left.data(), b.right.data(), uint32_t(b.bytes.size()),
                    b.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

} // namespace

// The case names are the tokens as written.
// clang-format off
BENCHMARK_CAPTURE(Decode, int16, TSampleEncoding::S16);
BENCHMARK_CAPTURE(Decode, int24, TSampleEncoding::S24);
BENCHMARK_CAPTURE(Decode, int32, TSampleEncoding::S32);
BENCHMARK_CAPTURE(Decode, float32, TSampleEncoding::F32);
BENCHMARK_CAPTURE(Encode, int16, TSampleEncoding::S16, 0.9);
// With a peak of 2.0, about half the uniform samples lie beyond full scale and take the clipping
// path.
BENCHMARK_CAPTURE(Encode, int16_clipping, TSampleEncoding::S16, 2.0);
BENCHMARK_CAPTURE(Encode, int24, TSampleEncoding::S24, 0.9);
BENCHMARK_CAPTURE(Encode, int32, TSampleEncoding::S32, 0.9);
BENCHMARK_CAPTURE(Encode, float32, TSampleEncoding::F32, 0.9);
// clang-format on

BENCHMARK_MAIN();
