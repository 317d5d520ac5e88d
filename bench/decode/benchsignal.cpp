// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the decode benchmark's input: a 16-bit stereo WAV file of music-like
// test signal (three tones per channel under slow level swells between about
// -40 and -6 dBFS, plus a little noise), the same bytes on every run.
//
//   benchsignal FILE SECONDS [RATE]      (RATE defaults to 48000)

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

// Appends the low Width bytes of Value, least significant first, as both the RIFF header and the
// samples need. For example, a sample of -1 arrives as 0xFFFFFFFF, and Width 2 appends FF FF.
void PutLe(std::vector<uint8_t> &Out, uint32_t Value, int Width)
{
    for (int i = 0; i < Width; ++i)
        Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

} // namespace

int main(int argc, char **argv)
{
    // Usage and range errors exit with 2; file errors exit with 1.
    if (argc < 3) {
        std::fprintf(stderr, "usage: benchsignal FILE SECONDS [RATE]\n");
        return 2;
    }
    const uint32_t seconds = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const uint32_t rate
            = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 48000;
    const uint64_t frames = uint64_t(seconds) * rate;
    // Each frame is two 16-bit channels, so 4 bytes.
    const uint64_t dataBytes = frames * 4;
    // The RIFF size field is 32-bit and holds 36 + dataBytes. At 48000 Hz that limits a file to
    // about 22369 seconds.
    if (rate == 0 || dataBytes > UINT32_MAX - 36) {
        std::fprintf(stderr, "benchsignal: unsupported length or rate\n");
        return 2;
    }
    FILE *file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }

    std::vector<uint8_t> block;
    block.insert(block.end(), {'R', 'I', 'F', 'F'});
    // The 36 is the header after this field: "WAVE" (4), the fmt chunk id and size (8), its body
    // (16), and the data id and size (8).
    PutLe(block, static_cast<uint32_t>(36 + dataBytes), 4);
    block.insert(block.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The fmt body is 16 bytes: format 1 (integer PCM), 2 channels, the rate, a byte rate of rate
    // * 4, block align 4, and 16 bits.
    PutLe(block, 16, 4);
    PutLe(block, 1, 2);
    PutLe(block, 2, 2);
    PutLe(block, rate, 4);
    PutLe(block, rate * 4, 4);
    PutLe(block, 4, 2);
    PutLe(block, 16, 2);
    block.insert(block.end(), {'d', 'a', 't', 'a'});
    PutLe(block, static_cast<uint32_t>(dataBytes), 4);

    const double twoPi = 2 * std::numbers::pi;
    // A fixed seed for this linear congruential step makes every run write the same bytes.
    uint32_t noise = 12345;
    for (uint64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // Level in dB swells slowly; each channel has its own phase.
        const double levelL = -23.0 + 17.0 * std::sin(twoPi * 0.13 * t);
        const double levelR = -23.0 + 17.0 * std::sin(twoPi * 0.11 * t + 1.0);
        const double toneL = std::sin(twoPi * 220 * t) + 0.5 * std::sin(twoPi * 660 * t)
                + 0.25 * std::sin(twoPi * 3100 * t);
        const double toneR = std::sin(twoPi * 330 * t) + 0.5 * std::sin(twoPi * 990 * t)
                + 0.25 * std::sin(twoPi * 4700 * t);
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits are scaled to [0, 1) and centred, giving hiss within ±0.001. The left
        // channel adds it and the right subtracts it.
        const double hiss = (double(noise >> 8) / 16777216.0 - 0.5) * 0.002;
        // 1.75 is the sum of the tone amplitudes (1 + 0.5 + 0.25), so a swell peak of -6 dB stays
        // near 0.5 of full scale.
        const double l = std::pow(10.0, levelL / 20) * toneL / 1.75 + hiss;
        const double r = std::pow(10.0, levelR / 20) * toneR / 1.75 - hiss;
        // The value goes through int32 so negative samples keep their two's-complement low 16
        // bits.
        PutLe(block, static_cast<uint32_t>(static_cast<int32_t>(std::lround(l * 32767))), 2);
        PutLe(block, static_cast<uint32_t>(static_cast<int32_t>(std::lround(r * 32767))), 2);
        // Buffered bytes, starting with the 44-byte header, are written at each 1 MiB and at the
        // last frame.
        if (block.size() >= (1u << 20) || i + 1 == frames) {
            if (std::fwrite(block.data(), 1, block.size(), file) != block.size()) {
                std::perror(argv[1]);
                std::fclose(file);
                return 1;
            }
            block.clear();
        }
    }
    // With zero frames the loop never runs, so only the header is written here.
    if (frames == 0 && std::fwrite(block.data(), 1, block.size(), file) != block.size()) {
        std::perror(argv[1]);
        std::fclose(file);
        return 1;
    }
    // Errors from the final buffered write only show up in fclose's result.
    return std::fclose(file) == 0 ? 0 : 1;
}
