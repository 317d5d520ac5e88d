// SPDX-License-Identifier: GPL-3.0-or-later
// cxdecode on every kind of input and output: the same samples decode to the
// same values whatever the container, rate or pipe they come through.

#include "cli/RunCxdecode.h"
#include "sndfile/SoundFixture.h"
#include "support/ReferenceDecode.h"
#include "support/TempDir.h"
#include "support/WavBuilder.h"
#include "tags/InfoFields.h"
#include "tags/Provenance.h"

#include "ostrel_version.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

namespace {

using namespace testkit;

// Both ReferenceDecode and DecodeBlock/EncodeBlock take this form, so the reference and cxdecode
// see the same interleaved two-channel layout.
TSampleFormat StereoFormat(TSampleEncoding Encoding)
{
    return {Encoding, 2};
}

// The expander's output for Data, by the codec and the processor alone.
Bytes Expected(const Bytes &Data, TSampleEncoding Encoding, uint32_t Rate,
               TCXMode Mode = TCXMode::CX20)
{
    // The tests run cxdecode without --mode and compare against this default of CX20, and pass
    // CX15 only where they give --mode cx15, so the two defaults must stay in step.
    return ReferenceDecode(Data,
                           {.Mode = Mode,
                            .SampleRate = Rate,
                            .Rows = TRateRows::Derived,
                            .Format = StereoFormat(Encoding),
                            .PieceFrames = 777});
}

// Each case writes the same kind of test signal in one container, encoding and rate, decodes it to
// raw out.pcm, and expects the reference decode of the bytes as written.
TEST(CxdecodeFormats, EveryContainerEncodingAndRateDecodesToTheSameSamples)
{
    TTempDir dir;
    struct Case
    {
        const char *name; // input file
        // With 0 the bytes go to disk bare, and the loop puts --raw and --rate in front of the
        // other arguments so the input can be read.
        int format; // libsndfile's, 0: raw bytes
        TSampleEncoding encoding;
        uint32_t rate;
    } cases[] = {
            {"plain16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, TSampleEncoding::S16, 44100},
            {"plain24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, TSampleEncoding::S24, 48000},
            {"ext24.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, TSampleEncoding::S24, 48000},
            {"ext-float.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, TSampleEncoding::F32, 96000},
            {"plain-88k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, TSampleEncoding::S24, 88200},
            {"vinyl.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, TSampleEncoding::S24, 48000},
            {"vinyl192.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, TSampleEncoding::S24, 192000},
            {"cd.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, TSampleEncoding::S16, 44100},
            {"long.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_32, TSampleEncoding::S32, 96000},
            {"long.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, TSampleEncoding::F32, 384000},
            {"mac.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, TSampleEncoding::S16, 44100},
            {"ld.pcm", 0, TSampleEncoding::S16, 44025},
            {"ld24.pcm", 0, TSampleEncoding::S24, 8000},
            {"float.raw", 0, TSampleEncoding::F32, 44100},
    };
    // All cases write to one out.pcm in the same directory, so the arguments carry --force.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A little over two blocks, so the last one is short.
        const uint32_t frames = c.rate / 5 + 1234;
        // With c.rate / 5 + 1234 frames, 44100 Hz gives 8820 + 1234 = 10054 frames and 8000 Hz
        // gives 2834.
        const Bytes data = soundfixture::Signal(c.encoding, frames, c.rate);
        std::vector<std::string> args {"-o", "out.pcm", "--force", c.name};
        if (c.format == 0) {
            ASSERT_TRUE(WriteFile(dir / c.name, data));
            // The options go in at the front, ahead of "-o out.pcm --force" and the input name.
            args.insert(args.begin(),
                        {"--raw", RawEncodingName(c.encoding), "--rate", std::to_string(c.rate)});
        } else {
            ASSERT_TRUE(soundfixture::WriteWithLibsndfile(dir / c.name, c.format, c.encoding,
                                                          c.rate, data));
        }
        const TResult r = RunCxdecode(dir, args);
        ASSERT_EQ(r.Status, 0) << r.Err;
        const Bytes out = ReadFile(dir / "out.pcm");
        // The raw output keeps the input's encoding, so its size must equal the input's sample
        // bytes; checking the size first fails a wrong length before the byte compare.
        ASSERT_EQ(out.size(), data.size());
        EXPECT_TRUE(out == Expected(data, c.encoding, c.rate));
    }
}

// One 24-bit FLAC input is decoded to each output type, which is picked by the -o extension alone,
// and every result must hold the same reference samples.
TEST(CxdecodeFormats, OutputContainersHoldTheDecodedSamples)
{
    TTempDir dir;
    const Bytes data = soundfixture::Signal(TSampleEncoding::S24, 30000, 48000);
    ASSERT_TRUE(soundfixture::WriteWithLibsndfile(
            dir / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, TSampleEncoding::S24, 48000, data));
    const Bytes expected = Expected(data, TSampleEncoding::S24, 48000);
    for (const char *name : {"out.wav", "out.flac", "out.rf64", "out.w64", "out.raw"}) {
        SCOPED_TRACE(name);
        const TResult r = RunCxdecode(dir, {"in.flac", "-o", name});
        ASSERT_EQ(r.Status, 0) << r.Err;
        // Containers read back with libsndfile itself, not with our readers.
        Bytes got;
        if (std::string(name) == "out.raw") {
            got = ReadFile(dir / name);
        } else {
            // Zeroed as libsndfile expects when opening a file that has a header for reading; it
            // fills in rate, channels and frames.
            SF_INFO info {};
            SNDFILE *file = sf_open((dir / name).c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
            EXPECT_EQ(info.samplerate, 48000);
            EXPECT_EQ(info.channels, 2);
            // Interleaved stereo, so there are two ints per frame.
            std::vector<int> ints(size_t(info.frames) * 2);
            // libsndfile returns each sample in the top bits of a 32-bit int, so a 24-bit sample
            // 0x123456 comes back as 0x12345600.
            EXPECT_EQ(sf_readf_int(file, ints.data(), info.frames), info.frames);
            sf_close(file);
            // Shifting right by 8 on the unsigned value restores the 24-bit pattern (0x12345600
            // becomes 0x123456), and PutLe writes its three low bytes little-endian, which gives
            // the raw s24le layout of expected.
            for (int v : ints)
                PutLe(got, uint32_t(v) >> 8, 3);
        }
        EXPECT_TRUE(got == expected);
    }
    // The WAV output is the canonical head the window writes.
    const Bytes wav = ReadFile(dir / "out.wav");
    // Only the 44-byte head is compared here, since the loop has already checked the samples.
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(Slice(wav, 0, 44),
              Slice(BuildWav({.SampleRate = 48000, .BitsPerSample = 24, .Data = expected}), 0, 44));
}

TEST(CxdecodeFormats, FloatOutputEqualsTheWindowsDecodeOfTheSamplesAsFloat)
{
    TTempDir dir;
    // Loud enough that the expanded signal passes full scale.
    Bytes data16 = soundfixture::Signal(TSampleEncoding::S16, 20000, 44100);
    // The input is 16-bit, but --sample-format f32 asks for float output, so a value past full
    // scale has somewhere to go.
    const Bytes input = BuildWav({.Data = data16});
    ASSERT_TRUE(WriteFile(dir / "in.wav", input));
    const TResult r = RunCxdecode(dir, {"--sample-format", "f32", "in.wav", "-o", "out.wav"});
    ASSERT_EQ(r.Status, 0) << r.Err;

    // The same samples stored as 32-bit float, as the window would take them.
    std::vector<double> l(20000), rr(20000);
    // DecodeBlock takes a length in bytes (20000 frames of 4 bytes) and splits the frames into the
    // left and right arrays as doubles.
    DecodeBlock(StereoFormat(TSampleEncoding::S16), data16.data(),
                static_cast<uint32_t>(data16.size()), l.data(), rr.data());
    // Each frame is two 4-byte floats, so 20000 frames need 160000 bytes.
    Bytes asFloat(20000 * 8);
    EncodeBlock(StereoFormat(TSampleEncoding::F32), l.data(), rr.data(),
                static_cast<uint32_t>(asFloat.size()), asFloat.data());
    // Format tag 3 marks IEEE float data in a WAV head, so the whole file can be compared byte for
    // byte with cxdecode's output.
    const Bytes floatWav = BuildWav({.FormatTag = 3,
                                     .BitsPerSample = 32,
                                     .Data = Expected(asFloat, TSampleEncoding::F32, 44100)});
    const Bytes out = ReadFile(dir / "out.wav");
    EXPECT_TRUE(out == floatWav);
    // Nothing clipped: some decoded samples lie beyond full scale.
    bool beyond = false;
    // The loop starts past the 44-byte head and steps one 4-byte float at a time; the i + 4 bound
    // keeps a partial float at the end from being read.
    for (size_t i = 44; i + 4 <= out.size(); i += 4) {
        float v;
        // memcpy reads the float without relying on the alignment of the byte buffer.
        std::memcpy(&v, &out[i], 4);
        beyond = beyond || std::fabs(v) > 1.0f;
    }
    // If the output had been clamped to full scale, beyond would stay false.
    EXPECT_TRUE(beyond);
}

// Channel Which (0 left, 1 right) of interleaved stereo Data.
Bytes Channel(const Bytes &Data, TSampleEncoding Encoding, int Which)
{
    // Channel starts at Which samples in and steps one frame of two samples; for S24 the right
    // channel reads offsets 3, 9, 15 and so on. The bound drops a trailing partial sample.
    const size_t sample = SampleBytes(Encoding);
    Bytes out;
    for (size_t i = Which * sample; i + sample <= Data.size(); i += 2 * sample)
        out.insert(out.end(), Data.begin() + long(i), Data.begin() + long(i + sample));
    return out;
}

// Two mono files, split from one stereo signal, must decode exactly as the interleaved stereo data
// does.
TEST(CxdecodeFormats, PairOfMonoFilesDecodesAsTheStereoFile)
{
    TTempDir dir;
    struct Case
    {
        const char *ext;
        // With 0 each mono file is written by BuildWav, and otherwise by libsndfile with one
        // channel.
        int format; // libsndfile's, 0: our WAV builder
        TSampleEncoding encoding;
        uint32_t rate;
    } cases[] = {
            {".wav", 0, TSampleEncoding::S24, 48000},
            {".wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, TSampleEncoding::S24, 96000},
            {".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, TSampleEncoding::S16, 44100},
            {".w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, TSampleEncoding::F32, 88200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " " + RawEncodingName(c.encoding));
        // At 48000 Hz this is 9600 + 321 = 9921 frames per channel.
        const uint32_t frames = c.rate / 5 + 321;
        const Bytes data = soundfixture::Signal(c.encoding, frames, c.rate);
        const std::string left = std::string("take_L") + c.ext,
                          right = std::string("take_R") + c.ext;
        for (int side = 0; side < 2; ++side) {
            const Bytes mono = Channel(data, c.encoding, side);
            const std::string name = side == 0 ? left : right;
            // BitsPerSample follows the encoding: 3 bytes gives 24 and 2 bytes gives 16.
            if (c.format == 0)
                ASSERT_TRUE(
                        WriteFile(dir / name,
                                  BuildWav({.Channels = 1,
                                            .SampleRate = c.rate,
                                            .BitsPerSample = uint16_t(8 * SampleBytes(c.encoding)),
                                            .Data = mono})));
            else
                ASSERT_TRUE(soundfixture::WriteWithLibsndfile(dir / name, c.format, c.encoding,
                                                              c.rate, mono, 1));
        }
        const TResult r = RunCxdecode(dir, {"--pair", left, right, "-o", "out.pcm", "--force"});
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_TRUE(ReadFile(dir / "out.pcm") == Expected(data, c.encoding, c.rate));
    }

    // Without -o the output is named after the left file, and it is the
    // stereo file's own decode, head and all.
    const Bytes data = soundfixture::Signal(TSampleEncoding::S24, 20000, 48000);
    ASSERT_TRUE(WriteFile(dir / "stereo.wav",
                          BuildWav({.SampleRate = 48000, .BitsPerSample = 24, .Data = data})));
    // This decode, named explicitly, is the yardstick for the pair decode below.
    ASSERT_EQ(RunCxdecode(dir, {"stereo.wav", "-o", "stereo_dec.wav"}).Status, 0);
    for (int side = 0; side < 2; ++side)
        ASSERT_TRUE(WriteFile(dir / (side == 0 ? "cap_L.wav" : "cap_R.wav"),
                              BuildWav({.Channels = 1,
                                        .SampleRate = 48000,
                                        .BitsPerSample = 24,
                                        .Data = Channel(data, TSampleEncoding::S24, side)})));
    // With no -o, the output is the left name with _dec before its extension, cap_L_dec.wav, and
    // it must match the stereo decode down to the head.
    const TResult r = RunCxdecode(dir, {"--pair", "cap_L.wav", "cap_R.wav"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(ReadFile(dir / "cap_L_dec.wav") == ReadFile(dir / "stereo_dec.wav"));
}

TEST(CxdecodeFormats, PairRefusalsSayWhatDiffers)
{
    TTempDir dir;
    // 6000 frames give a 24-bit mono channel of 18000 bytes.
    const Bytes data = soundfixture::Signal(TSampleEncoding::S24, 6000, 48000);
    const Bytes mono = Channel(data, TSampleEncoding::S24, 0);
    auto wav = [](uint32_t Rate, uint16_t Bits, uint16_t Channels, const Bytes &Data) {
        return BuildWav(
                {.Channels = Channels, .SampleRate = Rate, .BitsPerSample = Bits, .Data = Data});
    };
    ASSERT_TRUE(WriteFile(dir / "L.wav", wav(48000, 24, 1, mono)));
    ASSERT_TRUE(WriteFile(dir / "R44.wav", wav(44100, 24, 1, mono)));
    // 4000 bytes hold 2000 16-bit frames, so the length differs as well as the format; the case
    // expects the format message, so that difference is reported first.
    ASSERT_TRUE(WriteFile(dir / "R16.wav", wav(48000, 16, 1, Slice(mono, 0, 4000))));
    // Dropping 3 bytes removes exactly one 24-bit frame, which gives the 5999 in the expected
    // message.
    ASSERT_TRUE(WriteFile(dir / "Rshort.wav", wav(48000, 24, 1, Slice(mono, 0, mono.size() - 3))));
    // Same rate, bits and frame count as L.wav but two channels, so only the mono rule can refuse
    // it.
    ASSERT_TRUE(WriteFile(dir / "Rstereo.wav", wav(48000, 24, 2, data)));
    ASSERT_TRUE(WriteFile(dir / "R.wav", wav(48000, 24, 1, mono)));
    // These bytes are checked after every case, including the one that names R.wav as its own
    // output with --force.
    const Bytes right = ReadFile(dir / "R.wav");
    struct Case
    {
        std::vector<std::string> args;
        int status;
        std::string error; // part of standard error
    } cases[] = {
            {{"--pair", "L.wav", "R44.wav", "-o", "o.wav"},
             1,
             "cxdecode: L.wav: error: Cannot pair with R44.wav: the sample rates differ (48000 Hz "
             "and 44100 Hz)"},
            {{"--pair", "L.wav", "R16.wav", "-o", "o.wav"},
             1,
             "the sample formats differ (s24le and s16le)"},
            {{"--pair", "L.wav", "Rshort.wav", "-o", "o.wav"},
             1,
             "the lengths differ (6000 and 5999 frames)"},
            {{"--pair", "L.wav", "Rstereo.wav", "-o", "o.wav"}, 1, "both files must be mono"},
            {{"--pair", "L.wav", "missing.wav", "-o", "o.wav"},
             1,
             "cxdecode: missing.wav: error: Cannot open"},
            {{"--pair", "L.wav", "R.wav", "-o", "R.wav", "--force"},
             1,
             "cxdecode: R.wav: error: Cannot access"},
            {{"--pair", "L.wav", "R.wav", "x.wav", "-o", "o.wav"}, 2, "--pair"},
            {{"--pair", "L.wav", "R.wav", "--raw", "s24le", "--rate", "48000", "-o", "o.wav"},
             2,
             "excludes"},
    };
    // Status 1 marks a file that cannot be used and 2 a bad command line; neither -o o.wav nor the
    // default name L_dec.wav may be left behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        const TResult r = RunCxdecode(dir, c.args);
        EXPECT_EQ(r.Status, c.status) << r.Err;
        EXPECT_NE(r.Err.find(c.error), std::string::npos) << r.Err;
        EXPECT_FALSE(std::filesystem::exists(dir / "o.wav"));
        EXPECT_FALSE(std::filesystem::exists(dir / "L_dec.wav"));
        EXPECT_TRUE(ReadFile(dir / "R.wav") == right);
    }
}

TEST(CxdecodeFormats, KeepMetadataCarriesListAndBextAfterTheData)
{
    TTempDir dir;
    const Bytes data = soundfixture::Signal(TSampleEncoding::S16, 9000, 44100);
    const Bytes expected = Expected(data, TSampleEncoding::S16, 44100);
    // Both odd-sized: a pad byte follows each.
    Bytes list = AsBytes("INFOINAM");
    // The INAM size of 7 counts the 6 letters and the NUL pushed after them, so the LIST body is 8
    // + 4 + 7 = 19 bytes, odd, like the 603-byte bext.
    Append(list, Le32(7));
    Append(list, AsBytes("Side A"));
    list.push_back(0);
    const Bytes bext = Pattern(603, 9);
    // LIST before the data, bext after it, and chunks that are not kept.
    ASSERT_TRUE(WriteFile(dir / "in.wav",
                          BuildWav({.Data = data,
                                    .BeforeData = {{"LIST", list}, {"fact", Le32(9000)}},
                                    .AfterData = {{"bext", bext}, {"junk", Pattern(6)}}})));

    // The LIST gains a note of how the file was decoded.
    const std::string note
            = ProvenanceText({"cxdecode", OSTREL_RELEASE_VERSION, TCXMode::CX20, -10.0});
    // The expected LIST is the input's INFO list with the provenance entry added.
    const Bytes noted = WithInfoEntry(list, ProvenanceInfoId, note);
    // The kept file has the LIST, with its note, and the bext after the data, while fact and junk
    // are not carried over.
    const TResult kept = RunCxdecode(dir, {"--keep-metadata", "in.wav", "-o", "kept.wav"});
    ASSERT_EQ(kept.Status, 0) << kept.Err;
    EXPECT_TRUE(ReadFile(dir / "kept.wav")
                == BuildWav({.Data = expected, .AfterData = {{"LIST", noted}, {"bext", bext}}}));

    // A WAV stream keeps them before its data, which runs to its end.
    const TResult stream = RunCxdecode(dir, {"--keep-metadata", "in.wav", "-o", "-"});
    ASSERT_EQ(stream.Status, 0) << stream.Err;
    Bytes streamed = BuildWav({.Data = expected, .BeforeData = {{"LIST", noted}, {"bext", bext}}});
    // The data chunk ends the stream, so its 4-byte size field sits just before the sample bytes;
    // that field and the RIFF size at offset 4 are both set to all ones.
    const size_t dataSize = streamed.size() - expected.size() - 4;
    for (size_t at : {size_t(4), dataSize})
        std::fill(streamed.begin() + long(at), streamed.begin() + long(at) + 4, 0xFF);
    EXPECT_TRUE(Bytes(stream.Out.begin(), stream.Out.end()) == streamed);
    // A WAV stream carries the chunks, so no "not kept" note may appear.
    EXPECT_EQ(stream.Err.find("kept in a WAV output only"), std::string::npos) << stream.Err;

    // An empty chunk that ends the form is one of its chunks; being no INFO
    // list, the note comes in a LIST of its own.
    ASSERT_TRUE(
            WriteFile(dir / "empty.wav", BuildWav({.Data = data, .AfterData = {{"LIST", {}}}})));
    // The empty LIST must be kept, and the note, finding no INFO list to join, gets a LIST of its
    // own after it.
    ASSERT_EQ(RunCxdecode(dir, {"--keep-metadata", "empty.wav", "-o", "empty_dec.wav"}).Status, 0);
    EXPECT_TRUE(ReadFile(dir / "empty_dec.wav")
                == BuildWav({.Data = expected,
                             .AfterData
                             = {{"LIST", {}}, {"LIST", InfoBody({{ProvenanceInfoId, note}})}}}));

    // Without the option: the window's bytes, nothing after the data.
    ASSERT_EQ(RunCxdecode(dir, {"in.wav", "-o", "plain.wav"}).Status, 0);
    // Without --keep-metadata the output is just the builder's plain head and data.
    EXPECT_TRUE(ReadFile(dir / "plain.wav") == BuildWav({.Data = expected}));

    // Another output container cannot carry them: decoded, and said.
    const TResult flac = RunCxdecode(dir, {"--keep-metadata", "in.wav", "-o", "out.flac"});
    // Metadata that cannot be kept does not fail the run; it is reported on standard error.
    EXPECT_EQ(flac.Status, 0) << flac.Err;
    EXPECT_NE(flac.Err.find("cxdecode: out.flac: note: bext chunk: not kept in a FLAC output"),
              std::string::npos)
            << flac.Err;

    // A WAV that libsndfile reads (here with the extensible tag) keeps them too.
    ASSERT_TRUE(soundfixture::WriteWithLibsndfile(dir / "ext.wav",
                                                  SF_FORMAT_WAVEX | SF_FORMAT_PCM_16,
                                                  TSampleEncoding::S16, 44100, data));
    Bytes ext = ReadFile(dir / "ext.wav");
    Append(ext, Chunk("LIST", list));
    // The appended LIST makes the file longer, so the RIFF size at offset 4 is rewritten as the
    // file size minus the 8 bytes of "RIFF" and the size field itself.
    const Bytes riffSize = Le32(uint32_t(ext.size() - 8));
    std::copy(riffSize.begin(), riffSize.end(), ext.begin() + 4);
    ASSERT_TRUE(WriteFile(dir / "ext.wav", ext));
    const TResult fromExt = RunCxdecode(dir, {"--keep-metadata", "ext.wav", "-o", "ext_dec.wav"});
    ASSERT_EQ(fromExt.Status, 0) << fromExt.Err;
    // The output has the builder's plain head rather than the extensible one, and only the LIST,
    // with its note, after the data.
    EXPECT_TRUE(ReadFile(dir / "ext_dec.wav")
                == BuildWav({.Data = expected, .AfterData = {{"LIST", noted}}}));
}

TEST(CxdecodeFormats, PipesCarryRawOrAStreamedWav)
{
    TTempDir dir;
    const Bytes data = soundfixture::Signal(TSampleEncoding::S16, 12345, 44100);
    ASSERT_TRUE(WriteFile(dir / "x.pcm", data));
    // The expected bytes use CX15 because every run in this test passes --mode cx15.
    const Bytes expected = Expected(data, TSampleEncoding::S16, 44100, TCXMode::CX15);

    // cat x.pcm | cxdecode --raw s16le --rate 44100 -o - -
    const TResult raw = RunCxdecode(
            dir, {"--mode", "cx15", "--raw", "s16le", "--rate", "44100", "-o", "-", "-"}, {},
            dir / "x.pcm");
    // The fourth argument feeds x.pcm to standard input, and "-" as the input reads it there.
    ASSERT_EQ(raw.Status, 0) << raw.Err;
    EXPECT_TRUE(Bytes(raw.Out.begin(), raw.Out.end()) == expected);
    // The summary goes to standard error, and so does the warning of this
    // signal's clipped samples (the count is the codec's, on every path).
    const std::vector<std::string> rawLines = Lines(raw.Err);
    // With the samples on standard output, standard error must hold exactly two lines: the summary
    // and the clipping warning.
    ASSERT_EQ(rawLines.size(), 2u) << raw.Err;
    // rfind with position 0 tests that the line starts with the given text.
    EXPECT_EQ(rawLines[0].rfind("- -> standard output: 12345 frames", 0), 0u) << raw.Err;
    EXPECT_NE(rawLines[0].find(" samples clipped"), std::string::npos) << raw.Err;
    EXPECT_EQ(rawLines[1].rfind("cxdecode: standard output: warning: ", 0), 0u) << raw.Err;

    // A WAV input gives a WAV stream whose sizes say "unknown".
    ASSERT_TRUE(WriteFile(dir / "x.wav", BuildWav({.Data = data})));
    const TResult wav = RunCxdecode(dir, {"--mode", "cx15", "x.wav", "-o", "-"});
    ASSERT_EQ(wav.Status, 0) << wav.Err;
    const Bytes stream(wav.Out.begin(), wav.Out.end());
    ASSERT_GE(stream.size(), 44u);
    // In the 44-byte head, offset 4 is the RIFF size and offset 40 the data size; all ones stands
    // for a length not known while streaming.
    EXPECT_EQ(GetLe32(stream, 4), 0xFFFFFFFFu);
    EXPECT_EQ(GetLe32(stream, 40), 0xFFFFFFFFu);
    EXPECT_TRUE(Slice(stream, 44) == expected);

    // A stream cut inside a frame: the whole frames are decoded, and the run fails.
    ASSERT_TRUE(WriteFile(dir / "cut.pcm", Slice(data, 0, data.size() - 1)));
    // One byte short of 12345 frames leaves 12344 whole frames and 3 stray bytes.
    const TResult cut = RunCxdecode(
            dir, {"--mode", "cx15", "--raw", "s16le", "--rate", "44100", "-o", "-", "-"}, {},
            dir / "cut.pcm");
    // The whole frames are still written, but the run reports failure.
    EXPECT_EQ(cut.Status, 1);
    EXPECT_NE(cut.Err.find(
                      "cxdecode: standard input: error: Input file could not be read completely"),
              std::string::npos)
            << cut.Err;
    // The output is the reference decode minus its last 4-byte frame, 12344 × 4 bytes.
    EXPECT_TRUE(Bytes(cut.Out.begin(), cut.Out.end()) == Slice(expected, 0, data.size() - 4));
}

// Each case must fail with its status and message and create no output; 2 marks a bad command line
// and 1 input or output that cannot be used.
TEST(CxdecodeFormats, RefusalsSayWhatToDoAndCreateNothing)
{
    TTempDir dir;
    const Bytes data = soundfixture::Signal(TSampleEncoding::S16, 1000, 44100);
    ASSERT_TRUE(WriteFile(dir / "x.pcm", data));
    ASSERT_TRUE(WriteFile(dir / "x.wav", BuildWav({.Data = data})));
    struct Case
    {
        std::vector<std::string> args;
        int status;
        std::string error; // part of standard error
        const char *output; // must not exist afterwards
    } cases[] = {
            {{"x.wav", "--sample-format", "f32", "-o", "f.flac"},
             1,
             "FLAC takes 16- and 24-bit",
             "f.flac"},
            {{"x.wav", "--sample-format", "s32", "-o", "s.flac"},
             1,
             "FLAC takes 16- and 24-bit",
             "s.flac"},
            {{"x.pcm"}, 1, "cxdecode: x.pcm: error: headerless samples need --raw", "x_dec.pcm"},
            {{"x.wav", "-o", "x.mp3"}, 1, "Output type not known", "x.mp3"},
            {{"--raw", "s16le", "x.pcm"}, 2, "--rate", "x_dec.pcm"},
            {{"--raw", "s16le", "--rate", "4000", "x.pcm"}, 2, "--rate", "x_dec.pcm"},
            {{"-", "-o", "y.wav"},
             1,
             "cxdecode: standard input: error: no WAV, RF64, W64, FLAC or AIFF head; headerless "
             "samples need --raw",
             "y.wav"},
            {{"-"}, 2, "needs -o", "-_dec"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.output);
        // Every case gets x.pcm on standard input, though only the cases naming "-" read it.
        const TResult r = RunCxdecode(dir, c.args, {}, dir / "x.pcm");
        EXPECT_EQ(r.Status, c.status) << r.Err;
        EXPECT_NE(r.Err.find(c.error), std::string::npos) << r.Err;
        // The cases that fail without a name given by -o are checked against the default name,
        // such as x_dec.pcm or -_dec.
        EXPECT_FALSE(std::filesystem::exists(dir / c.output));
    }
}

} // namespace
