// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One generated signal in each encoding, the values the native WAV path
// decodes from it, and files written with libsndfile directly.

#include "pcm/pcmcodec.h"
#include "samples/SampleSource.h"
#include "samples/WavFormat.h"
#include "support/TempDir.h"
#include "support/TestSignal.h"
#include "support/WavBuilder.h"
#include "wav/WavFileIn.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace soundfixture {

using testkit::Bytes;

// Per-frame sample values of the left and right channels, in order.
struct Decoded
{
    std::vector<double> Left, Right;
};

// Every fixture format is stereo.
inline TSampleFormat FormatOf(TSampleEncoding Encoding)
{
    return {Encoding, 2};
}

// Two tones under a swelling envelope, with full-scale extremes and, for the
// float encoding, values beyond full scale, encoded by the codec.
inline Bytes Signal(TSampleEncoding Encoding, uint32_t Frames, uint32_t Rate)
{
    std::vector<double> l(Frames), r(Frames);
    for (uint32_t i = 0; i < Frames; ++i) {
        // t is the time of frame i in seconds. The envelope swings between 0.01 and 0.91 at 3.1
        // Hz.
        const double t = double(i) / Rate;
        const double env = 0.01 + 0.9 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3.1 * t));
        l[i] = env * std::sin(2 * std::numbers::pi * 441.3 * t);
        // The right channel carries a tiny offset that repeats every 7 frames, so the two channels
        // never follow the same shape.
        r[i] = env * std::sin(2 * std::numbers::pi * 1250.7 * t + 0.3) + 1e-7 * (i % 7);
    }
    // Frames 1 to 3 are overwritten only when there are more than 4 frames. They give exact full
    // scale, values beyond it, and a negative zero.
    if (Frames > 4) {
        l[1] = -1.0;
        r[1] = 1.0;
        l[2] = 1.5;
        r[2] = -2.25;
        l[3] = -0.0;
    }
    // Two samples per frame; for example, 11 S24 frames take 66 bytes. EncodeBlock is given that
    // byte count, not a frame count.
    Bytes out(size_t(Frames) * 2 * SampleBytes(Encoding));
    EncodeBlock(FormatOf(Encoding), l.data(), r.data(), static_cast<uint32_t>(out.size()),
                out.data());
    return out;
}

// What our WAV reader and codec make of Data stored in a plain WAV.
inline Decoded NativeDecode(const std::string &Path, TSampleEncoding Encoding, uint32_t Rate,
                            const Bytes &Data)
{
    testkit::TWavLayout layout;
    // The WAV head follows the encoding: its format tag, and bits equal to 8 times the sample
    // bytes, so S24 gives 24.
    layout.FormatTag = WaveFormatTagOf(Encoding);
    layout.SampleRate = Rate;
    layout.BitsPerSample = static_cast<uint16_t>(8 * SampleBytes(Encoding));
    layout.Data = Data;
    testkit::WriteFile(Path, testkit::BuildWav(layout));

    Decoded out;
    TWavFileIn in;
    in.Filename = Path;
    EXPECT_TRUE(in.Open());
    EXPECT_EQ(in.ReadHeader(), TWavFileIn::HeadOk);
    // Decoding uses the format read back from the written head, not the one passed in.
    const TSampleFormat format {WavEncoding(in.FormatTag(), in.BitsPerSample()), in.Channels()};
    std::vector<double> l(in.BlockFrames() + 1), r(in.BlockFrames() + 1);
    // Reads until ReadBlock returns zero bytes. CodecFrames turns each byte count into the frames
    // appended.
    while (uint32_t n = in.ReadBlock()) {
        const uint32_t frames = CodecFrames(format, n);
        DecodeBlock(format, in.Buffer().data(), n, l.data(), r.data());
        out.Left.insert(out.Left.end(), l.begin(), l.begin() + frames);
        out.Right.insert(out.Right.end(), r.begin(), r.begin() + frames);
    }
    return out;
}

// Everything a source delivers, decoded by the codec; the last ReadBlock
// result (0, or the error that ended it) goes to Final.
inline Decoded SourceDecode(TSampleSource &Source, int64_t &Final)
{
    Decoded out;
    const TSampleFormat format = Source.Format();
    // The buffers hold one block; the EXPECT_LE below checks that no block exceeds it.
    std::vector<double> l(Source.BlockFrames()), r(Source.BlockFrames());
    int64_t n;
    // Stops at the first result that is not positive, which goes to Final unchanged.
    while ((n = Source.ReadBlock()) > 0) {
        EXPECT_EQ(n % Source.BlockAlign(), 0);
        const uint32_t frames = CodecFrames(format, static_cast<uint32_t>(n));
        EXPECT_LE(frames, Source.BlockFrames());
        DecodeBlock(format, Source.Buffer(), static_cast<uint32_t>(n), l.data(), r.data());
        out.Left.insert(out.Left.end(), l.begin(), l.begin() + frames);
        out.Right.insert(out.Right.end(), r.begin(), r.begin() + frames);
    }
    Final = n;
    return out;
}

// Compares the raw bits, so -0.0 differs from 0.0 and each value must match exactly.
inline bool SameBits(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Reads an unsigned little-endian value of Bytes bytes, at most 4.
inline uint32_t GetLe(const uint8_t *In, uint32_t Bytes)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < Bytes; ++i)
        v |= uint32_t(In[i]) << (8 * i);
    return v;
}

// Writes the codec bytes Data (interleaved, stereo by default) with
// libsndfile's own calls.
inline bool WriteWithLibsndfile(const std::string &Path, int Format, TSampleEncoding Encoding,
                                uint32_t Rate, const Bytes &Data, int Channels = 2)
{
    SF_INFO info {};
    info.samplerate = static_cast<int>(Rate);
    info.channels = Channels;
    info.format = Format;
    SNDFILE *file = sf_open(Path.c_str(), SFM_WRITE, &info);
    if (!file) {
        ADD_FAILURE() << "libsndfile cannot write " << std::hex << Format << ": "
                      << sf_strerror(nullptr);
        return false;
    }
    const uint32_t bytes = SampleBytes(Encoding);
    const size_t samples = Data.size() / bytes;
    sf_count_t put = 0;
    if (Encoding == TSampleEncoding::S16) {
        std::vector<short> s(samples);
        for (size_t i = 0; i < samples; ++i)
            s[i] = static_cast<short>(GetLe(&Data[2 * i], 2));
        put = sf_write_short(file, s.data(), static_cast<sf_count_t>(samples));
    } else if (Encoding == TSampleEncoding::F32) {
        std::vector<float> f(samples);
        for (size_t i = 0; i < samples; ++i) {
            // The four bytes are the float's bit pattern, copied unchanged.
            const uint32_t v = GetLe(&Data[4 * i], 4);
            std::memcpy(&f[i], &v, 4);
        }
        put = sf_write_float(file, f.data(), static_cast<sf_count_t>(samples));
    } else {
        std::vector<int> v(samples);
        for (size_t i = 0; i < samples; ++i)
            v[i] = static_cast<int>(GetLe(&Data[bytes * i], bytes) << (32 - 8 * bytes));
        put = sf_write_int(file, v.data(), static_cast<sf_count_t>(samples));
    }
    // The file is closed even after a short write; success needs every sample written and a clean
    // close.
    const bool ok = put == static_cast<sf_count_t>(samples);
    return sf_close(file) == 0 && ok;
}

} // namespace soundfixture
