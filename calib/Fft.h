// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

// Complex FFT of one power-of-two size, in place, radix 2.
// Forward: X[k] = sum x[n] e^(-2 pi i k n / N); Inverse: the conjugate
// exponent, unscaled (a forward and inverse pair multiplies by N).
class TFft
{
public:
    // Size must be a power of two, at least 2.
    explicit TFft(size_t Size);

    size_t Size() const { return FSize; }
    void Forward(std::complex<double> *Data) const { Transform(Data, false); }
    void Inverse(std::complex<double> *Data) const { Transform(Data, true); }

    // The smallest power of two that is at least Frames (and at least 2).
    static size_t SizeFor(size_t Frames);

private:
    void Transform(std::complex<double> *Data, bool Inverse) const;

    size_t FSize;
    std::vector<std::complex<double>> Twiddles; // e^(-2 pi i k / N), k < N / 2
    std::vector<size_t> Reversed; // bit-reversed index of each index
};
