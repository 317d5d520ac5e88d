// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/cxencoder.h"
#include "life/FileProcessor.h"

// cxencode's encoder, the exact inverse of the expander at one mode and
// level; keeps the peak it wrote for the summary.
class TEncoderProcessor final : public TFileProcessor
{
public:
    TEncoderProcessor(TCXMode Mode, double LevelDb);

    void Setup(uint32_t SampleRate, int32_t Channels, TCXMode Mode) override;
    TCXMode Mode() const override { return RunMode; }
    uint32_t Process(const double *InLeft, const double *InRight, double *OutLeft, double *OutRight,
                     uint32_t Count) override;

    double LevelDb() const override { return Encoder.Level(); }
    std::string SummaryDetail(TSampleEncoding Written) const override;
    std::string ClipAdvice(bool DamagedInput) const override;
    std::optional<std::string> BeyondFullScaleAdvice(bool) const override { return {}; }
    std::vector<std::string> Notes() const override;

private:
    TCXEncoder Encoder;
    TCXMode RunMode;
    bool Ready = false;
    double Peak = 0.0;
};
