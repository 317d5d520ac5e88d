// SPDX-License-Identifier: GPL-3.0-or-later
// cxencode run as a user runs it, and cxdecode undoing what it wrote.

#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace testkit;

TProgramResult Cxencode(const TTempDir &Dir, const std::vector<std::string> &Args)
{
    return RunProgram(CXENCODE_PATH, Dir, Args);
}

TProgramResult Cxdecode(const TTempDir &Dir, const std::vector<std::string> &Args)
{
    return RunProgram(CXDECODE_PATH, Dir, Args);
}

// The interleaved samples of a canonical 44-byte-head file, full scale 1.0.
std::vector<double> Samples(const std::string &Path)
{
    const Bytes file = ReadFile(Path);
    std::vector<double> out;
    if (file.size() < 44)
        return out;
    const uint16_t tag = uint16_t(GetLe32(file, 20) & 0xffff);
    const uint16_t bits = uint16_t(GetLe32(file, 32) >> 16);
    const size_t bytes = bits / 8;
    for (size_t at = 44; at + bytes <= file.size(); at += bytes) {
        if (tag == 3) {
            out.push_back(std::bit_cast<float>(GetLe32(file, at)));
        } else {
            uint32_t raw = 0;
            for (size_t b = 0; b < bytes; ++b)
                raw |= uint32_t(file[at + b]) << (8 * (4 - bytes + b));
            out.push_back(double(int32_t(raw)) / 2147483648.0);
        }
    }
    return out;
}

double MaxDifference(const std::vector<double> &A, const std::vector<double> &B)
{
    double worst = A.size() == B.size() ? 0.0 : INFINITY;
    for (size_t i = 0; i < std::min(A.size(), B.size()); ++i)
        worst = std::max(worst, std::fabs(A[i] - B[i]));
    return worst;
}

// Encoding to float and decoding with the same settings gives the clean
// signal back to float rounding carried through the detector: within 2e-5 of
// full scale (-94 dBFS), in both modes, across the level range and rates.
TEST(Cxencode, CxdecodeWithTheSameSettingsGivesTheCleanSignalBack)
{
    TTempDir dir;
    ASSERT_EQ(Cxencode(dir, {"--demo-signal", "12", "--demo-clean", "clean.wav", "-o", "x.wav"})
                      .Status,
              0);
    const std::vector<double> clean = Samples(dir / "clean.wav");
    ASSERT_EQ(clean.size(), 2u * 12 * 44100);

    struct Case
    {
        const char *Mode;
        const char *Level;
    };
    for (const Case c : {Case {"cx20", "-10"}, Case {"cx20", "-0.4"}, Case {"cx15", "-17.3"},
                         Case {"cx15", "-20"}}) {
        SCOPED_TRACE(std::string(c.Mode) + " " + c.Level);
        std::filesystem::remove(dir / "clean_enc.wav");
        std::filesystem::remove(dir / "clean_enc_dec.wav");
        const TProgramResult enc
                = Cxencode(dir, {"--mode", c.Mode, "--level", c.Level, "clean.wav"});
        ASSERT_EQ(enc.Status, 0) << enc.Err;
        EXPECT_EQ(GetLe32(ReadFile(dir / "clean_enc.wav"), 20) & 0xffff, 3u); // float
        const std::vector<double> encoded = Samples(dir / "clean_enc.wav");
        // The encoded form is not the clean signal (the test would pass vacuously).
        EXPECT_GT(MaxDifference(encoded, clean), 0.01);
        const TProgramResult dec
                = Cxdecode(dir, {"--mode", c.Mode, "--level", c.Level, "clean_enc.wav"});
        ASSERT_EQ(dec.Status, 0) << dec.Err;
        EXPECT_LT(MaxDifference(Samples(dir / "clean_enc_dec.wav"), clean), 2e-5);
    }
}

// A 16-bit source survives encode to float and decode sample for sample: the
// decoded values round back to the very integers of the source. Decoding at a
// neighbouring level does not.
TEST(Cxencode, SixteenBitSourceComesBackSampleForSample)
{
    TTempDir dir;
    ASSERT_EQ(Cxencode(dir,
                       {"--demo-signal", "8", "--demo-clean", "c16.wav", "--sample-format", "s16",
                        "-o", "x.wav"})
                      .Status,
              0);
    ASSERT_EQ(Cxencode(dir, {"--mode", "cx15", "--level", "-6.2", "c16.wav"}).Status, 0);
    const std::vector<double> source = Samples(dir / "c16.wav");
    ASSERT_EQ(Cxdecode(dir, {"--mode", "cx15", "--level", "-6.2", "c16_enc.wav"}).Status, 0);
    ASSERT_EQ(Cxdecode(dir, {"--mode", "cx15", "--level", "-6.3", "-o", "off.wav", "c16_enc.wav"})
                      .Status,
              0);
    const auto roundsBack = [&](const std::vector<double> &Decoded) {
        size_t differing = Decoded.size() == source.size() ? 0 : SIZE_MAX;
        for (size_t i = 0; i < std::min(Decoded.size(), source.size()); ++i)
            differing += std::nearbyint(Decoded[i] * 32768.0) != source[i] * 32768.0;
        return differing;
    };
    EXPECT_EQ(roundsBack(Samples(dir / "c16_enc_dec.wav")), 0u);
    EXPECT_GT(roundsBack(Samples(dir / "off.wav")), 1000u);
}

TEST(Cxencode, NamesOutputsAndRefusesAsCxdecodeDoes)
{
    TTempDir dir;
    ASSERT_EQ(Cxencode(dir, {"--demo-signal", "1", "--demo-clean", "take.1.wav", "-o", "d.wav"})
                      .Status,
              0);
    const TProgramResult first = Cxencode(dir, {"take.1.wav"});
    EXPECT_EQ(first.Status, 0) << first.Err;
    EXPECT_TRUE(std::filesystem::exists(dir / "take.1_enc.wav"));
    const Bytes written = ReadFile(dir / "take.1_enc.wav");

    // An existing output is kept without --force, and replaced with it.
    const TProgramResult again = Cxencode(dir, {"--level", "-3", "take.1.wav"});
    EXPECT_EQ(again.Status, 1);
    EXPECT_NE(again.Err.find("cxencode: take.1_enc.wav: error: Output exists, not overwritten (use "
                             "--force)"),
              std::string::npos)
            << again.Err;
    EXPECT_EQ(ReadFile(dir / "take.1_enc.wav"), written);
    EXPECT_EQ(Cxencode(dir, {"--force", "--level", "-3", "take.1.wav"}).Status, 0);
    EXPECT_NE(ReadFile(dir / "take.1_enc.wav"), written);

    // The input as output is refused, also with --force; the input is untouched.
    const Bytes input = ReadFile(dir / "take.1.wav");
    const TProgramResult same = Cxencode(dir, {"--force", "-o", "./take.1.wav", "take.1.wav"});
    EXPECT_EQ(same.Status, 1);
    EXPECT_NE(same.Err.find("cxencode: ./take.1.wav: error: Cannot access"), std::string::npos)
            << same.Err;
    EXPECT_EQ(ReadFile(dir / "take.1.wav"), input);

    // Usage errors: level off the range, unknown format, no input.
    for (const std::vector<std::string> &args :
         {std::vector<std::string> {"--level", "0.5", "take.1.wav"},
          {"--sample-format", "u8", "take.1.wav"},
          {}}) {
        SCOPED_TRACE(args.empty() ? "(none)" : args.front());
        EXPECT_EQ(Cxencode(dir, args).Status, 2);
    }
    // A file that is not WAV: the reader's text.
    WriteFile(dir / "text.wav", AsBytes("hello, not a wav file"));
    const TProgramResult bad = Cxencode(dir, {"text.wav"});
    EXPECT_EQ(bad.Status, 1);
    EXPECT_NE(bad.Err.find("cxencode: text.wav: error: No RIFF File"), std::string::npos)
            << bad.Err;
    EXPECT_FALSE(std::filesystem::exists(dir / "text_enc.wav"));
}

// Integer outputs count what they clip and never claim a clean result.
TEST(Cxencode, IntegerOutputSaysHowManySamplesItClipped)
{
    TTempDir dir;
    // A loud square wave: encoding at 0 dB lifts it above full scale.
    Bytes data;
    for (int i = 0; i < 44100; ++i) {
        const int16_t v = (i / 50) % 2 ? 30000 : -30000;
        PutLe(data, uint16_t(v), 2);
        PutLe(data, uint16_t(v), 2);
    }
    WriteFile(dir / "loud.wav", BuildWav({.Data = data}));

    const TProgramResult clipped
            = Cxencode(dir, {"--level", "-20", "--sample-format", "same", "loud.wav"});
    EXPECT_EQ(clipped.Status, 0) << clipped.Err;
    EXPECT_NE(clipped.Err.find("samples clipped"), std::string::npos) << clipped.Err;
    EXPECT_NE(clipped.Out.find("samples clipped"), std::string::npos) << clipped.Out;
    const std::vector<double> written = Samples(dir / "loud_enc.wav");
    EXPECT_EQ(*std::max_element(written.begin(), written.end()), 32767.0 / 32768.0);

    const TProgramResult asFloat = Cxencode(dir, {"--level", "-20", "-o", "f.wav", "loud.wav"});
    EXPECT_EQ(asFloat.Status, 0) << asFloat.Err;
    EXPECT_EQ(asFloat.Out.find("clipped"), std::string::npos) << asFloat.Out;
    const std::vector<double> kept = Samples(dir / "f.wav");
    EXPECT_GT(*std::max_element(kept.begin(), kept.end()), 1.0);
}

} // namespace
