// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/Fft.h"

#include <cmath>
#include <numbers>
#include <utility>

TFft::TFft(size_t Size)
    : FSize(Size)
    , Twiddles(Size / 2)
    , Reversed(Size)
{
    // Only N/2 twiddles are needed. The stage with half h reads index k·stride, with stride =
    // N/(2h), and that stays below N/2.
    for (size_t k = 0; k < Size / 2; ++k) {
        const double angle = -2.0 * std::numbers::pi * double(k) / double(Size);
        Twiddles[k] = {std::cos(angle), std::sin(angle)};
    }
    size_t bits = 0;
    // bits is log2 of Size, for example 3 for Size 8.
    while ((size_t(1) << bits) < Size)
        ++bits;
    for (size_t i = 0; i < Size; ++i) {
        size_t r = 0;
        for (size_t b = 0; b < bits; ++b)
            r |= ((i >> b) & 1u) << (bits - 1 - b);
        Reversed[i] = r;
    }
}

size_t TFft::SizeFor(size_t Frames)
{
    // The search starts at 2, so SizeFor(0) and SizeFor(1) both give 2.
    size_t size = 2;
    while (size < Frames)
        size *= 2;
    return size;
}

void TFft::Transform(std::complex<double> *Data, bool Inverse) const
{
    // Swapping only when i < Reversed[i] swaps each pair once. Swapping again would undo it.
    for (size_t i = 0; i < FSize; ++i)
        if (i < Reversed[i])
            std::swap(Data[i], Data[Reversed[i]]);
    for (size_t half = 1; half < FSize; half *= 2) {
        const size_t stride = FSize / (2 * half);
        for (size_t start = 0; start < FSize; start += 2 * half) {
            for (size_t k = 0; k < half; ++k) {
                // The inverse conjugates the twiddles and applies no 1/N scaling.
                const std::complex<double> w
                        = Inverse ? std::conj(Twiddles[k * stride]) : Twiddles[k * stride];
                // Spelt out: the library's complex product guards against
                // infinities at several times the cost.
                const std::complex<double> d = Data[start + k + half];
                const std::complex<double> odd {w.real() * d.real() - w.imag() * d.imag(),
                                                w.real() * d.imag() + w.imag() * d.real()};
                // The upper element must be written before the lower is updated, since both read
                // the old Data[start + k].
                Data[start + k + half] = Data[start + k] - odd;
                Data[start + k] += odd;
            }
        }
    }
}
