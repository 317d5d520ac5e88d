// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/JobResult.h"

#include "decode/JobTexts.h"
#include "wav/WavHead.h"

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
    if (FormatTag == WaveFormatFloat && BitsPerSample != 32)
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
    // Frames of two samples of a width the codec converts are stereo frames
    // of that encoding: the format the job converts them by.
    return CheckFrameSize(Channels, BlockAlign, FormatTag, BitsPerSample);
}
