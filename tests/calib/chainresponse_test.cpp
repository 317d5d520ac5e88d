// SPDX-License-Identifier: GPL-3.0-or-later
// The chain's frequency response, found under the expander's changing gain
// and taken off again.

#include "Material.h"
#include "calib/ChainResponse.h"
#include "calib/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

using calibtest::Programme;

constexpr uint32_t kRate = 44100;

// A shelf 3 dB down above about 3 kHz and a rise of 2 dB under about 150 Hz.
double ShelvesDb(double Hz)
{
    return -3.0 / (1.0 + (3000.0 / Hz) * (3000.0 / Hz)) + 2.0 / (1.0 + (Hz / 150.0) * (Hz / 150.0));
}

// Signal through a zero-phase filter of the response Db(f).
template<typename TResponse> TStereoSignal Filtered(const TStereoSignal &Signal, TResponse &&Db)
{
    const size_t n = TFft::SizeFor(Signal.Frames());
    const TFft fft(n);
    std::vector<std::complex<double>> z(n);
    for (size_t i = 0; i < Signal.Frames(); ++i)
        z[i] = {Signal.Left[i], Signal.Right[i]};
    fft.Forward(z.data());
    for (size_t k = 0; k < n; ++k) {
        const double hz = double(std::min(k, n - k)) * kRate / double(n);
        z[k] *= std::pow(10.0, Db(std::max(hz, 1.0)) / 20.0) / double(n);
    }
    fft.Inverse(z.data());
    TStereoSignal out;
    for (size_t i = 0; i < Signal.Frames(); ++i) {
        out.Left.push_back(z[i].real());
        out.Right.push_back(z[i].imag());
    }
    return out;
}

TChainResponse Fitted(const TStereoSignal &Reference, const TStereoSignal &Input)
{
    TChainResponse response(kRate);
    for (size_t at = 0; at + 5 * kRate <= Input.Frames(); at += 5 * kRate)
        response.Add(Reference.Left.data() + at, Reference.Right.data() + at,
                     Input.Left.data() + at, Input.Right.data() + at, 5 * kRate);
    EXPECT_TRUE(response.Fit());
    return response;
}

// The reference through the shelves, the input through a gain that jumps
// by up to 20 dB every half second (the expander's, at every frequency
// alike): the shelves come out to a fraction of a decibel, and flattening
// the reference leaves no response.
TEST(ChainResponse, FindsShelvesUnderAChangingGain)
{
    const TStereoSignal &clean = Programme("noise", kRate, 36.0, 5);
    ASSERT_GT(clean.Frames(), 0u);
    TStereoSignal input = clean;
    for (size_t i = 0; i < input.Frames(); ++i) {
        const double gainDb = 10.0 * std::sin(double(i / (kRate / 2)) * 2.1);
        input.Left[i] *= std::pow(10.0, gainDb / 20.0);
        input.Right[i] *= std::pow(10.0, gainDb / 20.0);
    }
    TStereoSignal reference = Filtered(clean, ShelvesDb);
    const TChainResponse response = Fitted(reference, input);
    for (double hz : {100.0, 200.0, 400.0, 800.0, 1600.0, 2500.0, 4000.0, 6300.0, 10000.0}) {
        SCOPED_TRACE(hz);
        EXPECT_NEAR(response.ResponseDb(hz) - response.ResponseDb(1000.0),
                    ShelvesDb(hz) - ShelvesDb(1000.0), 0.3);
    }
    response.Flatten(reference.Left, reference.Right);
    const TChainResponse left = Fitted(reference, input);
    for (double hz : {100.0, 400.0, 1600.0, 4000.0, 10000.0})
        EXPECT_NEAR(left.ResponseDb(hz) - left.ResponseDb(1000.0), 0.0, 0.3) << hz;
}

} // namespace
