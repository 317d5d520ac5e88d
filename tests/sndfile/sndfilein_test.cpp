// SPDX-License-Identifier: GPL-3.0-or-later
#include "sndfile/SndFileIn.h"

#include "sndfile/SoundFixture.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

using namespace soundfixture;
using testkit::TTempDir;

namespace {

struct Container
{
    const char *name; // as ContainerName reports it
    int major;
    bool floats; // holds 32-bit integers and floats too
};

const Container kContainers[] = {
        {"WAVEX", SF_FORMAT_WAVEX, true}, {"RF64", SF_FORMAT_RF64, true},
        {"W64", SF_FORMAT_W64, true},     {"FLAC", SF_FORMAT_FLAC, false},
        {"AIFF", SF_FORMAT_AIFF, true},   {"WAV", SF_FORMAT_WAV, true},
};

struct Enc
{
    TSampleEncoding encoding;
    int sub;
};

const Enc kEncodings[] = {
        {TSampleEncoding::S16, SF_FORMAT_PCM_16},
        {TSampleEncoding::S24, SF_FORMAT_PCM_24},
        {TSampleEncoding::S32, SF_FORMAT_PCM_32},
        {TSampleEncoding::F32, SF_FORMAT_FLOAT},
};

void ScaleLe64(Bytes &File, size_t Offset, double Factor)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(File.at(Offset + i)) << (8 * i);
    v = static_cast<uint64_t>(static_cast<double>(v) * Factor);
    for (int i = 0; i < 8; ++i)
        File[Offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

// Every container, encoding and rate: the samples decode to the same doubles,
// bit for bit, as the same samples in a plain WAV read by our own reader.
TEST(SndFileIn, EveryFormatDecodesLikeTheNativePath)
{
    TTempDir dir;
    int checked = 0;
    for (uint32_t rate : {8000u, 44025u, 44100u, 88200u, 192000u}) {
        // Three whole blocks and a part, so the last block is short.
        const uint32_t frames = 3 * (rate / 10) + 37;
        for (const Enc &e : kEncodings) {
            const Bytes data = Signal(e.encoding, frames, rate);
            const Decoded native = NativeDecode(dir / "plain.wav", e.encoding, rate, data);
            ASSERT_EQ(native.Left.size(), frames);
            for (const Container &c : kContainers) {
                if (!c.floats
                    && (e.encoding == TSampleEncoding::S32 || e.encoding == TSampleEncoding::F32))
                    continue;
                SCOPED_TRACE(testing::Message() << c.name << " " << RawEncodingName(e.encoding)
                                                << " " << rate << " Hz");
                const std::string path = dir / "in.snd";
                std::filesystem::remove(path);
                ASSERT_TRUE(WriteWithLibsndfile(path, c.major | e.sub, e.encoding, rate, data));

                TSndFileIn in;
                ASSERT_TRUE(in.Open(path)) << in.ErrorText();
                EXPECT_EQ(in.ContainerName(), c.name);
                EXPECT_EQ(in.Format().Encoding, e.encoding);
                EXPECT_EQ(in.SampleRate(), rate);
                EXPECT_EQ(in.Channels(), 2u);
                EXPECT_EQ(in.BlockFrames(), rate / 10);
                EXPECT_EQ(in.FrameCount(), std::optional<uint64_t>(frames));
                int64_t final = 1;
                const Decoded got = SourceDecode(in, final);
                EXPECT_EQ(final, TSampleSource::ReadEnd) << in.ErrorText();
                EXPECT_TRUE(SameBits(got.Left, native.Left));
                EXPECT_TRUE(SameBits(got.Right, native.Right));
                EXPECT_EQ(in.ReadBlock(), TSampleSource::ReadEnd) << "stays at the end";
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 5 * (4 * 5 + 2));
}

TEST(SndFileIn, RefusesWhatItCannotHandOut)
{
    TTempDir dir;
    struct
    {
        const char *what;
        int format; // 0: not a sound file
        const char *text;
    } cases[] = {
            {"text file", 0, "not a sound file"},
            // What was found, by container and sample format.
            {"8-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, "WAV with 8-bit samples"},
            {"64-bit float W64", SF_FORMAT_W64 | SF_FORMAT_DOUBLE, "W64 with 64-bit float samples"},
            {"u-law AIFF", SF_FORMAT_AIFF | SF_FORMAT_ULAW, "AIFF with u-law samples"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "bad.snd";
        if (c.format == 0) {
            testkit::WriteFile(path, Bytes(400, 'x'));
        } else {
            SF_INFO info {};
            info.samplerate = 44100;
            info.channels = 2;
            info.format = c.format;
            SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
            ASSERT_NE(f, nullptr);
            short s[200] = {};
            sf_writef_short(f, s, 100);
            sf_close(f);
        }
        const Bytes before = testkit::ReadFile(path);
        TSndFileIn in;
        EXPECT_FALSE(in.Open(path));
        EXPECT_FALSE(in.IsOpen());
        EXPECT_NE(in.ErrorText().find(c.text), std::string::npos) << in.ErrorText();
        EXPECT_EQ(in.ReadBlock(), TSampleSource::ReadEnd);
        EXPECT_EQ(testkit::ReadFile(path), before) << "the input is never touched";
    }
    TSndFileIn in;
    // A damaged head's rate (found by fuzzing): refused before a block of
    // 115 M frames is allocated for it.
    ASSERT_TRUE(testkit::WriteFile(dir / "rate.wav",
                                   testkit::BuildWav({.FormatTag = 3,
                                                      .SampleRate = 0x44AC0001,
                                                      .BitsPerSample = 32,
                                                      .Data = Bytes(64, 0)})));
    EXPECT_FALSE(in.Open(dir / "rate.wav"));
    EXPECT_NE(in.ErrorText().find("WAV at 1152122881 Hz"), std::string::npos) << in.ErrorText();
    EXPECT_FALSE(in.Open(dir / "missing.flac"));
    EXPECT_EQ(in.ErrorText(), "No such file or directory");
    EXPECT_FALSE(in.Open(dir.Path().string())) << "a folder";
}

// Damaged files: audio lost inside what the file holds ends with an error,
// never with a quiet short result; a head that disagrees with the file is
// read as far as the file holds the data it claims, and what differs is
// counted (the cross-reader table of tests/cli holds the same damage on
// every reader).
TEST(SndFileIn, DamagedFilesFailOrCountWhatDiffers)
{
    TTempDir dir;
    const uint32_t rate = 48000, frames = 48000, align = 6;
    const Bytes data = Signal(TSampleEncoding::S24, frames, rate);

    struct
    {
        const char *what;
        int format;
        // Changes the written file.
        void (*damage)(Bytes &file);
        bool fails;
        // When it does not: frames read (0: fewer than all, checked against
        // what is missing) and what DataMismatch says.
        uint64_t read;
        TDataMismatch mismatch;
    } cases[] = {
            {"FLAC with garbage in the middle",
             SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
             [](Bytes &f) {
                 for (size_t i = f.size() / 2; i < f.size() / 2 + 4000; ++i)
                     f[i] = static_cast<uint8_t>(i * 37);
             },
             true,
             0,
             {}},
            // A cut FLAC ends at the last whole block it holds.
            {"FLAC cut to 60 %",
             SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
             [](Bytes &f) { f.resize(f.size() * 6 / 10); },
             false,
             0,
             {}},
            {"FLAC cut inside its first frame",
             SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
             [](Bytes &f) { f.resize(f.size() / 50); },
             false,
             0,
             {}},
            // ds64 body at 20: RIFF size, data size, frame count (8 bytes each).
            {"RF64 whose ds64 claims twice the data",
             SF_FORMAT_RF64 | SF_FORMAT_PCM_24,
             [](Bytes &f) {
                 ScaleLe64(f, 28, 2.0);
                 ScaleLe64(f, 36, 2.0);
             },
             false,
             frames,
             {.MissingBytes = frames * align}},
            {"RF64 whose ds64 claims half the data",
             SF_FORMAT_RF64 | SF_FORMAT_PCM_24,
             [](Bytes &f) {
                 ScaleLe64(f, 28, 0.5);
                 ScaleLe64(f, 36, 0.5);
             },
             false,
             frames / 2,
             {.UnclaimedBytes = frames / 2 * align}},
            {"RF64 cut inside its data",
             SF_FORMAT_RF64 | SF_FORMAT_PCM_24,
             [](Bytes &f) { f.resize(f.size() / 2 + 1); },
             false,
             0,
             {}},
            {"WAV cut inside its data",
             SF_FORMAT_WAV | SF_FORMAT_PCM_24,
             [](Bytes &f) { f.resize(f.size() / 2 + 1); },
             false,
             0,
             {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "damaged.snd";
        std::filesystem::remove(path);
        ASSERT_TRUE(WriteWithLibsndfile(path, c.format, TSampleEncoding::S24, rate, data));
        Bytes file = testkit::ReadFile(path);
        c.damage(file);
        testkit::WriteFile(path, file);

        TSndFileIn in;
        if (!in.Open(path)) {
            EXPECT_FALSE(in.ErrorText().empty());
            continue;
        }
        int64_t final = 1;
        const Decoded got = SourceDecode(in, final);
        const uint64_t read = got.Left.size();
        if (c.fails) {
            EXPECT_EQ(final, TSampleSource::ReadFailed) << "read " << read << " of " << frames;
            EXPECT_FALSE(in.ErrorText().empty());
            EXPECT_EQ(in.ReadBlock(), TSampleSource::ReadFailed) << "the error stays";
            continue;
        }
        ASSERT_EQ(final, TSampleSource::ReadEnd) << in.ErrorText();
        EXPECT_EQ(in.ReadBlock(), TSampleSource::ReadEnd) << "the end stays";
        const TDataMismatch mismatch = in.DataMismatch();
        if (c.read > 0) {
            EXPECT_EQ(read, c.read);
            EXPECT_EQ(mismatch, c.mismatch);
        } else {
            // Cut: what was read and what is missing make up the head's
            // claim, in frames where the head counts frames (FLAC).
            EXPECT_LT(read, frames);
            if ((c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
                EXPECT_EQ(read + mismatch.MissingFrames, frames);
                EXPECT_EQ(mismatch.MissingBytes + mismatch.CutFrameBytes, 0u);
            } else {
                EXPECT_EQ(read * align + mismatch.MissingBytes + mismatch.CutFrameBytes,
                          frames * align);
                EXPECT_EQ(mismatch.MissingFrames, 0u);
            }
            EXPECT_EQ(mismatch.UnclaimedBytes + mismatch.UnclaimedFrames, 0u);
        }
        // The samples read are the signal's.
        const Decoded whole = NativeDecode(dir / "plain.wav", TSampleEncoding::S24, rate, data);
        EXPECT_TRUE(std::equal(got.Left.begin(), got.Left.end(), whole.Left.begin()));
    }
}

// ffmpeg and sox write a WAV to a pipe with 0xFFFFFFFF as both sizes: a file
// saved from such a stream is whole, not damaged.
TEST(SndFileIn, StreamedWavWithUnknownLengthReadsToItsEnd)
{
    TTempDir dir;
    const Bytes data = Signal(TSampleEncoding::S16, 9000, 44025);
    testkit::TWavLayout layout;
    layout.SampleRate = 44025;
    layout.Data = data;
    layout.DataSize = 0xFFFFFFFFu;
    Bytes file = testkit::BuildWav(layout);
    for (int i = 4; i < 8; ++i)
        file[i] = 0xFF;
    testkit::WriteFile(dir / "stream.wav", file);
    const Decoded native = NativeDecode(dir / "plain.wav", TSampleEncoding::S16, 44025, data);

    TSndFileIn in;
    ASSERT_TRUE(in.Open(dir / "stream.wav")) << in.ErrorText();
    int64_t final = 1;
    const Decoded got = SourceDecode(in, final);
    EXPECT_EQ(final, TSampleSource::ReadEnd) << in.ErrorText();
    EXPECT_TRUE(SameBits(got.Left, native.Left));
    EXPECT_TRUE(SameBits(got.Right, native.Right));
}
