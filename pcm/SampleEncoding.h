// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Sample encodings that foreign sources and sinks exchange with the codec, in
// the codec's byte layout: little-endian two's complement integers of 2, 3 or
// 4 bytes, or IEEE binary32, channels interleaved frame by frame.
enum class TSampleEncoding {
    S16,
    S24,
    S32,
    F32,
};

// Bytes of one sample: 2, 3, 4 or 4.
uint32_t SampleBytes(TSampleEncoding Encoding);

// "s16le", "s24le", "s32le", "f32le" (the names raw input and output go by).
const char *RawEncodingName(TSampleEncoding Encoding);
std::optional<TSampleEncoding> ParseRawEncoding(std::string_view Name);

// "s16", "s24", "s32", "f32" (the tools' --sample-format).
const char *SampleFormatName(TSampleEncoding Encoding);
std::optional<TSampleEncoding> ParseSampleFormat(std::string_view Name);
