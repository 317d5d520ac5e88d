// SPDX-License-Identifier: GPL-3.0-or-later
#include "pcm/pcmcodec.h"

#include "base/LittleEndian.h"
#include "base/VectorClones.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace {

constexpr int64_t kFullScale16 = 32768;
constexpr int64_t kFullScale24 = 8388608;
constexpr int64_t kFullScale32 = 2147483648;

// Integer decoding: the sign-extended value goes through binary32 first, which
// drops the low bits of a 32-bit sample, then is scaled in double.
double ToUnit(int32_t Value, int64_t FullScale)
{
    const float Rounded = static_cast<float>(Value);
    return static_cast<double>(Rounded) / static_cast<double>(FullScale);
}

// The clamp of ClipSample for a positive full scale, written as selects so
// that the encoding loops vectorise; audio that clips often would otherwise
// pay a mispredicted branch per sample. Clamping before truncating gives the
// same integer as truncating first, and keeps out-of-range values (and NaN,
// sent to 0) away from the conversion.
inline int32_t ClipScaled(double Value, double Limit)
{
    // Anything from Limit - 1 up truncates to Limit - 1, so clamping there
    // first is the same; the two selects below are plain min and max.
    const double High = Limit - 1.0;
    double v = (Value == Value) ? Value : 0.0;
    v = (v < High) ? v : High;
    v = (v > -Limit) ? v : -Limit;
    return static_cast<int32_t>(v);
}

// FromUnit for the 16- and 24-bit encodings, done in binary32: the rounded
// sample times a power of two up to 2^23 is exact there too (or overflows to
// an infinity, which clamps like the large double would), and both clamp
// bounds are exact, so every result equals FromUnit's while four samples fit
// a vector instead of two.
inline int32_t FromUnitNarrow(double Value, float Limit);

// Whether FromUnitNarrow clamps Value (or writes NaN as 0).
inline uint32_t ClippedNarrow(double Value, float Limit)
{
    const float Scaled = static_cast<float>(Value) * Limit;
    // Truncation keeps -Limit - 0.9 in range; NaN fails the first test.
    // Bitwise, not logical: a branch would keep the loop from vectorising.
    return uint32_t(!(Scaled < Limit)) | uint32_t(Scaled <= -Limit - 1.0f);
}

inline int32_t FromUnitNarrow(double Value, float Limit, uint32_t &Clipped)
{
    Clipped += ClippedNarrow(Value, Limit);
    return FromUnitNarrow(Value, Limit);
}

inline int32_t FromUnitNarrow(double Value, float Limit)
{
    const float Scaled = static_cast<float>(Value) * Limit;
    const float High = Limit - 1.0f;
    float v = (Scaled == Scaled) ? Scaled : 0.0f;
    v = (v < High) ? v : High;
    v = (v > -Limit) ? v : -Limit;
    return static_cast<int32_t>(v);
}

// Clipped is 64 bits wide like the doubles, so the loop vectorises.
int32_t FromUnit(double Value, int64_t FullScale, uint64_t &Clipped)
{
    const float Rounded = static_cast<float>(Value);
    const double Limit = static_cast<double>(FullScale);
    const double Scaled = static_cast<double>(Rounded) * Limit;
    Clipped += uint64_t(!(Scaled < Limit)) | uint64_t(Scaled <= -Limit - 1.0);
    return ClipScaled(Scaled, Limit);
}

double Get16(const uint8_t *p)
{
    int32_t v;
    if constexpr (std::endian::native == std::endian::little) {
        // One 16-bit load instead of two byte loads: the loops vectorise better.
        int16_t raw;
        std::memcpy(&raw, p, sizeof raw);
        v = raw;
    } else {
        const uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        v = u >= 32768u ? int32_t(u) - 65536 : int32_t(u);
    }
    return ToUnit(v, kFullScale16);
}

double Get24(const uint8_t *p)
{
    const uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    const int32_t v = u >= 8388608u ? int32_t(u) - 16777216 : int32_t(u);
    return ToUnit(v, kFullScale24);
}

double Get32(const uint8_t *p)
{
    return ToUnit(static_cast<int32_t>(GetLe32(p)), kFullScale32);
}

// A non-finite sample (all exponent bits set: infinity or NaN) would poison
// the expander's filter and detector for the rest of the file: it enters as
// 0 and is counted. Finite values are widened unchanged.
double GetFloat(const uint8_t *p, uint32_t &NonFinite)
{
    const uint32_t Bits = GetLe32(p);
    const uint32_t Bad = uint32_t((Bits & 0x7F800000u) == 0x7F800000u);
    NonFinite += Bad;
    // A mask rather than a select keeps the loop branch-free.
    return static_cast<double>(std::bit_cast<float>(Bits & (Bad - 1u)));
}

void Put16(uint8_t *p, double Value, uint32_t &Clipped)
{
    const uint32_t u = static_cast<uint32_t>(FromUnitNarrow(Value, float(kFullScale16), Clipped));
    if constexpr (std::endian::native == std::endian::little) {
        const uint16_t low = uint16_t(u);
        std::memcpy(p, &low, sizeof low);
    } else {
        p[0] = uint8_t(u);
        p[1] = uint8_t(u >> 8);
    }
}

void Put24Bits(uint8_t *p, uint32_t u)
{
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
}

// Little-endian store of a 32- or 64-bit word.
template<typename Word> void StoreLe(uint8_t *p, Word u)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &u, sizeof u);
    } else {
        for (std::size_t i = 0; i < sizeof u; ++i)
            p[i] = uint8_t(u >> (8 * i));
    }
}

void Put32(uint8_t *p, double Value, uint64_t &Clipped)
{
    PutLe32(p, static_cast<uint32_t>(FromUnit(Value, kFullScale32, Clipped)));
}

void PutFloat(uint8_t *p, double Value, uint32_t &)
{
    PutLe32(p, std::bit_cast<uint32_t>(static_cast<float>(Value)));
}

// Channels is a template argument so each row compiles to its own loop
// without a per-frame test, which lets the compiler vectorise it.
template<double (*Get)(const uint8_t *), uint32_t Align, uint32_t Width, bool Stereo>
OSTREL_CLONE_INLINE void DecodeFrames(const uint8_t *Buffer, uint32_t Frames, double *Left,
                                      double *Right)
{
    for (uint32_t k = 0; k < Frames; ++k) {
        const uint8_t *Frame = Buffer + std::size_t(k) * Align;
        Left[k] = Get(Frame);
        if constexpr (Stereo)
            Right[k] = Get(Frame + Width);
    }
}

// The float rows, counting the non-finite samples they replace; a separate
// loop, so the integer rows carry no count at all.
template<uint32_t Align, bool Stereo>
uint32_t DecodeFloatFrames(const uint8_t *Buffer, uint32_t Frames, double *Left, double *Right)
{
    uint32_t NonFinite = 0;
    for (uint32_t k = 0; k < Frames; ++k) {
        const uint8_t *Frame = Buffer + std::size_t(k) * Align;
        Left[k] = GetFloat(Frame, NonFinite);
        if constexpr (Stereo)
            Right[k] = GetFloat(Frame + 4, NonFinite);
    }
    return NonFinite;
}

template<typename Counter, void (*Put)(uint8_t *, double, Counter &), uint32_t Align,
         uint32_t Width, bool Stereo>
OSTREL_CLONE_INLINE uint32_t EncodeFrames(const double *Left, const double *Right, uint32_t Frames,
                                          uint8_t *Buffer)
{
    Counter Clipped = 0;
    for (uint32_t k = 0; k < Frames; ++k) {
        uint8_t *Frame = Buffer + std::size_t(k) * Align;
        Put(Frame, Left[k], Clipped);
        if constexpr (Stereo)
            Put(Frame + Width, Right[k], Clipped);
    }
    return uint32_t(Clipped);
}

// The 24-bit rows: three-byte stores do not vectorise and cost one store per
// byte. Each run of frames is first converted into one little-endian word per
// frame (a loop that vectorises), then each frame is written with one 8-byte
// store (mono: 4 bytes) whose surplus high bytes the next frame overwrites;
// the last frame of the block is written to its exact width so that nothing
// lands past it.
template<bool Stereo>
OSTREL_CLONE_INLINE uint32_t Encode24Frames(const double *Left, const double *Right,
                                            uint32_t Frames, uint8_t *Buffer)
{
    uint32_t Clipped = 0;
    constexpr uint32_t Align = Stereo ? 6 : 3;
    constexpr uint32_t Run = 256;
    using Word = std::conditional_t<Stereo, uint64_t, uint32_t>;
    const float Limit = float(kFullScale24);
    Word Words[Run];
    for (uint32_t First = 0; First < Frames; First += Run) {
        const uint32_t n = Frames - First < Run ? Frames - First : Run;
        for (uint32_t k = 0; k < n; ++k) {
            Word w = Word(uint32_t(FromUnitNarrow(Left[First + k], Limit)) & 0xFFFFFFu);
            if constexpr (Stereo)
                w |= Word(uint32_t(FromUnitNarrow(Right[First + k], Limit)) & 0xFFFFFFu) << 24;
            Words[k] = w;
        }
        // Counted in a loop of its own: folded into the one above, the count
        // cost that loop a third of its speed.
        for (uint32_t k = 0; k < n; ++k) {
            Clipped += ClippedNarrow(Left[First + k], Limit);
            if constexpr (Stereo)
                Clipped += ClippedNarrow(Right[First + k], Limit);
        }
        // Frames whose wide store stays inside the block.
        const uint32_t wide = First + n < Frames ? n : n - 1;
        uint8_t *Frame = Buffer + std::size_t(First) * Align;
        for (uint32_t k = 0; k < wide; ++k, Frame += Align)
            StoreLe(Frame, Words[k]);
        if (wide < n) {
            Put24Bits(Frame, uint32_t(Words[wide]));
            if constexpr (Stereo)
                Put24Bits(Frame + 3, uint32_t(Words[wide] >> 24));
        }
    }
    return Clipped;
}

// The 16- and 32-bit rows, which AVX2 runs about twice as fast; the 24-bit
// and float rows ran slower that way and stay in the baseline build.
OSTREL_VECTOR_CLONES
void DecodeWordFrames(TPcmEncoding Encoding, const uint8_t *Buffer, uint32_t Frames, double *Left,
                      double *Right)
{
    switch (Encoding) {
    case TPcmEncoding::Int16Mono:
        DecodeFrames<Get16, 2, 2, false>(Buffer, Frames, Left, nullptr);
        break;
    case TPcmEncoding::Int16Stereo:
        DecodeFrames<Get16, 4, 2, true>(Buffer, Frames, Left, Right);
        break;
    case TPcmEncoding::Int32Mono:
        DecodeFrames<Get32, 4, 4, false>(Buffer, Frames, Left, nullptr);
        break;
    case TPcmEncoding::Int32Stereo:
        DecodeFrames<Get32, 8, 4, true>(Buffer, Frames, Left, Right);
        break;
    default:
        break;
    }
}

} // namespace

TPcmEncoding SelectEncoding(const TSampleFormat &Format)
{
    if (Format.Channels != 1 && Format.Channels != 2)
        return TPcmEncoding::None;
    const bool mono = Format.Channels == 1;
    switch (Format.Encoding) {
    case TSampleEncoding::S16:
        return mono ? TPcmEncoding::Int16Mono : TPcmEncoding::Int16Stereo;
    case TSampleEncoding::S24:
        return mono ? TPcmEncoding::Int24Mono : TPcmEncoding::Int24Stereo;
    case TSampleEncoding::S32:
        return mono ? TPcmEncoding::Int32Mono : TPcmEncoding::Int32Stereo;
    case TSampleEncoding::F32:
        return mono ? TPcmEncoding::Float32Mono : TPcmEncoding::Float32Stereo;
    }
    return TPcmEncoding::None;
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

uint32_t CodecFrames(const TSampleFormat &Format, uint32_t Bytes)
{
    if (SelectEncoding(Format) == TPcmEncoding::None)
        return 0;
    const uint32_t frameBytes = Format.FrameBytes();
    return Bytes / frameBytes + (Bytes % frameBytes != 0 ? 1 : 0);
}

uint32_t DecodeBlock(const TSampleFormat &Format, const uint8_t *Buffer, uint32_t Count,
                     double *InLeft, double *InRight)
{
    const uint32_t Frames = CodecFrames(Format, Count);
    if (Frames == 0)
        return 0;
    switch (SelectEncoding(Format)) {
    case TPcmEncoding::Int24Mono:
        DecodeFrames<Get24, 3, 3, false>(Buffer, Frames, InLeft, nullptr);
        break;
    case TPcmEncoding::Float32Mono:
        return DecodeFloatFrames<4, false>(Buffer, Frames, InLeft, nullptr);
    case TPcmEncoding::Int24Stereo:
        DecodeFrames<Get24, 6, 3, true>(Buffer, Frames, InLeft, InRight);
        break;
    case TPcmEncoding::Float32Stereo:
        return DecodeFloatFrames<8, true>(Buffer, Frames, InLeft, InRight);
    case TPcmEncoding::Int16Mono:
    case TPcmEncoding::Int16Stereo:
    case TPcmEncoding::Int32Mono:
    case TPcmEncoding::Int32Stereo:
        DecodeWordFrames(SelectEncoding(Format), Buffer, Frames, InLeft, InRight);
        break;
    case TPcmEncoding::None:
        break;
    }
    return 0;
}

OSTREL_VECTOR_CLONES
uint32_t EncodeBlock(const TSampleFormat &Format, const double *OutLeft, const double *OutRight,
                     uint32_t Count, uint8_t *Buffer)
{
    const uint32_t Frames = CodecFrames(Format, Count);
    if (Frames == 0)
        return 0;
    switch (SelectEncoding(Format)) {
    case TPcmEncoding::Int16Mono:
        return EncodeFrames<uint32_t, Put16, 2, 2, false>(OutLeft, nullptr, Frames, Buffer);
    case TPcmEncoding::Int24Mono:
        return Encode24Frames<false>(OutLeft, nullptr, Frames, Buffer);
    case TPcmEncoding::Float32Mono:
        return EncodeFrames<uint32_t, PutFloat, 4, 4, false>(OutLeft, nullptr, Frames, Buffer);
    case TPcmEncoding::Int32Mono:
        return EncodeFrames<uint64_t, Put32, 4, 4, false>(OutLeft, nullptr, Frames, Buffer);
    case TPcmEncoding::Int16Stereo:
        return EncodeFrames<uint32_t, Put16, 4, 2, true>(OutLeft, OutRight, Frames, Buffer);
    case TPcmEncoding::Int24Stereo:
        return Encode24Frames<true>(OutLeft, OutRight, Frames, Buffer);
    case TPcmEncoding::Float32Stereo:
        return EncodeFrames<uint32_t, PutFloat, 8, 4, true>(OutLeft, OutRight, Frames, Buffer);
    case TPcmEncoding::Int32Stereo:
        return EncodeFrames<uint64_t, Put32, 8, 4, true>(OutLeft, OutRight, Frames, Buffer);
    case TPcmEncoding::None:
        break;
    }
    return 0;
}

int32_t ClipSample(double Value, int64_t FullScale)
{
    if (FullScale <= 0)
        return 0;
    if (FullScale > kFullScale32) {
        // Wider than the encodings: clamp in 64 bits, keep the low 32.
        if (std::isnan(Value))
            return 0;
        const double Limit = static_cast<double>(FullScale);
        int64_t Clamped;
        if (Value >= Limit)
            Clamped = FullScale - 1;
        else if (Value < -Limit)
            Clamped = -FullScale;
        else
            Clamped = static_cast<int64_t>(Value);
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Clamped)));
    }
    return ClipScaled(Value, static_cast<double>(FullScale));
}

TFloatRange CountFloatRange(const double *Left, const double *Right, uint32_t Frames)
{
    TFloatRange range;
    for (const double *channel : {Left, Right}) {
        for (uint32_t i = 0; i < Frames; ++i) {
            const float v = static_cast<float>(channel[i]);
            if (!std::isfinite(v))
                ++range.NonFinite;
            if (!(std::fabs(v) <= 1.0f) && !std::isnan(v))
                ++range.BeyondFullScale;
        }
    }
    return range;
}

uint32_t CountBeyond(const double *Left, const double *Right, uint32_t Frames, double Limit)
{
    uint32_t count = 0;
    for (const double *channel : {Left, Right})
        for (uint32_t i = 0; i < Frames; ++i)
            count += std::fabs(channel[i]) > Limit && std::isfinite(channel[i]);
    return count;
}
