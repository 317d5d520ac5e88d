// SPDX-License-Identifier: GPL-3.0-or-later
#include "pcm/SampleEncoding.h"

// S32 and F32 both take 4 bytes. The final return is reached only for a value outside the
// enumeration.
uint32_t SampleBytes(TSampleEncoding Encoding)
{
    switch (Encoding) {
    case TSampleEncoding::S16:
        return 2;
    case TSampleEncoding::S24:
        return 3;
    case TSampleEncoding::S32:
    case TSampleEncoding::F32:
        return 4;
    }
    return 0;
}

const char *RawEncodingName(TSampleEncoding Encoding)
{
    switch (Encoding) {
    case TSampleEncoding::S16:
        return "s16le";
    case TSampleEncoding::S24:
        return "s24le";
    case TSampleEncoding::S32:
        return "s32le";
    case TSampleEncoding::F32:
        return "f32le";
    }
    return "";
}

// Each encoding's name is compared in turn, so parsing and naming use the same table. The match is
// exact and case-sensitive, so "S16LE" or "s16" gives nullopt.
std::optional<TSampleEncoding> ParseRawEncoding(std::string_view Name)
{
    for (TSampleEncoding e :
         {TSampleEncoding::S16, TSampleEncoding::S24, TSampleEncoding::S32, TSampleEncoding::F32})
        if (Name == RawEncodingName(e))
            return e;
    return std::nullopt;
}

const char *SampleFormatName(TSampleEncoding Encoding)
{
    switch (Encoding) {
    case TSampleEncoding::S16:
        return "s16";
    case TSampleEncoding::S24:
        return "s24";
    case TSampleEncoding::S32:
        return "s32";
    case TSampleEncoding::F32:
        return "f32";
    }
    return "";
}

// The same exact match is used for --sample-format. "same" and any unknown text give nullopt,
// which PlanOutput takes to mean the input's encoding is kept.
std::optional<TSampleEncoding> ParseSampleFormat(std::string_view Name)
{
    for (TSampleEncoding e :
         {TSampleEncoding::S16, TSampleEncoding::S24, TSampleEncoding::S32, TSampleEncoding::F32})
        if (Name == SampleFormatName(e))
            return e;
    return std::nullopt;
}
