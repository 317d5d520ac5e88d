#pragma once

#include "cx/cxcalc.h"
#include "life/FileProcessor.h"

// The CX expander of a decode at one mode and level, at every rate from 8 to
// 384 kHz (the derived rate rows).
class TExpanderProcessor final : public TFileProcessor
{
public:
    TExpanderProcessor(TCXMode Mode, double LevelDb);

    void Setup(uint32_t SampleRate, int32_t Channels, TCXMode Mode) override;
    TCXMode Mode() const override { return RunMode; }
    uint32_t Process(const double *InLeft, const double *InRight, double *OutLeft, double *OutRight,
                     uint32_t Count) override;

    double LevelDb() const override { return Calc.Level(); }
    std::string SummaryDetail(TSampleEncoding Written) const override;
    std::string ClipAdvice(bool DamagedInput) const override;
    std::optional<std::string> BeyondFullScaleAdvice(bool DamagedInput) const override;
    const TCXCalc *Expander() const override { return &Calc; }

private:
    TCXCalc Calc;
    TCXMode RunMode;
};
