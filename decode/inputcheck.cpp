/*
 * Decides whether an input file is decoded and whether an output may be created, and proposes
 * output names. AcceptInput walks an opened reader through head parsing, CheckFormat and the job's
 * own check, turning the first refusal into a user text via HeaderErrorText or FormatErrorText.
 * TOutputRefusal resolves every input once at construction, by device and inode and by resolved
 * path, then resolves each output again whenever Refuses is asked. ProposeOutputName and
 * DecodedName work on the string alone.
 */
#include "decode/inputcheck.h"

#include "decode/UserTexts.h"

#include <optional>
#include <system_error>

#include <sys/stat.h>

TFormatCheck CheckFormat(const TWavHeader &Header)
{
    // The channel test runs before the rate, so a six-channel file at 22050 Hz reports channels,
    // not rate.
    if (Header.Channels > 2)
        return ChannelsNotSupported;
    if (Header.SampleRate != 44100 && Header.SampleRate != 48000 && Header.SampleRate != 96000)
        return RateNotSupported;
    // Tag 1 passes at any bit width, tag 3 only at 32 bits, so a 64-bit float file is refused.
    if (Header.FormatTag == 1)
        return FormatOk;
    if (Header.FormatTag == 3 && Header.BitsPerSample == 32)
        return FormatOk;
    return FormatNotSupported;
}

const char *HeaderErrorText(int ReadHeaderResult)
{
    switch (ReadHeaderResult) {
    case HeadOk:
        return nullptr;
    case HeadNoRiff:
        return SNoRiffFile;
    case HeadNoWave:
        return SNoWavFile;
    case HeadNoFmt:
        return SNoFmtChunk;
    case HeadNoData:
        return SNoDataChunk;
    case HeadFmtTooShort:
        return SFmtTooShort;
    default:
        // A head the reader cannot serve in blocks: not a format we decode.
        return SFormatNotSupported;
    }
}

const char *FormatErrorText(int CheckFormatResult)
{
    switch (CheckFormatResult) {
    case FormatOk:
        return nullptr;
    case ChannelsNotSupported:
        return SChannelsNotSupported;
    case RateNotSupported:
        return SRateNotSupported;
    default:
        return SFormatNotSupported;
    }
}

TInputAcceptance AcceptInput(TWavFileIn &WavIn)
{
    if (!WavIn.Open())
        return {TInputCheck::CannotOpen, SCannotOpen};
    // Each refusal before the job check closes the reader; the JobRefuses return below leaves it
    // open and parsed.
    if (const char *text = HeaderErrorText(WavIn.ReadHeader())) {
        WavIn.Close();
        return {TInputCheck::BadHead, text};
    }
    if (const char *text = FormatErrorText(CheckFormat(WavIn.Header()))) {
        WavIn.Close();
        return {TInputCheck::BadFormat, text};
    }
    const TJobResult job = CheckJobInput(WavIn.Channels(), WavIn.BlockAlign(), WavIn.FormatTag(),
                                         WavIn.BitsPerSample());
    if (job != TJobResult::Done)
        return {TInputCheck::JobRefuses, JobResultText(job), job};
    return {};
}

namespace {

std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::string &Path)
{
    struct stat st
    {
    };
    // A file that does not exist gives no identity, so it can then match only by resolved path.
    if (stat(Path.c_str(), &st) != 0)
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

// The path resolved as far as it exists, so that a file that does not exist
// yet is still recognised under another spelling; empty when it cannot be.
std::filesystem::path Resolved(const std::string &Path)
{
    std::error_code error;
    // Absolute first: a relative path none of whose parts exist comes back unresolved.
    const std::filesystem::path absolute = std::filesystem::absolute(Path, error);
    if (error)
        return {};
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    return error ? std::filesystem::path() : resolved.lexically_normal();
}

} // namespace

TOutputRefusal::TOutputRefusal(const std::vector<std::string> &Inputs,
                               const std::vector<std::string> &Outputs)
    : Outputs(Outputs)
{
    for (const std::string &input : Inputs) {
        if (const auto id = FileIdentity(input))
            InputFiles.insert(*id);
        if (auto path = Resolved(input); !path.empty())
            InputPaths.insert(std::move(path));
    }
    // emplace keeps an existing key, so each resolved path maps to the lowest index that produced
    // it.
    for (std::size_t i = 0; i < Outputs.size(); ++i)
        if (auto path = Resolved(Outputs[i]); !path.empty())
            FirstOutput.emplace(std::move(path), i);
}

bool TOutputRefusal::Refuses(std::size_t Index) const
{
    const std::string &output = Outputs.at(Index);
    // Identity and path are taken again at this call, so an output file created since construction
    // can still match an input by device and inode.
    const auto id = FileIdentity(output);
    const std::filesystem::path path = Resolved(output);
    if ((id && InputFiles.count(*id)) || (!path.empty() && InputPaths.count(path)))
        return true;
    const auto first = FirstOutput.find(path);
    // Only later duplicates are refused: with outputs a.wav and ./a.wav, Refuses(0) is false and
    // Refuses(1) is true.
    return first != FirstOutput.end() && first->second != Index;
}

namespace {

size_t CodePoints(const std::string &Text)
{
    size_t count = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx): "é" stored as C3 A9
    // counts 1.
    for (const char c : Text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

} // namespace

std::string ProposeOutputName(const std::string &InputName, const std::string &Suffix)
{
    if (InputName == "input.wav")
        return "input" + Suffix + ".wav";
    if (CodePoints(InputName) >= 240)
        return "output.wav";
    return DecodedName(InputName, Suffix);
}

std::string DecodedName(const std::string &InputName, const std::string &Suffix)
{
    const size_t nameStart
            = InputName.rfind('/') == std::string::npos ? 0 : InputName.rfind('/') + 1;
    size_t dot = InputName.rfind('.');
    // A dot in a folder name is ignored: "dir.v2/take" gives "dir.v2/take_dec".
    if (dot == std::string::npos || dot < nameStart)
        dot = InputName.size();
    return InputName.substr(0, dot) + Suffix + InputName.substr(dot);
}
