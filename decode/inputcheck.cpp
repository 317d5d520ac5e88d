#include "decode/inputcheck.h"

#include <sys/stat.h>

int CheckFormat(const TWavHeader &Header)
{
    if (Header.Channels > 2)
        return -2;
    if (Header.SampleRate != 44100 && Header.SampleRate != 48000 && Header.SampleRate != 96000)
        return -3;
    if (Header.FormatTag == 1)
        return 0;
    if (Header.FormatTag == 3 && Header.BitsPerSample == 32)
        return 0;
    return -1;
}

const char *HeaderErrorText(int ReadHeaderResult)
{
    switch (ReadHeaderResult) {
    case 0:
        return nullptr;
    case -1:
        return SNoRiffFile;
    case -2:
        return SNoWavFile;
    case -3:
        return SNoFmtChunk;
    case -4:
        return SNoDataChunk;
    default:
        // A head the reader cannot serve in blocks: not a format we decode.
        return SFormatNotSupported;
    }
}

const char *FormatErrorText(int CheckFormatResult)
{
    switch (CheckFormatResult) {
    case 0:
        return nullptr;
    case -2:
        return SChannelsNotSupported;
    case -3:
        return SRateNotSupported;
    default:
        return SFormatNotSupported;
    }
}

namespace {

size_t CodePoints(const std::string &Text)
{
    size_t count = 0;
    for (const char c : Text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

} // namespace

std::string ProposeOutputName(const std::string &InputName)
{
    if (InputName == "input.wav")
        return "input_dec.wav";
    if (CodePoints(InputName) >= 240)
        return "output.wav";
    const size_t nameStart
            = InputName.rfind('/') == std::string::npos ? 0 : InputName.rfind('/') + 1;
    size_t dot = InputName.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        dot = InputName.size();
    return InputName.substr(0, dot) + "_dec" + InputName.substr(dot);
}

bool IsSameFile(const std::string &PathA, const std::string &PathB)
{
    struct stat a
    {
    };
    struct stat b
    {
    };
    if (stat(PathA.c_str(), &a) != 0 || stat(PathB.c_str(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
