/*
 * Converts interleaved little-endian PCM blocks to separate left and right double arrays and back.
 * SelectEncoding picks one of eight layouts from the job's block align, channel count and format
 * tag; DecodeBlock and EncodeBlock then dispatch to one template loop instantiated with the
 * matching per-sample reader or writer. Integer samples are scaled by their full scale to roughly
 * -1..1 and routed through binary32 both ways; float samples pass unscaled. ClipSample saturates
 * scaled values to the integer range before they are stored.
 */
#include "decode/pcmcodec.h"

#include <bit>
#include <cmath>

namespace {

// Two to the power 15, 23 and 31: the magnitude of the most negative sample of each width.
constexpr int64_t kFullScale16 = 32768;
constexpr int64_t kFullScale24 = 8388608;
constexpr int64_t kFullScale32 = 2147483648;

// Integer decoding: the sign-extended value goes through binary32 first, which
// drops the low bits of a 32-bit sample, then is scaled in double.
double ToUnit(int32_t Value, int64_t FullScale)
{
    // binary32 holds 24 significant bits, so 16 and 24-bit values convert exactly; 2147483647
    // rounds to 2147483648 and decodes as 1.0.
    const float Rounded = static_cast<float>(Value);
    return static_cast<double>(Rounded) / static_cast<double>(FullScale);
}

int32_t FromUnit(double Value, int64_t FullScale)
{
    // 1.0 at 16 bits scales to 32768, which ClipSample stores as 32767.
    const float Rounded = static_cast<float>(Value);
    return ClipSample(static_cast<double>(Rounded) * static_cast<double>(FullScale), FullScale);
}

double Get16(const uint8_t *p)
{
    const uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    // Sign extension by hand: 0xFFFF (65535) becomes 65535 - 65536 = -1.
    const int32_t v = u >= 32768u ? int32_t(u) - 65536 : int32_t(u);
    return ToUnit(v, kFullScale16);
}

double Get24(const uint8_t *p)
{
    const uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    // 0x800000 (8388608) becomes -8388608, the 24-bit minimum.
    const int32_t v = u >= 8388608u ? int32_t(u) - 16777216 : int32_t(u);
    return ToUnit(v, kFullScale24);
}

uint32_t GetU32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

double Get32(const uint8_t *p)
{
    return ToUnit(static_cast<int32_t>(GetU32(p)), kFullScale32);
}

double GetFloat(const uint8_t *p)
{
    // Float samples are read as stored, without scaling or clipping.
    return static_cast<double>(std::bit_cast<float>(GetU32(p)));
}

void PutU32(uint8_t *p, uint32_t u)
{
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}

void Put16(uint8_t *p, double Value)
{
    // A negative sample wraps to its two's complement, so -1 stores as FF FF.
    const uint32_t u = static_cast<uint32_t>(FromUnit(Value, kFullScale16));
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
}

void Put24(uint8_t *p, double Value)
{
    const uint32_t u = static_cast<uint32_t>(FromUnit(Value, kFullScale24));
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
}

void Put32(uint8_t *p, double Value)
{
    PutU32(p, static_cast<uint32_t>(FromUnit(Value, kFullScale32)));
}

void PutFloat(uint8_t *p, double Value)
{
    // No clip on the float path: values beyond ±1 are written as they are, narrowed to binary32.
    PutU32(p, std::bit_cast<uint32_t>(static_cast<float>(Value)));
}

template<double (*Get)(const uint8_t *)>
void DecodeFrames(const uint8_t *Buffer, uint32_t Frames, uint32_t Align, uint32_t Width,
                  double *Left, double *Right)
{
    for (uint32_t k = 0; k < Frames; ++k) {
        // Frames sit Align bytes apart; the right sample follows the left at Width bytes into the
        // frame.
        const uint8_t *Frame = Buffer + std::size_t(k) * Align;
        Left[k] = Get(Frame);
        if (Right)
            Right[k] = Get(Frame + Width);
    }
}

template<void (*Put)(uint8_t *, double)>
void EncodeFrames(const double *Left, const double *Right, uint32_t Frames, uint32_t Align,
                  uint32_t Width, uint8_t *Buffer)
{
    for (uint32_t k = 0; k < Frames; ++k) {
        uint8_t *Frame = Buffer + std::size_t(k) * Align;
        Put(Frame, Left[k]);
        if (Right)
            Put(Frame + Width, Right[k]);
    }
}

} // namespace

TPcmEncoding SelectEncoding(const TPcmFormat &Format)
{
    // The block align fixes the layout, except 4 and 8 bytes, which need the channel count or
    // format tag: 4 bytes is mono 32-bit or stereo 16-bit, and 8 bytes is always treated as stereo
    // 32-bit.
    switch (Format.JobBlockAlign) {
    case 2:
        return TPcmEncoding::Int16Mono;
    case 3:
        return TPcmEncoding::Int24Mono;
    case 4:
        if (Format.JobChannels == 1)
            return Format.JobFormatTag == 3 ? TPcmEncoding::Float32Mono : TPcmEncoding::Int32Mono;
        return TPcmEncoding::Int16Stereo;
    case 6:
        return TPcmEncoding::Int24Stereo;
    case 8:
        return Format.JobFormatTag == 3 ? TPcmEncoding::Float32Stereo : TPcmEncoding::Int32Stereo;
    default:
        return TPcmEncoding::None;
    }
}

bool IsStereo(TPcmEncoding Encoding)
{
    switch (Encoding) {
    case TPcmEncoding::Int16Stereo:
    case TPcmEncoding::Int24Stereo:
    case TPcmEncoding::Float32Stereo:
    case TPcmEncoding::Int32Stereo:
        return true;
    default:
        return false;
    }
}

uint32_t CodecFrames(const TPcmFormat &Format, uint32_t Count)
{
    if (SelectEncoding(Format) == TPcmEncoding::None)
        return 0;
    const uint32_t Align = Format.JobBlockAlign;
    // Rounds up, so a partial trailing frame counts: 10 bytes at align 4 give 2 + 1 = 3 frames.
    return Count / Align + (Count % Align != 0 ? 1 : 0);
}

void DecodeBlock(const TPcmFormat &Format, const uint8_t *Buffer, uint32_t Count, double *InLeft,
                 double *InRight)
{
    const uint32_t Frames = CodecFrames(Format, Count);
    // An unsupported layout gives 0 frames and leaves the arrays untouched.
    if (Frames == 0)
        return;
    const uint32_t Align = Format.JobBlockAlign;
    switch (SelectEncoding(Format)) {
    case TPcmEncoding::Int16Mono:
        DecodeFrames<Get16>(Buffer, Frames, Align, 2, InLeft, nullptr);
        break;
    case TPcmEncoding::Int24Mono:
        DecodeFrames<Get24>(Buffer, Frames, Align, 3, InLeft, nullptr);
        break;
    case TPcmEncoding::Float32Mono:
        DecodeFrames<GetFloat>(Buffer, Frames, Align, 4, InLeft, nullptr);
        break;
    case TPcmEncoding::Int32Mono:
        DecodeFrames<Get32>(Buffer, Frames, Align, 4, InLeft, nullptr);
        break;
    case TPcmEncoding::Int16Stereo:
        DecodeFrames<Get16>(Buffer, Frames, Align, 2, InLeft, InRight);
        break;
    case TPcmEncoding::Int24Stereo:
        DecodeFrames<Get24>(Buffer, Frames, Align, 3, InLeft, InRight);
        break;
    case TPcmEncoding::Float32Stereo:
        DecodeFrames<GetFloat>(Buffer, Frames, Align, 4, InLeft, InRight);
        break;
    case TPcmEncoding::Int32Stereo:
        DecodeFrames<Get32>(Buffer, Frames, Align, 4, InLeft, InRight);
        break;
    case TPcmEncoding::None:
        break;
    }
}

void EncodeBlock(const TPcmFormat &Format, const double *OutLeft, const double *OutRight,
                 uint32_t Count, uint8_t *Buffer)
{
    const uint32_t Frames = CodecFrames(Format, Count);
    if (Frames == 0)
        return;
    const uint32_t Align = Format.JobBlockAlign;
    switch (SelectEncoding(Format)) {
    case TPcmEncoding::Int16Mono:
        EncodeFrames<Put16>(OutLeft, nullptr, Frames, Align, 2, Buffer);
        break;
    case TPcmEncoding::Int24Mono:
        EncodeFrames<Put24>(OutLeft, nullptr, Frames, Align, 3, Buffer);
        break;
    case TPcmEncoding::Float32Mono:
        EncodeFrames<PutFloat>(OutLeft, nullptr, Frames, Align, 4, Buffer);
        break;
    case TPcmEncoding::Int32Mono:
        EncodeFrames<Put32>(OutLeft, nullptr, Frames, Align, 4, Buffer);
        break;
    case TPcmEncoding::Int16Stereo:
        EncodeFrames<Put16>(OutLeft, OutRight, Frames, Align, 2, Buffer);
        break;
    case TPcmEncoding::Int24Stereo:
        EncodeFrames<Put24>(OutLeft, OutRight, Frames, Align, 3, Buffer);
        break;
    case TPcmEncoding::Float32Stereo:
        EncodeFrames<PutFloat>(OutLeft, OutRight, Frames, Align, 4, Buffer);
        break;
    case TPcmEncoding::Int32Stereo:
        EncodeFrames<Put32>(OutLeft, OutRight, Frames, Align, 4, Buffer);
        break;
    case TPcmEncoding::None:
        break;
    }
}

int32_t ClipSample(double Value, int64_t FullScale)
{
    // A non-positive full scale or NaN yields 0; infinities take the clamping branches below.
    if (FullScale <= 0 || std::isnan(Value))
        return 0;
    const double Limit = static_cast<double>(FullScale);
    // With full scale 32768: 40000 gives 32767, -32768.5 gives -32768, 32767.9 truncates to 32767
    // and -1.5 to -1.
    int64_t Clamped;
    // Comparing before truncating gives the same clamp as truncating first,
    // and keeps out-of-range values away from the integer conversion.
    if (Value >= Limit)
        Clamped = FullScale - 1;
    else if (Value < -Limit)
        Clamped = -FullScale;
    else
        Clamped = static_cast<int64_t>(Value);
    // Going through unsigned types keeps the low 32 bits; the clamped value fits int32 for full
    // scales up to 2^31.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Clamped)));
}
