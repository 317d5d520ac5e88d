// SPDX-License-Identifier: GPL-3.0-or-later
#include "samples/SampleSource.h"

#include "samples/WavFormat.h"

#include <algorithm>

// Refuses every seek; reading goes on where it was.
bool TSampleSource::SeekFrame(uint64_t Frame)
{
    (void)Frame;
    FError = "the input cannot be read from any position (a pipe or standard input)";
    return false;
}

void TSampleSource::SetFormat(uint32_t SampleRate, const TSampleFormat &Format,
                              std::optional<uint64_t> FrameCount)
{
    FSampleRate = SampleRate;
    FFormat = Format;
    FFrameCount = FrameCount;
    // A tenth of a second, at least one frame: 44100 Hz gives 4410 frames, and a rate under 10 (or
    // 0) gives 1.
    FBlockFrames = std::max<uint32_t>(1, SampleRate / 10);
    FBlockAlign = Format.FrameBytes();
    FFormatTag = WaveFormatTagOf(Format.Encoding);
    FBitsPerSample = Format.BitsPerSample();
    FExternal = nullptr;
    // One block of zeros. With FExternal null, Buffer() hands out this vector: 4410 frames of 4
    // bytes make 17640 bytes.
    FBuffer.assign(static_cast<size_t>(FBlockFrames) * BlockAlign(), 0);
    FFramesRead = 0;
    FDroppedBytes = 0;
    // Positive: reading is under way, so ReadBlock does not repeat an earlier end or failure.
    FFinal = 1;
    FError.clear();
}

void TSampleSource::SetWavFormat(uint32_t SampleRate, uint32_t Channels, uint32_t BlockAlign,
                                 uint32_t FormatTag, uint32_t BitsPerSample, uint32_t BlockFrames,
                                 std::optional<uint64_t> FrameCount, const uint8_t *External)
{
    FSampleRate = SampleRate;
    FFormat = TSampleFormat {WavEncoding(FormatTag, BitsPerSample), Channels};
    FBlockAlign = BlockAlign;
    FFormatTag = FormatTag;
    FBitsPerSample = BitsPerSample;
    FFrameCount = FrameCount;
    FBlockFrames = BlockFrames;
    FExternal = External;
    // Blocks come from External, so the own buffer is released. BlockAlign is the head's and may
    // differ from FFormat's frame size.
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
    // The encoding becomes Other's own, not one derived again from its tag and bits.
    FFormat = Other.Format();
}

void TSampleSource::ClearFormat()
{
    FBlockAlign = 0;
    FFormatTag = 0;
    FBitsPerSample = 0;
    FExternal = nullptr;
    FSampleRate = 0;
    FFormat.Channels = 0;
    FFrameCount.reset();
    FBlockFrames = 0;
    FBuffer.clear();
    FFramesRead = 0;
    FDroppedBytes = 0;
    // ReadEnd marks the source finished; FError is left as it was.
    FFinal = ReadEnd;
}

void TSampleSource::Restart(uint64_t Frame)
{
    FFramesRead = Frame;
    FDroppedBytes = 0;
    // Back to positive, so reading resumes after an earlier ReadEnd.
    FFinal = 1;
    FError.clear();
}
