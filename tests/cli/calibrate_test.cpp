// SPDX-License-Identifier: GPL-3.0-or-later
// cxdecode --calibrate, --plot and --trace run as a user runs them, on pairs
// made with cxencode.

#include "RunCxdecode.h"
#include "cx/cxencoder.h"
#include "musicsignal/MusicSignal.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testkit;

// Capture rate of every generated signal and WAV here. Only the second calibration case takes the
// reference away from it, by resampling.
constexpr uint32_t kRate = 44100;
// Length of each programme: 40 s at 44100 Hz is 1,764,000 frames per channel.
constexpr double kSeconds = 40.0;

// Float stereo WAV of Signal from frame Start (negative: silence first),
// scaled by GainDb, with white noise at NoiseDbfs.
Bytes FloatWav(const TStereoSignal &Signal, int64_t Start, double GainDb, double NoiseDbfs)
{
    // GainDb as an amplitude factor: -6 dB gives about 0.501, +4 dB about 1.585.
    const double gain = std::pow(10.0, GainDb / 20.0);
    // A uniform variable on [-a, a] has RMS a/sqrt(3). Multiplying by sqrt(3) makes the noise RMS
    // equal the NoiseDbfs level: -80 dBFS gives a peak of about 1.73e-4 and an RMS of 1e-4.
    const double noise = std::pow(10.0, NoiseDbfs / 20.0) * std::sqrt(3.0);
    // Fixed seed, so every call draws the same noise and files repeat byte for byte between runs.
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Bytes data;
    // A negative Start first writes -Start frames of lead-in before frame 0, so the file grows by
    // that much. A positive Start drops the first Start frames. For example, an offset of 2.5 s
    // gives Start = -110250.
    for (int64_t i = Start; i < int64_t(Signal.Frames()); ++i) {
        // Left then right for each frame gives the interleaved stereo order.
        for (const std::vector<double> *ch : {&Signal.Left, &Signal.Right}) {
            // Noise is added in the lead-in too, so even that part is not exact zeros unless
            // NoiseDbfs is tiny.
            const double v = (i < 0 ? 0.0 : (*ch)[size_t(i)] * gain) + noise * unit(gen);
            // Each sample is stored as the raw bits of a 32-bit float, little-endian, 4 bytes.
            PutLe(data, std::bit_cast<uint32_t>(float(v)), 4);
        }
    }
    // Format tag 3 marks IEEE float sample data in a WAV header.
    return BuildWav({.FormatTag = 3, .SampleRate = kRate, .BitsPerSample = 32, .Data = data});
}

// Each programme is built once, on first use, and shared by every test. Any seed other than 3
// returns the seed-4 programme.
const TStereoSignal &Programme(uint32_t Seed)
{
    static const TStereoSignal first = MakeMusicSignal(kRate, kSeconds, 3);
    static const TStereoSignal second = MakeMusicSignal(kRate, kSeconds, 4);
    return Seed == 3 ? first : second;
}

// Values parsed from the closing lines of a calibration that found a level.
struct TAnswer
{
    std::string Mode;
    double LevelDb = 0.0;
    double UncertaintyDb = 0.0;
    double ResidualDb = 0.0;
};

// The options line, its uncertainty and the residual, which end the output
// of a calibration that found a level.
std::optional<TAnswer> Answer(const std::string &Out)
{
    // The trailing $ makes the options line and the residual line the last output. The \xC2\xB1
    // bytes are the UTF-8 plus-minus sign. Level and uncertainty must carry exactly one decimal.
    static const std::regex line("calibrated: --mode (cx20|cx15) --level (-?[0-9]+\\.[0-9]) "
                                 "\xC2\xB1 ([0-9]+\\.[0-9]) dB\n"
                                 "residual ([0-9.]+) dB\n$");
    std::smatch m;
    // regex_search, not regex_match, so any number of earlier report lines may come before the
    // match.
    if (!std::regex_search(Out, m, line))
        return std::nullopt;
    // Groups 1 to 4 are, in order, mode, level, uncertainty and residual.
    return TAnswer {m[1].str(), std::stod(m[2].str()), std::stod(m[3].str()),
                    std::stod(m[4].str())};
}

// The table's error for a mode at a level, or NaN when it was not tried.
double TableError(const std::string &Out, const std::string &Mode, double LevelDb)
{
    // The row label is a right-aligned 10-wide field with one decimal, so -13.6 becomes "
    // -13.6". Rows are matched on that exact prefix.
    char level[16];
    std::snprintf(level, sizeof level, "%10.1f", LevelDb);
    for (const std::string &row : Lines(Out)) {
        // rfind with position 0 only checks whether the row starts with the label.
        if (row.rfind(level, 0) != 0)
            continue;
        // After the 10-character label, the cx20 error and then the cx15 error follow, separated
        // by whitespace.
        std::istringstream cells(row.substr(10));
        std::string cx20, cx15;
        cells >> cx20 >> cx15;
        const std::string &cell = Mode == "cx15" ? cx15 : cx20;
        // A "-" cell means the mode was not tried at that level. The NaN returned compares unequal
        // to any residual, so a caller's equality check then fails.
        return cell == "-" ? NAN : std::stod(cell);
    }
    // A level with no row in the table also gives NaN.
    return NAN;
}

// A 32-bit float WAV file of Signal at Rate.
Bytes FloatWavOf(const TStereoSignal &Signal, uint32_t Rate)
{
    // Unlike FloatWav, no gain, offset or noise is applied, so an all-zero signal stays exactly
    // zero in the file.
    Bytes data;
    for (size_t i = 0; i < Signal.Frames(); ++i)
        for (double v : {Signal.Left[i], Signal.Right[i]})
            PutLe(data, std::bit_cast<uint32_t>(float(v)), 4);
    return BuildWav({.FormatTag = 3, .SampleRate = Rate, .BitsPerSample = 32, .Data = data});
}

// The plot of an answer: both modes, the best level marked with the options
// line's level and uncertainty, one tick per excerpt with a level of its
// own, every tag closed.
void CheckPlot(const std::string &Svg, const TAnswer &Found, const std::string &Out)
{
    // The document must open with an XML declaration, be an SVG and end with the closing tag and a
    // newline.
    EXPECT_EQ(Svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(Svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    EXPECT_EQ(Svg.substr(Svg.size() - 7), "</svg>\n");
    EXPECT_NE(Svg.find("<polyline class=\"cx20\""), std::string::npos);
    EXPECT_NE(Svg.find("<polyline class=\"cx15\""), std::string::npos);
    EXPECT_NE(Svg.find("<rect id=\"uncertainty\""), std::string::npos);
    // The label is formatted the way the report prints level and uncertainty. A plot drawn from
    // other numbers than the report's answer fails the find.
    char label[64];
    std::snprintf(label, sizeof label, "--level %.1f \xC2\xB1 %.1f dB (residual", Found.LevelDb,
                  Found.UncertaintyDb);
    EXPECT_NE(Svg.find("<g id=\"chosen\">"), std::string::npos);
    EXPECT_NE(Svg.find(label), std::string::npos) << Svg;
    // ASSERT here, so a missing excerpt group stops before substr is given npos.
    const size_t excerpts = Svg.find("<g id=\"excerpts\"");
    ASSERT_NE(excerpts, std::string::npos);
    // Takes the text from the excerpts group's opening to the first "</g>" after it. A group
    // nested inside would cut this span short.
    const std::string ticks = Svg.substr(excerpts, Svg.find("</g>", excerpts) - excerpts);
    std::smatch count;
    // The report's excerpt count bounds the tick count from above, since only excerpts with a
    // level of their own get a tick.
    ASSERT_TRUE(std::regex_search(Out, count, std::regex("excerpts: ([0-9]+)"))) << Out;
    size_t lines = 0;
    // Each search restarts one character past the last hit, so every "<line" is counted once.
    for (size_t at = ticks.find("<line"); at != std::string::npos; at = ticks.find("<line", at + 1))
        ++lines;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, std::stoul(count[1].str()));
    // A crude but real well-formedness check.
    const auto tags = [&](const std::string &What) {
        size_t n = 0;
        for (size_t at = Svg.find(What); at != std::string::npos; at = Svg.find(What, at + 1))
            ++n;
        return n;
    };
    // "<g " with its space counts only group openings that carry attributes. A bare "<g>" would go
    // uncounted.
    EXPECT_EQ(tags("<g "), tags("</g>"));
    EXPECT_EQ(tags("<text"), tags("</text>"));
}

// Pairs made with cxencode: the clean programme encoded, against a reference
// of it shifted in time, scaled, with noise, at the capture's rate or at
// 48 kHz (resampled by sox). The report names each mode's best, the
// excerpts' own levels and the alignment, and ends with the options line and
// the residual; the level given is a row of the table with that error. The
// plot shows the same.
TEST(Calibrate, FindsModeAndLevelOfPairsMadeWithCxencode)
{
    // One calibration scenario: how the capture is encoded, and how its reference is shifted,
    // scaled and sampled.
    struct Case
    {
        const char *Mode;
        double LevelDb;
        double OffsetSeconds; // reference later (+) or earlier (-) than the input
        double GainDb;
        uint32_t ReferenceRate;
    };
    // One case per mode. The first has the reference later and at the capture rate; the second has
    // it earlier and resampled to 48 kHz.
    const Case cases[] = {
            {"cx20", -13.6, 2.5, -6.0, kRate},
            {"cx15", -4.3, -3.1, 4.0, 48000},
    };
    for (const Case &c : cases) {
        char level[16];
        // One-decimal text of the level, passed to cxencode exactly as it appears in the trace
        // label.
        std::snprintf(level, sizeof level, "%.1f", c.LevelDb);
        SCOPED_TRACE(std::string(c.Mode) + " " + level + ", reference at "
                     + std::to_string(c.ReferenceRate));
        TTempDir dir;
        // Noise at -200 dBFS has an RMS near 1e-10, so clean.wav is, in effect, the programme
        // itself.
        WriteFile(dir / "clean.wav", FloatWav(Programme(3), 0, 0.0, -200.0));
        // Offset in frames: 2.5 s gives 110250, and -3.1 s gives -136710.
        const int64_t offset = std::llround(c.OffsetSeconds * kRate);
        // Start is -offset. A positive offset prepends lead-in, so the programme comes later in
        // the reference; a negative one drops frames, so it comes earlier.
        WriteFile(dir / "ref44.wav", FloatWav(Programme(3), -offset, c.GainDb, -80.0));
        // Either branch leaves the reference as ref.wav: resampled by sox, or simply renamed.
        if (c.ReferenceRate != kRate)
            ASSERT_EQ(RunProgram(SOX_PATH, dir,
                                 {"ref44.wav", "-r", std::to_string(c.ReferenceRate), "ref.wav"})
                              .Status,
                      0);
        else
            std::filesystem::rename(dir / "ref44.wav", dir / "ref.wav");
        // The next steps read clean_enc.wav from the same directory as the encoded capture.
        ASSERT_EQ(RunProgram(CXENCODE_PATH, dir, {"--mode", c.Mode, "--level", level, "clean.wav"})
                          .Status,
                  0);

        // Reference first, then the encoded capture, with a plot requested.
        const TProgramResult r = RunProgram(
                CXDECODE_PATH, dir, {"--calibrate", "ref.wav", "clean_enc.wav", "--plot", "p.svg"});
        EXPECT_EQ(r.Status, 0) << r.Err;
        const std::optional<TAnswer> found = Answer(r.Out);
        ASSERT_TRUE(found) << r.Out;
        EXPECT_TRUE(HasLine(r.Out, "plot: p.svg")) << r.Out;
        const Bytes svg = ReadFile(dir / "p.svg");
        CheckPlot(std::string(svg.begin(), svg.end()), *found, r.Out);
        EXPECT_EQ(found->Mode, c.Mode);
        // The tolerance is 0.2 plus a tiny epsilon, so a level exactly one 0.2 dB step away still
        // passes despite rounding in the subtraction.
        EXPECT_NEAR(found->LevelDb, c.LevelDb, 0.2 + 1e-9);
        EXPECT_GE(found->UncertaintyDb, 0.2);
        EXPECT_LE(found->UncertaintyDb, 0.3);
        // Exact equality: the residual must be the very number printed in the table row of the
        // chosen level and mode. A NaN from TableError fails here.
        EXPECT_EQ(TableError(r.Out, found->Mode, found->LevelDb), found->ResidualDb) << r.Out;
        EXPECT_NE(r.Out.find("  level dB   cx20 error dB   cx15 error dB\n"), std::string::npos);
        for (const char *mode : {"cx20", "cx15"})
            EXPECT_TRUE(std::regex_search(
                    r.Out,
                    std::regex(std::string("\nbest ") + mode
                               + ": --level -?[0-9]+\\.[0-9], error [0-9.]+ dB\n")))
                    << r.Out;
        EXPECT_TRUE(std::regex_search(
                r.Out,
                std::regex("\nexcerpts: [0-9]+, their own " + std::string(c.Mode) + " levels ")))
                << r.Out;
        // The offset's magnitude with three decimals, so -3.1 becomes "3.100 s earlier".
        char aligned[64];
        std::snprintf(aligned, sizeof aligned, "aligned: the programme comes %.3f s %s",
                      std::fabs(c.OffsetSeconds), c.OffsetSeconds > 0 ? "later" : "earlier");
        EXPECT_NE(r.Out.find(aligned), std::string::npos) << r.Out;
        EXPECT_EQ(r.Err, "");
    }
}

// No answer is given where there is none, with the reason on standard error
// and exit status 1.
TEST(Calibrate, RefusesPairsWithoutAnAnswer)
{
    TTempDir dir;
    WriteFile(dir / "clean.wav", FloatWav(Programme(3), 0, 0.0, -200.0));
    // A programme from another seed, so no alignment with clean.wav exists.
    WriteFile(dir / "other.wav", FloatWav(Programme(4), 0, 0.0, -80.0));
    // 20 s of exact zeros. FloatWavOf adds no noise, so the file holds no sound at all.
    TStereoSignal silence;
    silence.Left.assign(size_t(20 * kRate), 0.0);
    silence.Right.assign(size_t(20 * kRate), 0.0);
    WriteFile(dir / "silence.wav", FloatWavOf(silence, kRate));
    // No --mode is given here, unlike the other cxencode runs.
    ASSERT_EQ(RunProgram(CXENCODE_PATH, dir, {"--level", "-8.0", "clean.wav"}).Status, 0);
    // Encoded 4 dB under the lowest level cxdecode takes (and so beyond CX
    // 15's range too, which matches CX 20 some 6 dB lower).
    TStereoSignal below = Programme(3);
    // The encoder runs in-process with the same arrays passed as input and output, and the result
    // is then written as below.wav.
    TCXEncoder encoder;
    encoder.SetLevel(-24.0);
    ASSERT_TRUE(encoder.Setup(kRate, TCXMode::CX20));
    encoder.Process(below.Left.data(), below.Right.data(), below.Left.data(), below.Right.data(),
                    below.Frames());
    WriteFile(dir / "below.wav", FloatWavOf(below, kRate));

    struct Case
    {
        const char *What;
        const char *Reference;
        const char *Input;
        const char *Says;
    };
    // Each case gives the reference, the input and the text standard error must contain.
    const Case cases[] = {
            {"another programme", "other.wav", "clean_enc.wav",
             "other.wav and clean_enc.wav do not hold the same programme"},
            {"a file against itself", "clean_enc.wav", "clean_enc.wav",
             "clean_enc.wav matches clean_enc.wav without decoding"},
            {"silence against silence", "silence.wav", "silence.wav",
             "silence.wav holds no sound; no level found"},
            {"a silent reference", "silence.wav", "clean_enc.wav",
             "silence.wav holds no sound; no level found"},
            {"a level beyond the range", "clean.wav", "below.wav",
             "the best match lies at the edge of the range (-20.0 dB)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const TProgramResult r
                = RunProgram(CXDECODE_PATH, dir, {"--calibrate", c.Reference, c.Input});
        // Every refusal ends with status 1, and no options line appears on standard output.
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Out.find("calibrated:"), std::string::npos) << r.Out;
        // Neither stream may contain "inf", so no infinite error or level is printed, even for
        // silence.
        EXPECT_EQ(r.Out.find("inf"), std::string::npos) << r.Out;
        EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("inf"), std::string::npos) << r.Err;
    }
}

// The reference holds the capture's programme 25 s in, after other music: it
// is found there, and the passage reported, unless --max-offset bounds the
// search to less.
TEST(Calibrate, FindsThePassageAnywhereUnlessBounded)
{
    TTempDir dir;
    WriteFile(dir / "clean.wav", FloatWav(Programme(3), 0, 0.0, -200.0));
    // The seed-4 programme is cut to 25 s (1,102,500 frames) and the clean seed-3 programme
    // appended, giving a 65 s reference with the passage at 25 s.
    TStereoSignal joined = Programme(4);
    joined.Left.resize(size_t(25 * kRate));
    joined.Right.resize(size_t(25 * kRate));
    const TStereoSignal &clean = Programme(3);
    joined.Left.insert(joined.Left.end(), clean.Left.begin(), clean.Left.end());
    joined.Right.insert(joined.Right.end(), clean.Right.begin(), clean.Right.end());
    // The whole reference is taken 3 dB down, with -80 dBFS noise.
    WriteFile(dir / "ref.wav", FloatWav(joined, 0, -3.0, -80.0));
    ASSERT_EQ(RunProgram(CXENCODE_PATH, dir, {"--mode", "cx15", "--level", "-9.6", "clean.wav"})
                      .Status,
              0);

    const TProgramResult found
            = RunProgram(CXDECODE_PATH, dir, {"--calibrate", "ref.wav", "clean_enc.wav"});
    EXPECT_EQ(found.Status, 0) << found.Err;
    const std::optional<TAnswer> answer = Answer(found.Out);
    ASSERT_TRUE(answer) << found.Out;
    EXPECT_EQ(answer->Mode, "cx15");
    EXPECT_NEAR(answer->LevelDb, -9.6, 0.2 + 1e-9);
    // The pattern accepts an offset from 24.000 to 25.999 s, leaving slack for the alignment.
    EXPECT_TRUE(std::regex_search(
            found.Out,
            std::regex("\naligned: the programme comes 2[45]\\.[0-9]{3} s later in the reference")))
            << found.Out;
    EXPECT_TRUE(std::regex_search(
            found.Out,
            std::regex("\noverlap 0:0[0-1]\\.[0-9]\u20130:(39|40)\\.[0-9] of the capture "
                       "\\(0:2[5-6]\\.[0-9]\u20131:0[4-5]\\.[0-9] of the reference\\)\n")))
            << found.Out;

    // A 10 s bound is below the passage's 25 s offset, so the search cannot reach it and reports
    // that the files do not hold the same programme.
    const TProgramResult bounded = RunProgram(
            CXDECODE_PATH, dir, {"--calibrate", "ref.wav", "clean_enc.wav", "--max-offset", "10"});
    EXPECT_EQ(bounded.Status, 1);
    EXPECT_NE(bounded.Err.find("ref.wav and clean_enc.wav do not hold the same programme"),
              std::string::npos)
            << bounded.Err;
    // --max-offset without --calibrate is a usage error, which gives status 2.
    EXPECT_EQ(RunProgram(CXDECODE_PATH, dir, {"--max-offset", "10", "clean_enc.wav"}).Status, 2);
}

// A reference in one channel (a mono master) is read as both, and matched
// against the capture's mid.
TEST(Calibrate, TakesAOneChannelReference)
{
    TTempDir dir;
    WriteFile(dir / "clean.wav", FloatWav(Programme(3), 0, 0.0, -200.0));
    Bytes mono;
    const TStereoSignal &clean = Programme(3);
    for (size_t i = 0; i < clean.Frames(); ++i)
        PutLe(mono, std::bit_cast<uint32_t>(float(0.5 * (clean.Left[i] + clean.Right[i]))), 4);
    // Only Channels differs from the stereo files; the other BuildWav fields match.
    WriteFile(dir / "mono.wav",
              BuildWav({.FormatTag = 3,
                        .Channels = 1,
                        .SampleRate = kRate,
                        .BitsPerSample = 32,
                        .Data = mono}));
    ASSERT_EQ(RunProgram(CXENCODE_PATH, dir, {"--mode", "cx20", "--level", "-12.3", "clean.wav"})
                      .Status,
              0);
    const TProgramResult r
            = RunProgram(CXDECODE_PATH, dir, {"--calibrate", "mono.wav", "clean_enc.wav"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    const std::optional<TAnswer> answer = Answer(r.Out);
    ASSERT_TRUE(answer) << r.Out;
    EXPECT_EQ(answer->Mode, "cx20");
    EXPECT_NEAR(answer->LevelDb, -12.3, 0.2 + 1e-9);
    EXPECT_TRUE(HasLine(r.Out,
                        "channels: mono reference, compared with the capture's mid (left + right)"))
            << r.Out;
}

// A plot over an input is refused, before any calibrating, and the input kept.
TEST(Calibrate, RefusesAPlotOverAnInput)
{
    TTempDir dir;
    WriteFile(dir / "clean.wav", FloatWav(Programme(3), 0, 0.0, -200.0));
    ASSERT_EQ(RunProgram(CXENCODE_PATH, dir, {"--level", "-11.2", "clean.wav"}).Status, 0);
    // Snapshot of the reference's bytes, compared after the refused run.
    const Bytes input = ReadFile(dir / "clean.wav");
    const TProgramResult over
            = RunProgram(CXDECODE_PATH, dir,
                         {"--calibrate", "clean.wav", "clean_enc.wav", "--plot", "clean.wav"});
    EXPECT_EQ(over.Status, 1);
    // Empty standard output shows the refusal came before any report was printed.
    EXPECT_EQ(over.Out, "");
    EXPECT_NE(over.Err.find("cxdecode: clean.wav: error: Cannot access"), std::string::npos)
            << over.Err;
    EXPECT_EQ(ReadFile(dir / "clean.wav"), input);
}

// Every way a calibration can end is said, with its status: a read error
// names the file that failed and why; a plot that cannot be written leaves
// the report; a report that cannot be written, a stop, too little memory and
// options a calibration does not take end in a message, never in a signal.
TEST(Calibrate, EveryEndIsSaid)
{
    TTempDir dir;
    WriteFile(dir / "clean.wav", FloatWav(Programme(3), 0, 0.0, -200.0));
    ASSERT_EQ(RunProgram(CXENCODE_PATH, dir, {"--level", "-11.2", "clean.wav"}).Status, 0);
    const std::vector<std::string> calibrate {"--calibrate", "clean.wav", "clean_enc.wav"};
    // Returns a copy of the base calibrate command with the extra arguments appended.
    const auto with = [&](std::vector<std::string> More) {
        std::vector<std::string> args = calibrate;
        args.insert(args.end(), More.begin(), More.end());
        return args;
    };

    // The preloaded read-fault library is configured through the environment to target
    // clean_enc.wav. The error is expected to name that file, not the reference.
    const TProgramResult failed = WaitProgram(
            dir,
            StartProgram(
                    CXDECODE_PATH, dir, calibrate,
                    {.Env = {std::string("LD_PRELOAD=") + READ_FAULT_SHIM, "OSTREL_FAULT=eio",
                             "OSTREL_FAULT_AFTER=3", "OSTREL_FAULT_NAME=clean_enc.wav",
                             // A sanitizer build wants its runtime first; the library is plain.
                             "ASAN_OPTIONS=verify_asan_link_order=0"}}));
    EXPECT_EQ(failed.Status, 1) << failed.Err;
    EXPECT_NE(failed.Err.find(
                      "cxdecode: clean_enc.wav: error: Input file could not be read completely ("),
              std::string::npos)
            << failed.Err;
    // The reference must not be named as the file that failed.
    EXPECT_EQ(failed.Err.find("clean.wav:"), std::string::npos) << failed.Err;

    // File size limit of 2000 bytes, with the signal for exceeding it ignored. A write past the
    // limit must then surface as a plot error, and Signal must stay 0.
    const TProgramResult fullDisk
            = WaitProgram(dir,
                          StartProgram(CXDECODE_PATH, dir, with({"--plot", "p.svg"}),
                                       {.FileSize = 2000, .IgnoreFileSizeSignal = true}));
    EXPECT_EQ(fullDisk.Signal, 0);
    EXPECT_EQ(fullDisk.Status, 1) << fullDisk.Err;
    EXPECT_NE(fullDisk.Err.find(
                      "cxdecode: p.svg: error: Cannot access: the plot could not be written"),
              std::string::npos)
            << fullDisk.Err;
    // The report on standard output still holds the answer even though the plot failed.
    EXPECT_NE(fullDisk.Out.find("calibrated: --mode cx20 --level "), std::string::npos)
            << "the report is kept: " << fullDisk.Out;
    // No plot file of any size is left behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "p.svg"));

    // With standard output's reader gone, writing the report must give an error message and status
    // 1, not death by signal.
    const TProgramResult readerGone = WaitProgram(
            dir, StartProgram(CXDECODE_PATH, dir, calibrate, {.StdoutReaderGone = true}));
    EXPECT_EQ(readerGone.Signal, 0) << "killed by signal " << readerGone.Signal;
    EXPECT_EQ(readerGone.Status, 1) << readerGone.Err;
    EXPECT_NE(readerGone.Err.find("cxdecode: standard output: error: Cannot access: the report "
                                  "could not be written"),
              std::string::npos)
            << readerGone.Err;

    // Started without waiting, then interrupted with SIGINT after 400 ms.
    const pid_t pid = StartProgram(CXDECODE_PATH, dir, with({"--plot", "q.svg"}), TLaunch {});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    kill(pid, SIGINT);
    const TProgramResult stopped = WaitProgram(dir, pid);
    // 130 is the shell convention of 128 plus the number of SIGINT, which is 2.
    EXPECT_EQ(stopped.Status, 130) << stopped.Err;
    EXPECT_NE(stopped.Err.find("aborted"), std::string::npos) << stopped.Err;
    EXPECT_FALSE(std::filesystem::exists(dir / "q.svg"));
    // Neither the plot nor a partial plot file remains after the stop.
    EXPECT_FALSE(std::filesystem::exists(dir / "q.partial.svg"));

    // Options that only decoding takes each make a calibration a usage error, status 2.
    for (const std::vector<std::string> &decodeOnly :
         std::vector<std::vector<std::string>> {{"-o", "x.wav"},
                                                {"--jobs", "2"},
                                                {"--keep-metadata"},
                                                {"--skip-existing"},
                                                {"--sample-format", "s16"},
                                                {"--pipeline", "on"}}) {
        SCOPED_TRACE(decodeOnly.front());
        const TProgramResult usage = RunProgram(CXDECODE_PATH, dir, with(decodeOnly));
        EXPECT_EQ(usage.Status, 2) << usage.Err;
    }

#if !defined(__SANITIZE_ADDRESS__)
    // Address-space limits from 16 to 64 MB. megabytes << 20 gives bytes, so 16 becomes
    // 16,777,216.
    for (rlim_t megabytes : {16, 24, 32, 48, 64}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB of address space");
        const TProgramResult small = WaitProgram(
                dir,
                StartProgram(CXDECODE_PATH, dir, calibrate, {.AddressSpace = megabytes << 20}));
        EXPECT_EQ(small.Signal, 0) << small.Err;
        EXPECT_EQ(small.Err.find("bad_alloc"), std::string::npos) << small.Err;
        // A run that fails for a reason other than finding no level must name the allocation
        // failure. Successful runs are not checked further.
        if (small.Status == 1 && small.Err.find("no level found") == std::string::npos) {
            EXPECT_NE(small.Err.find("Cannot allocate memory"), std::string::npos) << small.Err;
        }
    }
#endif
}

TEST(Trace, OneRowPerBlockWithTimeActionPeaksAndClipping)
{
    TTempDir dir;
    // 2.35 s at 44100 Hz: 23 whole blocks of 4410 frames and one short block.
    TStereoSignal signal = MakeMusicSignal(kRate, 2.35, 9);
    // Near-noiseless float input, so the float output clips nothing.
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
    // 23 whole blocks and one short block make 24 rows.
    ASSERT_EQ(rows.size(), 24u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rows[i].size(), 5u);
        // Row i starts at i * 4410 / 44100 = i * 0.1 s.
        EXPECT_NEAR(std::stod(rows[i][0]), i * 0.1, 1e-9);
        EXPECT_EQ(rows[i][4], "0"); // float output clips nothing
    }

    // The rows follow the blocks processed, whichever thread read them.
    for (const char *pipeline : {"on", "off"}) {
        SCOPED_TRACE(pipeline);
        // Separate file names for each setting, with --force on the command line, and each trace
        // is compared with the first one byte for byte.
        const std::string csvName = std::string("t_") + pipeline + ".csv";
        const TProgramResult again
                = RunProgram(CXDECODE_PATH, dir,
                             {"--force", "--pipeline", pipeline, "--trace", csvName, "in.wav"});
        ASSERT_EQ(again.Status, 0) << again.Err;
        EXPECT_TRUE(ReadFile(dir / csvName) == bytes);
    }

    // Integer output of a loud input: clipped samples are counted per block.
    Bytes loud;
    // 44100 frames, or 1 s, of a square wave between -32000 and 32000 in both channels.
    for (int i = 0; i < 44100; ++i) {
        // (i / 40) % 2 alternates runs of 40 frames: frames 0 to 39 are -32000, and 40 to 79 are
        // 32000.
        const int16_t v = (i / 40) % 2 ? 32000 : -32000;
        PutLe(loud, uint16_t(v), 2);
        PutLe(loud, uint16_t(v), 2);
    }
    // Integer samples written with BuildWav's default format fields.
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
        // Clip counts must come out the same with the pipeline on or off.
        EXPECT_TRUE(ReadFile(dir / csvName) == traced);
    }

    // One input only.
    const TProgramResult two
            = RunProgram(CXDECODE_PATH, dir, {"--trace", "x.csv", "in.wav", "loud.wav"});
    // --trace with two inputs is a usage error, status 2.
    EXPECT_EQ(two.Status, 2);
}

} // namespace
