#include "decode/JobResult.h"

#include "decode/JobTexts.h"
#include "pcm/pcmcodec.h"

const char *JobResultText(TJobResult Result)
{
    switch (Result) {
    case TJobResult::Done:
        return SDone;
    case TJobResult::Aborted:
        return SAborted;
    case TJobResult::WrongChannelCount:
        return SWrongChannelCount;
    case TJobResult::UnsupportedEncoding:
        return SUnsupportedEncoding;
    case TJobResult::ProcessedCountMismatch:
        return SProcessedCountMismatch;
    case TJobResult::IncompleteOutput:
        return SIncompleteOutput;
    case TJobResult::InputReadError:
        return SInputReadError;
    case TJobResult::WrongFrameSize:
        return SWrongFrameSize;
    }
    return SIncompleteOutput;
}

bool JobClosedFiles(TJobResult Result)
{
    return Result == TJobResult::Done || Result == TJobResult::Aborted
            || Result == TJobResult::IncompleteOutput || Result == TJobResult::InputReadError;
}

TJobResult CheckFrameSize(uint32_t Channels, uint32_t BlockAlign, uint32_t FormatTag,
                          uint32_t BitsPerSample)
{
    if (FormatTag == 3 && BitsPerSample != 32)
        return TJobResult::UnsupportedEncoding;
    const uint32_t sampleBytes
            = BitsPerSample > 8 && BitsPerSample <= 32 ? (BitsPerSample + 7) / 8 : 0;
    // The codec goes by the frame size alone: 16-bit samples in 8-byte frames
    // would be read as 32-bit ones, half the frames of noise. libsndfile
    // reads by the width instead; both readers must give one result.
    if (sampleBytes > 0 && uint64_t(BlockAlign) == uint64_t(Channels) * sampleBytes)
        return TJobResult::Done;
    // Widths the codec has rows for: only the frame size is wrong.
    if (BitsPerSample == 16 || BitsPerSample == 24 || BitsPerSample == 32)
        return TJobResult::WrongFrameSize;
    return TJobResult::UnsupportedEncoding;
}

TJobResult CheckJobInput(uint32_t Channels, uint32_t BlockAlign, uint32_t FormatTag,
                         uint32_t BitsPerSample)
{
    if (Channels != 2)
        return TJobResult::WrongChannelCount;
    if (const TJobResult frame = CheckFrameSize(Channels, BlockAlign, FormatTag, BitsPerSample);
        frame != TJobResult::Done)
        return frame;
    // A mono row would leave the right channel unconverted, no row converts
    // nothing: either way the output would be noise.
    if (!IsStereo(SelectEncoding(TPcmFormat {BlockAlign, Channels, FormatTag})))
        return TJobResult::UnsupportedEncoding;
    return TJobResult::Done;
}
