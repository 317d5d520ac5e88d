// SPDX-License-Identifier: GPL-3.0-or-later
#include "Material.h"

#include "cx/cxencoder.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

namespace calibtest {

namespace {

using testkit::RunProgram;
using testkit::TTempDir;

// Runs material.sh with Args in Dir; a failure is reported with its message.
bool RunMaterial(const TTempDir &Dir, const std::vector<std::string> &Args)
{
    // The script is bash's first argument. With Dir as the working folder, its outputs land in the
    // temporary folder. The status is returned so callers can skip reading outputs that were never
    // made.
    std::vector<std::string> all {MATERIAL_SH};
    all.insert(all.end(), Args.begin(), Args.end());
    const testkit::TProgramResult r = RunProgram("/bin/bash", Dir, all);
    EXPECT_EQ(r.Status, 0) << "material.sh failed: " << r.Err;
    return r.Status == 0;
}

testkit::TProgramResult RunSox(const TTempDir &Dir, const std::vector<std::string> &Args)
{
    if (!std::filesystem::exists(SOX_PATH)) {
        // The failure is recorded and an empty result is returned, so the caller's status check
        // decides what happens next.
        ADD_FAILURE() << "sox not found at " << SOX_PATH
                      << " (bash scripts/install-deps.sh installs it)";
        return {};
    }
    return RunProgram(SOX_PATH, Dir, Args);
}

// WAV to and from raw doubles through sox, so the test reads no WAV itself.
TStereoSignal ReadWav(const TTempDir &Dir, const std::string &Name)
{
    TStereoSignal signal;
    // sox converts the WAV to headerless interleaved stereo doubles. Each 16-byte read is one
    // frame, and a trailing partial frame is dropped. If sox fails, the file is missing and the
    // signal stays empty.
    const testkit::TProgramResult r = RunSox(Dir, {Name, "-t", "f64", "-c", "2", Name + ".f64"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    std::ifstream in(Dir / (Name + ".f64"), std::ios::binary);
    double frame[2];
    while (in.read(reinterpret_cast<char *>(frame), sizeof frame)) {
        signal.Left.push_back(frame[0]);
        signal.Right.push_back(frame[1]);
    }
    return signal;
}

bool WriteWav(const TTempDir &Dir, const std::string &Name, const TStereoSignal &Signal,
              uint32_t Rate)
{
    {
        std::ofstream out(Dir / (Name + ".f64"), std::ios::binary);
        for (size_t i = 0; i < Signal.Frames(); ++i) {
            const double frame[2] = {Signal.Left[i], Signal.Right[i]};
            out.write(reinterpret_cast<const char *>(frame), sizeof frame);
        }
    }
    const testkit::TProgramResult r
            = RunSox(Dir,
                     {"-t", "f64", "-r", std::to_string(Rate), "-c", "2", Name + ".f64", "-e",
                      "floating-point", "-b", "32", Name});
    EXPECT_EQ(r.Status, 0) << r.Err;
    return r.Status == 0;
}

std::string Decimal(double Value)
{
    char text[32];
    // "%.6g" keeps up to six significant digits and drops trailing zeros, so 4.3 gives "4.3",
    // 1.0003 gives "1.0003" and 36.0 gives "36".
    std::snprintf(text, sizeof text, "%.6g", Value);
    return text;
}

} // namespace

const TStereoSignal &Programme(const std::string &Kind, uint32_t Rate, double Seconds,
                               uint32_t Seed)
{
    // The map lives for the whole process. References to its values stay valid as it grows,
    // because std::map never moves its nodes. A failed run caches its empty signal, so later calls
    // with the same arguments get that empty signal again.
    static std::map<std::tuple<std::string, uint32_t, double, uint32_t>, TStereoSignal> made;
    const auto key = std::make_tuple(Kind, Rate, Seconds, Seed);
    const auto found = made.find(key);
    if (found != made.end())
        return found->second;
    TTempDir dir;
    TStereoSignal signal;
    if (RunMaterial(dir,
                    {"programme", Kind, std::to_string(Rate), Decimal(Seconds),
                     std::to_string(Seed), "p.wav"}))
        signal = ReadWav(dir, "p.wav");
    return made.emplace(key, std::move(signal)).first->second;
}

TStereoSignal Chain(const TStereoSignal &Clean, uint32_t Rate, double ShiftSeconds, double GainDb,
                    double Speed, uint32_t OutRate)
{
    TTempDir dir;
    // If writing the input or running the chain fails, the result is an empty signal.
    if (!WriteWav(dir, "clean.wav", Clean, Rate)
        || !RunMaterial(dir,
                        {"chain", "clean.wav", Decimal(ShiftSeconds), Decimal(GainDb),
                         Decimal(Speed), std::to_string(OutRate), "ref.wav"}))
        return {};
    return ReadWav(dir, "ref.wav");
}

TStereoSignal Sox(const TStereoSignal &Clean, uint32_t Rate,
                  const std::vector<std::string> &Effects)
{
    TTempDir dir;
    if (!WriteWav(dir, "clean.wav", Clean, Rate))
        return {};
    std::vector<std::string> args {"clean.wav", "-b", "32", "-e", "floating-point", "out.wav"};
    // Effects follow the output name, in the order sox expects.
    args.insert(args.end(), Effects.begin(), Effects.end());
    const testkit::TProgramResult r = RunSox(dir, args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    return r.Status == 0 ? ReadWav(dir, "out.wav") : TStereoSignal {};
}

TStereoSignal Encode(const TStereoSignal &Clean, uint32_t Rate, int Mode, double LevelDb)
{
    TCXEncoder encoder;
    encoder.SetLevel(LevelDb);
    // A failed Setup is recorded, but the signal is still processed.
    EXPECT_TRUE(encoder.Setup(Rate, TCXMode(Mode)));
    TStereoSignal out = Clean;
    // The encoder works in place on a copy, so Clean stays unchanged.
    encoder.Process(out.Left.data(), out.Right.data(), out.Left.data(), out.Right.data(),
                    out.Frames());
    return out;
}

} // namespace calibtest
