// SPDX-License-Identifier: GPL-3.0-or-later
#include "life/EncoderProcessor.h"

#include "life/LifeTexts.h"

#include <algorithm>
#include <cmath>

TEncoderProcessor::TEncoderProcessor(TCXMode Mode, double LevelDb)
    : RunMode(Mode)
{
    Encoder.SetLevel(LevelDb);
}

void TEncoderProcessor::Setup(uint32_t SampleRate, int32_t Channels, TCXMode Mode)
{
    // Ready needs two channels and an encoder that accepts the rate and mode. Otherwise Process
    // returns 0 for every block, so nothing is written.
    Ready = Channels == 2 && Encoder.Setup(SampleRate, Mode);
}

uint32_t TEncoderProcessor::Process(const double *InLeft, const double *InRight, double *OutLeft,
                                    double *OutRight, uint32_t Count)
{
    if (!Ready)
        return 0;
    const uint32_t n = uint32_t(Encoder.Process(InLeft, InRight, OutLeft, OutRight, Count));
    // Only the n frames the encoder produced count toward Peak, the largest absolute output sample
    // over all blocks, which SummaryDetail reports.
    for (uint32_t i = 0; i < n; ++i)
        Peak = std::max({Peak, std::fabs(OutLeft[i]), std::fabs(OutRight[i])});
    return n;
}

std::string TEncoderProcessor::SummaryDetail(TSampleEncoding Written) const
{
    return WrittenSamplesText(Written, Peak);
}

std::string TEncoderProcessor::ClipAdvice(bool) const
{
    return "; use --sample-format f32 to keep them";
}

std::vector<std::string> TEncoderProcessor::Notes() const
{
    // There is no note when every frame had an exact inverse, and otherwise one line with their
    // count.
    if (Encoder.UnreachedFrames() == 0)
        return {};
    return {std::to_string(Encoder.UnreachedFrames())
            + " frames had no exact inverse (off by less than 0.01 dB)"};
}
