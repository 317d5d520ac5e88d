// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed files of the containers libsndfile reads for us (FLAC,
// RF64, W64, AIFF, extensible WAV) into the folder given, with libsndfile's
// own writer, so every seed is a form the library itself produces. Tiny on
// purpose: the fuzzer mutates them, and its inputs are capped at 8 KB. Given
// a second folder, it also writes pair_fuzz's seeds there: two mono files of
// one container, after two bytes that give the first one's length.
//   make_seeds DIR [PAIR_DIR]

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Frames frames of Channels interleaved samples to Path with libsndfile.
bool Write(const std::string &Path, int Format, int Rate, int Channels,
           const std::vector<double> &Samples, int Frames)
{
    SF_INFO Info {};
    Info.samplerate = Rate;
    Info.channels = Channels;
    Info.format = Format;
    SNDFILE *File = sf_open(Path.c_str(), SFM_WRITE, &Info);
    if (!File) {
        std::fprintf(stderr, "%s: %s\n", Path.c_str(), sf_strerror(nullptr));
        return false;
    }
    const bool Ok = sf_writef_double(File, Samples.data(), Frames) == Frames;
    if (sf_close(File) != 0 || !Ok) {
        std::fprintf(stderr, "%s: not written\n", Path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_seeds DIR [PAIR_DIR]\n");
        return 2;
    }
    const struct
    {
        const char *Name;
        int Format;
        int Rate;
    } Seeds[] = {
            {"seed16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100},
            {"seed24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000},
            {"seed32.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_32, 48000},
            {"seed-float.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 88200},
            {"seed16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050},
            {"seed24-ext.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 192000},
            {"seed-float-ext.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 8000},
    };
    constexpr int Frames = 48;
    std::vector<double> Samples(2 * Frames);
    for (int i = 0; i < Frames; ++i) {
        Samples[2 * i] = 0.8 * std::sin(0.3 * i);
        Samples[2 * i + 1] = 0.5 * std::cos(0.11 * i);
    }
    for (const auto &Seed : Seeds) {
        if (!Write(std::string(argv[1]) + "/" + Seed.Name, Seed.Format, Seed.Rate, 2, Samples,
                   Frames))
            return 1;
    }
    if (argc == 2)
        return 0;
    const struct
    {
        const char *Name;
        int Format;
        int Rate;
    } Pairs[] = {
            {"pair16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100},
            {"pair24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000},
            {"pair-float.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 96000},
            {"pair16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050},
    };
    std::vector<double> Left(Frames), Right(Frames);
    for (int i = 0; i < Frames; ++i) {
        Left[i] = Samples[2 * i];
        Right[i] = Samples[2 * i + 1];
    }
    for (const auto &Pair : Pairs) {
        const std::string Base = std::string(argv[2]) + "/" + Pair.Name;
        std::vector<char> Sides[2];
        const std::vector<double> *Channels[2] = {&Left, &Right};
        for (int Side = 0; Side < 2; ++Side) {
            const std::string Path = Base + ".side";
            if (!Write(Path, Pair.Format, Pair.Rate, 1, *Channels[Side], Frames))
                return 1;
            std::ifstream In(Path, std::ios::binary);
            Sides[Side].assign(std::istreambuf_iterator<char>(In), {});
            std::remove(Path.c_str());
        }
        std::ofstream Out(Base + ".pair", std::ios::binary);
        const size_t Split = Sides[0].size();
        Out.put(char(Split & 0xFF)).put(char(Split >> 8));
        Out.write(Sides[0].data(), std::streamsize(Sides[0].size()));
        Out.write(Sides[1].data(), std::streamsize(Sides[1].size()));
        if (!Out) {
            std::fprintf(stderr, "%s.pair: not written\n", Base.c_str());
            return 1;
        }
    }
    return 0;
}
