// Writes the seed files of the containers libsndfile reads for us (FLAC,
// RF64, W64, AIFF, extensible WAV) into the folder given, with libsndfile's
// own writer, so every seed is a form the library itself produces. Tiny on
// purpose: the fuzzer mutates them, and its inputs are capped at 8 KB.
//   make_seeds DIR

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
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
        const std::string Path = std::string(argv[1]) + "/" + Seed.Name;
        SF_INFO Info {};
        Info.samplerate = Seed.Rate;
        Info.channels = 2;
        Info.format = Seed.Format;
        SNDFILE *File = sf_open(Path.c_str(), SFM_WRITE, &Info);
        if (!File) {
            std::fprintf(stderr, "%s: %s\n", Path.c_str(), sf_strerror(nullptr));
            return 1;
        }
        const bool Ok = sf_writef_double(File, Samples.data(), Frames) == Frames;
        if (sf_close(File) != 0 || !Ok) {
            std::fprintf(stderr, "%s: not written\n", Path.c_str());
            return 1;
        }
    }
    return 0;
}
