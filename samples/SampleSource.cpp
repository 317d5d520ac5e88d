#include "samples/SampleSource.h"

#include <algorithm>

bool TSampleSource::SeekFrame(uint64_t Frame)
{
    (void)Frame;
    FError = "the input cannot be read from any position (a pipe or standard input)";
    return false;
}

void TSampleSource::SetFormat(uint32_t SampleRate, uint32_t Channels, TSampleEncoding Encoding,
                              std::optional<uint64_t> FrameCount)
{
    FSampleRate = SampleRate;
    FChannels = Channels;
    FEncoding = Encoding;
    FFrameCount = FrameCount;
    FBlockFrames = std::max<uint32_t>(1, SampleRate / 10);
    FBlockAlign = Channels * SampleBytes(Encoding);
    FFormatTag = FormatTagOf(Encoding);
    FBitsPerSample = 8 * SampleBytes(Encoding);
    FExternal = nullptr;
    FBuffer.assign(static_cast<size_t>(FBlockFrames) * BlockAlign(), 0);
    FFramesRead = 0;
    FDroppedBytes = 0;
    FFinal = 1;
    FError.clear();
}

void TSampleSource::SetWavFormat(uint32_t SampleRate, uint32_t Channels, uint32_t BlockAlign,
                                 uint32_t FormatTag, uint32_t BitsPerSample, uint32_t BlockFrames,
                                 std::optional<uint64_t> FrameCount, const uint8_t *External)
{
    FSampleRate = SampleRate;
    FChannels = Channels;
    FEncoding = FormatTag == 3   ? TSampleEncoding::F32
            : BitsPerSample > 24 ? TSampleEncoding::S32
            : BitsPerSample > 16 ? TSampleEncoding::S24
                                 : TSampleEncoding::S16;
    FBlockAlign = BlockAlign;
    FFormatTag = FormatTag;
    FBitsPerSample = BitsPerSample;
    FFrameCount = FrameCount;
    FBlockFrames = BlockFrames;
    FExternal = External;
    FBuffer.clear();
    FFramesRead = 0;
    FDroppedBytes = 0;
    FFinal = 1;
    FError.clear();
}

void TSampleSource::TakeFormat(const TSampleSource &Other, std::optional<uint64_t> FrameCount)
{
    SetWavFormat(Other.SampleRate(), Other.Channels(), Other.BlockAlign(), Other.FormatTag(),
                 Other.BitsPerSample(), Other.BlockFrames(), FrameCount, Other.Buffer());
    FEncoding = Other.Encoding();
}

void TSampleSource::ClearFormat()
{
    FBlockAlign = 0;
    FFormatTag = 0;
    FBitsPerSample = 0;
    FExternal = nullptr;
    FSampleRate = 0;
    FChannels = 0;
    FFrameCount.reset();
    FBlockFrames = 0;
    FBuffer.clear();
    FFramesRead = 0;
    FDroppedBytes = 0;
    FFinal = ReadEnd;
}

void TSampleSource::Restart(uint64_t Frame)
{
    FFramesRead = Frame;
    FDroppedBytes = 0;
    FFinal = 1;
    FError.clear();
}
