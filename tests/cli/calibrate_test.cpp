// cxdecode --calibrate, --plot and --trace run as a user runs them, on pairs
// made with cxencode.

#include "calib/MusicSignal.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace testkit;

constexpr uint32_t kRate = 44100;
constexpr double kSeconds = 40.0;

// Float stereo WAV of Signal from frame Start (negative: silence first),
// scaled by GainDb, with white noise at NoiseDbfs.
Bytes FloatWav(const TStereoSignal &Signal, int64_t Start, double GainDb, double NoiseDbfs)
{
    const double gain = std::pow(10.0, GainDb / 20.0);
    const double noise = std::pow(10.0, NoiseDbfs / 20.0) * std::sqrt(3.0);
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Bytes data;
    for (int64_t i = Start; i < int64_t(Signal.Frames()); ++i) {
        for (const std::vector<double> *ch : {&Signal.Left, &Signal.Right}) {
            const double v = (i < 0 ? 0.0 : (*ch)[size_t(i)] * gain) + noise * unit(gen);
            PutLe(data, std::bit_cast<uint32_t>(float(v)), 4);
        }
    }
    return BuildWav({.FormatTag = 3, .SampleRate = kRate, .BitsPerSample = 32, .Data = data});
}

const TStereoSignal &Programme(uint32_t Seed)
{
    static const TStereoSignal first = MakeMusicSignal(kRate, kSeconds, 3);
    static const TStereoSignal second = MakeMusicSignal(kRate, kSeconds, 4);
    return Seed == 3 ? first : second;
}

// The level line and the residual, or an empty match.
std::smatch Calibrated(const std::string &Out)
{
    static const std::regex line("calibrated: --mode (cx20|cx15) --level (-?[0-9]+\\.[0-9])\n"
                                 "residual ([0-9.]+) dB\n$");
    std::smatch m;
    std::regex_search(Out, m, line);
    return m;
}

// The pair: the clean programme encoded with cxencode, and a reference of
// the same (or another) programme shifted in time, scaled and with noise.
TEST(Calibrate, FindsModeAndLevelOfPairsMadeWithCxencode)
{
    struct Case
    {
        const char *Mode;
        double LevelDb;
        double OffsetSeconds; // reference later (+) or earlier (-) than the input
        double GainDb;
        uint32_t ReferenceSeed; // 3: the same programme
    };
    const Case cases[] = {
            {"cx20", -13.6, 2.5, -6.0, 3},
            {"cx15", -4.3, -3.1, 4.0, 3},
            {"cx20", -8.0, 0.7, 0.0, 4}, // another programme: refused
    };
    for (const Case &c : cases) {
        char level[16];
        std::snprintf(level, sizeof level, "%.1f", c.LevelDb);
        SCOPED_TRACE(std::string(c.Mode) + " " + level + " seed "
                     + std::to_string(c.ReferenceSeed));
        TTempDir dir;
        WriteFile(dir / "clean.wav", FloatWav(Programme(3), 0, 0.0, -200.0));
        const int64_t offset = std::llround(c.OffsetSeconds * kRate);
        WriteFile(dir / "ref.wav", FloatWav(Programme(c.ReferenceSeed), -offset, c.GainDb, -80.0));
        ASSERT_EQ(RunProgram(CXENCODE_PATH, dir, {"--mode", c.Mode, "--level", level, "clean.wav"})
                          .Status,
                  0);

        const TProgramResult r
                = RunProgram(CXDECODE_PATH, dir, {"--calibrate", "ref.wav", "clean_enc.wav"});
        const std::smatch found = Calibrated(r.Out);
        if (c.ReferenceSeed != 3) {
            EXPECT_EQ(r.Status, 1);
            EXPECT_TRUE(found.empty()) << r.Out;
            EXPECT_EQ(r.Out.find("calibrated:"), std::string::npos) << r.Out;
            EXPECT_NE(r.Err.find("do not hold the same programme"), std::string::npos) << r.Err;
            continue;
        }
        EXPECT_EQ(r.Status, 0) << r.Err;
        ASSERT_FALSE(found.empty()) << r.Out;
        EXPECT_EQ(found[1].str(), c.Mode);
        EXPECT_NEAR(std::stod(found[2].str()), c.LevelDb, 0.2 + 1e-9);
        EXPECT_LT(std::stod(found[3].str()), 1.0);
        // The table has both modes' columns.
        EXPECT_NE(r.Out.find("cx20 error dB   cx15 error dB"), std::string::npos) << r.Out;
    }
}

TEST(Calibrate, PlotIsAnSvgWithBothModesAndTheChosenLevelMarked)
{
    TTempDir dir;
    WriteFile(dir / "clean.wav", FloatWav(Programme(3), 0, 0.0, -200.0));
    ASSERT_EQ(RunProgram(CXENCODE_PATH, dir, {"--level", "-11.2", "clean.wav"}).Status, 0);
    const TProgramResult r = RunProgram(
            CXDECODE_PATH, dir, {"--calibrate", "clean.wav", "clean_enc.wav", "--plot", "p.svg"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const Bytes bytes = ReadFile(dir / "p.svg");
    const std::string svg(bytes.begin(), bytes.end());
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    EXPECT_NE(svg.find("<polyline class=\"cx20\""), std::string::npos);
    EXPECT_NE(svg.find("<polyline class=\"cx15\""), std::string::npos);
    // The marker sits at the level the options line gives.
    const std::smatch found = Calibrated(r.Out);
    ASSERT_FALSE(found.empty()) << r.Out;
    EXPECT_NE(svg.find("<g id=\"chosen\">"), std::string::npos);
    EXPECT_NE(svg.find("--level " + found[2].str() + " (residual"), std::string::npos);
    // Every tag opened is closed: a crude but real well-formedness check.
    const auto count = [&](const std::string &What) {
        size_t n = 0;
        for (size_t at = svg.find(What); at != std::string::npos; at = svg.find(What, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("<g "), count("</g>"));
    EXPECT_EQ(count("<text"), count("</text>"));

    // A plot over an input is refused and the input kept.
    const Bytes input = ReadFile(dir / "clean.wav");
    const TProgramResult over
            = RunProgram(CXDECODE_PATH, dir,
                         {"--calibrate", "clean.wav", "clean_enc.wav", "--plot", "clean.wav"});
    EXPECT_EQ(over.Status, 1);
    EXPECT_EQ(ReadFile(dir / "clean.wav"), input);
}

TEST(Trace, OneRowPerBlockWithTimeActionPeaksAndClipping)
{
    TTempDir dir;
    // 2.35 s at 44100 Hz: 23 whole blocks of 4410 frames and one short block.
    TStereoSignal signal = MakeMusicSignal(kRate, 2.35, 9);
    WriteFile(dir / "in.wav", FloatWav(signal, 0, 0.0, -200.0));
    const TProgramResult r = RunProgram(CXDECODE_PATH, dir, {"--trace", "t.csv", "in.wav"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const Bytes bytes = ReadFile(dir / "t.csv");
    std::istringstream csv(std::string(bytes.begin(), bytes.end()));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "time_s,action_db,peak_in_dbfs,peak_out_dbfs,clipped_samples");
    std::vector<std::vector<std::string>> rows;
    while (std::getline(csv, line)) {
        std::vector<std::string> cells;
        std::istringstream cellIn(line);
        for (std::string cell; std::getline(cellIn, cell, ',');)
            cells.push_back(cell);
        rows.push_back(cells);
    }
    ASSERT_EQ(rows.size(), 24u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rows[i].size(), 5u);
        EXPECT_NEAR(std::stod(rows[i][0]), i * 0.1, 1e-9);
        EXPECT_EQ(rows[i][4], "0"); // float output clips nothing
    }

    // The rows follow the blocks processed, whichever thread read them.
    for (const char *pipeline : {"on", "off"}) {
        SCOPED_TRACE(pipeline);
        const std::string csvName = std::string("t_") + pipeline + ".csv";
        const TProgramResult again
                = RunProgram(CXDECODE_PATH, dir,
                             {"--force", "--pipeline", pipeline, "--trace", csvName, "in.wav"});
        ASSERT_EQ(again.Status, 0) << again.Err;
        EXPECT_TRUE(ReadFile(dir / csvName) == bytes);
    }

    // Integer output of a loud input: clipped samples are counted per block.
    Bytes loud;
    for (int i = 0; i < 44100; ++i) {
        const int16_t v = (i / 40) % 2 ? 32000 : -32000;
        PutLe(loud, uint16_t(v), 2);
        PutLe(loud, uint16_t(v), 2);
    }
    WriteFile(dir / "loud.wav", BuildWav({.Data = loud}));
    ASSERT_EQ(
            RunProgram(CXDECODE_PATH, dir, {"--level", "0", "--trace", "l.csv", "loud.wav"}).Status,
            0);
    const Bytes traced = ReadFile(dir / "l.csv");
    const std::string text(traced.begin(), traced.end());
    uint64_t clipped = 0;
    std::istringstream rowsIn(text);
    std::getline(rowsIn, line);
    while (std::getline(rowsIn, line))
        clipped += std::stoull(line.substr(line.rfind(',') + 1));
    EXPECT_GT(clipped, 0u) << text;
    for (const char *pipeline : {"on", "off"}) {
        SCOPED_TRACE(pipeline);
        const std::string csvName = std::string("l_") + pipeline + ".csv";
        ASSERT_EQ(RunProgram(CXDECODE_PATH, dir,
                             {"--force", "--level", "0", "--pipeline", pipeline, "--trace", csvName,
                              "loud.wav"})
                          .Status,
                  0);
        EXPECT_TRUE(ReadFile(dir / csvName) == traced);
    }

    // One input only.
    const TProgramResult two
            = RunProgram(CXDECODE_PATH, dir, {"--trace", "x.csv", "in.wav", "loud.wav"});
    EXPECT_EQ(two.Status, 2);
}

} // namespace
