#include "open/OutputNames.h"

#include <cstddef>

namespace {

size_t CodePoints(const std::string &Text)
{
    size_t count = 0;
    for (const char c : Text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

// Inserts Text before the extension of the file-name part of Name.
std::string BeforeExtension(const std::string &Name, const std::string &Text)
{
    const size_t slash = Name.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = Name.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        dot = Name.size();
    return Name.substr(0, dot) + Text + Name.substr(dot);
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
    return BeforeExtension(InputName, Suffix);
}

std::string PartialName(const std::string &Output)
{
    return BeforeExtension(Output, ".partial");
}
