// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace {

using TComplex = std::complex<double>;

// The transform against the plain sum it stands for, at every size up to 512.
TEST(Fft, MatchesTheDefiningSum)
{
    // A fixed seed gives the same inputs on every run.
    std::mt19937 gen(7);
    std::normal_distribution<double> n(0.0, 1.0);
    for (size_t size = 2; size <= 512; size *= 2) {
        SCOPED_TRACE(size);
        std::vector<TComplex> x(size);
        for (TComplex &v : x)
            v = {n(gen), n(gen)};
        std::vector<TComplex> forward = x, inverse = x;
        const TFft fft(size);
        fft.Forward(forward.data());
        fft.Inverse(inverse.data());
        // Both directions are checked against the direct sum: forward with exp(-2πi kj/n), inverse
        // with the opposite sign and no 1/n scaling.
        for (size_t k = 0; k < size; ++k) {
            TComplex f = 0.0, i = 0.0;
            for (size_t j = 0; j < size; ++j) {
                const double angle = 2.0 * std::numbers::pi * double(k * j) / double(size);
                f += x[j] * std::polar(1.0, -angle);
                i += x[j] * std::polar(1.0, angle);
            }
            EXPECT_LT(std::abs(forward[k] - f), 1e-9) << k;
            EXPECT_LT(std::abs(inverse[k] - i), 1e-9) << k;
        }
    }
}

TEST(Fft, ForwardThenInverseScalesBySize)
{
    // At 65536 points, a forward then inverse pass returns the input times the size, so dividing
    // by size must recover it to within 1e-11.
    constexpr size_t size = 1 << 16;
    std::vector<TComplex> x(size), y(size);
    for (size_t i = 0; i < size; ++i)
        x[i] = y[i] = {std::sin(0.001 * double(i * i % 9973)), double(i % 17) - 8.0};
    const TFft fft(size);
    fft.Forward(y.data());
    fft.Inverse(y.data());
    double worst = 0.0;
    for (size_t i = 0; i < size; ++i)
        worst = std::max(worst, std::abs(y[i] / double(size) - x[i]));
    EXPECT_LT(worst, 1e-11);
    // SizeFor gives the smallest power of two holding the count, but never less than 2.
    EXPECT_EQ(TFft::SizeFor(1), 2u);
    EXPECT_EQ(TFft::SizeFor(1024), 1024u);
    EXPECT_EQ(TFft::SizeFor(1025), 2048u);
}

} // namespace
