// SPDX-License-Identifier: GPL-3.0-or-later
#include "open/InputAcceptance.h"
#include "open/OutputNames.h"
#include "open/OutputRefusal.h"

#include "support/TempDir.h"
#include "support/TestSignal.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

using namespace testkit;

// Each row pairs a header with the code CheckFormat must return and the text FormatErrorText gives
// for that code, with 0 meaning accepted and no text. Rows with two bad fields show which check
// wins. With 3 channels at 22050 Hz the result is -2, the channel code. With 0 Hz and tag 3 at 64
// bits it is -3, the rate code. So channels are checked before rate, and rate before format.
TEST(CheckFormat, AcceptsAndRefusesInTheOrderChannelsRateFormat)
{
    struct Case
    {
        uint16_t Channels;
        uint32_t Rate;
        uint16_t Tag, Bits;
        int Expected;
        const char *Text;
    };
    // Tag 1 is accepted at any width, including 8 bits. Tag 3 is accepted at 32 bits but not at
    // 64. Tags 2 and 65534 are refused outright. Mono and zero-channel headers pass this check.
    const Case cases[] = {
            {2, 44100, 1, 16, 0, nullptr},
            {2, 48000, 1, 24, 0, nullptr},
            {2, 96000, 3, 32, 0, nullptr},
            {1, 44100, 1, 16, 0, nullptr}, // the job refuses it later
            {0, 44100, 1, 16, 0, nullptr},
            {2, 44100, 1, 8, 0, nullptr}, // integer PCM of any width
            {3, 22050, 1, 16, -2, "Not supported number of audio channels: "},
            {8, 44100, 1, 16, -2, "Not supported number of audio channels: "},
            {2, 22050, 1, 16, -3, "Not supported sampling rate: "},
            {2, 0, 3, 64, -3, "Not supported sampling rate: "},
            {2, 44100, 3, 64, -1, "Not supported audio format: "},
            {2, 44100, 65534, 16, -1, "Not supported audio format: "},
            {2, 48000, 2, 16, -1, "Not supported audio format: "},
    };
    for (const Case &c : cases) {
        // The trace labels each failed expectation with the row's fields, since one test walks
        // every row.
        SCOPED_TRACE(testing::Message() << c.Channels << " ch, " << c.Rate << " Hz, tag " << c.Tag
                                        << ", " << c.Bits << " bit");
        TWavHeader head;
        head.Channels = c.Channels;
        head.SampleRate = c.Rate;
        head.FormatTag = c.Tag;
        head.BitsPerSample = c.Bits;
        EXPECT_EQ(CheckFormat(head), c.Expected);
        if (c.Text)
            EXPECT_STREQ(FormatErrorText(c.Expected), c.Text);
        else
            EXPECT_EQ(FormatErrorText(c.Expected), nullptr);
    }
}

// Results 0 and -1 to -4 come back as fixed prefixes, with no text for success. The two named
// reader results get their own texts, and HeadBlockTooLarge shares the format-refusal text.
TEST(HeaderErrorText, NamesEachReaderResult)
{
    EXPECT_EQ(HeaderErrorText(0), nullptr);
    EXPECT_STREQ(HeaderErrorText(-1), "No RIFF File: ");
    EXPECT_STREQ(HeaderErrorText(-2), "No WAV File: ");
    EXPECT_STREQ(HeaderErrorText(-3), "No fmt chunk in WAV File: ");
    EXPECT_STREQ(HeaderErrorText(-4), "No data chunk in WAV File: ");
    EXPECT_STREQ(HeaderErrorText(TWavFileIn::HeadBlockTooLarge), "Not supported audio format: ");
    EXPECT_STREQ(HeaderErrorText(TWavFileIn::HeadFmtTooShort), "fmt chunk too short in WAV File: ");
}

// "_dec" goes before the last dot of the file-name part only. A dot in a folder ("/old.rec/take")
// or a name with no dot gets "_dec" appended at the end. Both the extension's case and a name that
// is only ".wav" are kept as they are.
TEST(ProposeOutputName, InsertsDecBeforeTheExtensionOfTheFileNamePart)
{
    // The folder takes 202 bytes, so len239 holds 33 'n's and len240 holds 34. The first still
    // gets "_dec"; the second falls back to "output.wav", so 240 is the first refused length.
    const std::string folder = "/" + std::string(200, 'f') + "/";
    const std::string len239 = folder + std::string(239 - folder.size() - 4, 'n') + ".wav";
    const std::string len240 = folder + std::string(240 - folder.size() - 4, 'n') + ".wav";
    // 150 two-byte characters: 300 bytes, but under 240 characters.
    std::string wide = "/";
    // Each pass adds one two-byte character, making the input 301 bytes plus ".wav". It still gets
    // "_dec", so the length limit counts characters rather than bytes.
    for (int i = 0; i < 150; ++i)
        wide += "\xC3\xA9";
    const struct
    {
        std::string Input, Expected;
    } cases[] = {
            {"/rec/side1.wav", "/rec/side1_dec.wav"},
            {"/rec/take.1.wav", "/rec/take.1_dec.wav"},
            {"/old.rec/take", "/old.rec/take_dec"},
            {"take", "take_dec"},
            {"side.WAV", "side_dec.WAV"},
            {"/rec/.wav", "/rec/_dec.wav"},
            {"input.wav", "input_dec.wav"},
            {len239, len239.substr(0, len239.size() - 4) + "_dec.wav"},
            {len240, "output.wav"},
            {wide + ".wav", wide + "_dec.wav"},
    };
    // These guard the length arithmetic above, so the two boundary rows really sit at 239 and 240.
    ASSERT_EQ(len239.size(), 239u);
    ASSERT_EQ(len240.size(), 240u);
    for (const auto &c : cases) {
        // Only the first 40 characters are traced, so the long inputs stay readable in failure
        // output.
        SCOPED_TRACE(c.Input.substr(0, 40));
        EXPECT_EQ(ProposeOutputName(c.Input), c.Expected);
    }
}

// A refusal goes by which file a name reaches, not by content. The same path, a symbolic link, a
// hard link and a "." spelling are all refused. A byte-identical copy is not refused.
TEST(OutputRefusal, RefusesAnInputUnderAnyNameAndAnOutputTwoInputsShare)
{
    TTempDir dir;
    WriteFile(dir / "a.wav", {1, 2, 3});
    WriteFile(dir / "copy.wav", {1, 2, 3});
    // The symbolic and hard links give a.wav's file two more names, each a different spelling of
    // the same input.
    std::filesystem::create_symlink(dir / "a.wav", dir / "link.wav");
    std::filesystem::create_hard_link(dir / "a.wav", dir / "hard.wav");

    struct Case
    {
        const char *Name;
        std::string Input, Output;
        bool Refused;
    };
    const Case cases[] = {
            {"same path", dir / "a.wav", dir / "a.wav", true},
            {"symbolic link", dir / "a.wav", dir / "link.wav", true},
            {"hard link", dir / "hard.wav", dir / "a.wav", true},
            {"other spelling", dir / "a.wav", (dir.Path() / "." / "a.wav").string(), true},
            // Creating it would still be writing where the input is expected.
            {"missing input, same path", dir / "missing.wav", dir / "missing.wav", true},
            {"copy", dir / "a.wav", dir / "copy.wav", false},
            {"new output", dir / "a.wav", dir / "missing.wav", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case builds a refusal over one input and output pair and asks about index 0, its
        // only pair.
        EXPECT_EQ(TOutputRefusal({c.Input}, {c.Output}).Refuses(0), c.Refused);
    }

    // Two inputs proposing one output: the first may create it, the second not.
    const TOutputRefusal shared({dir / "x.wav", dir / "y.wav"},
                                {dir / "out.wav", (dir.Path() / "." / "out.wav").string()});
    // Output 1 names the same file as output 0 through a "." spelling. Only the later index is
    // refused, so the earlier one keeps the right to create it.
    EXPECT_FALSE(shared.Refuses(0));
    EXPECT_TRUE(shared.Refuses(1));
}

// The checks run in order: open, header, format, then the job's own rule. The result names the
// first one that fails. The input stays open only for JobRefuses and Accepted, and the earlier
// refusals close it.
TEST(AcceptInput, StopsAtTheFirstRefusalWithItsText)
{
    TTempDir dir;
    struct Case
    {
        const char *Name;
        // Leaving File empty writes nothing at the path, so the open step is what fails.
        std::optional<Bytes> File; // none: no file at all
        TInputCheck Result;
        const char *Text;
        bool OpenAfter;
    };
    const Case cases[] = {
            {"missing", std::nullopt, TInputCheck::CannotOpen, "Cannot open: ", false},
            {"not RIFF", Bytes(64, 'x'), TInputCheck::BadHead, "No RIFF File: ", false},
            {"22050 Hz", BuildWav({.SampleRate = 22050, .Data = Stereo16(10)}),
             TInputCheck::BadFormat, "Not supported sampling rate: ", false},
            {"mono", BuildWav({.Channels = 1, .Data = Bytes(40, 0)}), TInputCheck::JobRefuses,
             "Error: Input file must have 2 audio channels", true},
            {"8-bit stereo", BuildWav({.BitsPerSample = 8, .Data = Bytes(40, 0)}),
             TInputCheck::JobRefuses, "Error: Input file must have 16, 24 or 32 bit samples", true},
            {"16-bit stereo", BuildWav({.Data = Stereo16(10)}), TInputCheck::Accepted, nullptr,
             true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets its own file named after it, so no case reads a file another case wrote.
        const std::filesystem::path path = dir / (std::string(c.Name) + ".wav");
        if (c.File)
            WriteFile(path, *c.File);
        TWavFileIn in;
        in.Filename = path;
        const TInputAcceptance accepted = AcceptInput(in);
        EXPECT_EQ(accepted.Result, c.Result);
        if (c.Text)
            EXPECT_STREQ(accepted.Text, c.Text);
        else
            EXPECT_EQ(accepted.Text, nullptr);
        // This checks whether AcceptInput left the stream open for the caller.
        EXPECT_EQ(in.IsOpen(), c.OpenAfter);
    }
}

} // namespace
