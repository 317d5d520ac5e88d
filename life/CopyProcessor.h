// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "life/FileProcessor.h"

// The input as it is (cxencode's clean demo file); keeps the peak it wrote.
class TCopyProcessor final : public TFileProcessor
{
public:
    void Setup(uint32_t, int32_t, TCXMode) override { }
    TCXMode Mode() const override { return TCXMode::CX20; }
    uint32_t Process(const double *InLeft, const double *InRight, double *OutLeft, double *OutRight,
                     uint32_t Count) override;

    double LevelDb() const override { return 0.0; }
    std::string SummaryDetail(TSampleEncoding Written) const override;
    std::string ClipAdvice(bool DamagedInput) const override;
    std::optional<std::string> BeyondFullScaleAdvice(bool) const override { return {}; }

private:
    double Peak = 0.0;
};
