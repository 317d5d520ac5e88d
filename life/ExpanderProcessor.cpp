// SPDX-License-Identifier: GPL-3.0-or-later
#include "life/ExpanderProcessor.h"

#include "base/NumberText.h"

TExpanderProcessor::TExpanderProcessor(TCXMode Mode, double LevelDb)
    : RunMode(Mode)
{
    // Derived rate rows let Calc set up at any rate the class promises, not only the tabled ones.
    Calc.SetRateRows(TRateRows::Derived);
    Calc.SetLevel(LevelDb);
}

bool TExpanderProcessor::TakeSegments(std::vector<TModeSegment> Segments, std::string Text)
{
    // The segmented processor drives this same Calc, so LevelDb, Expander and the summary's action
    // read Calc whichever path runs. Taking segments is never refused here.
    Segmented = std::make_unique<TSegmentedProcessor>(Calc, std::move(Segments));
    SegmentsText = std::move(Text);
    return true;
}

void TExpanderProcessor::Setup(uint32_t SampleRate, int32_t Channels, TCXMode Mode)
{
    // With segments, setup goes through the segmented processor, which may start Calc in a mode
    // other than Mode.
    if (Segmented)
        Segmented->Setup(SampleRate, Channels, Mode);
    else
        Calc.Setup(SampleRate, Channels, Mode);
}

TCXMode TExpanderProcessor::Mode() const
{
    // With segments, this reports the segmented processor's current mode, so it can change during
    // the run; otherwise it is the mode given at construction.
    return Segmented ? Segmented->Mode() : RunMode;
}

uint32_t TExpanderProcessor::Process(const double *InLeft, const double *InRight, double *OutLeft,
                                     double *OutRight, uint32_t Count)
{
    if (Segmented)
        return Segmented->Process(InLeft, InRight, OutLeft, OutRight, Count);
    return Calc.Process(InLeft, InRight, OutLeft, OutRight, Count);
}

void TExpanderProcessor::StartsAt(uint64_t Frame)
{
    // Without segments the start frame does not matter. With them, a stretch that starts mid-file
    // must look up its mode at that input frame rather than at frame 0.
    if (Segmented)
        Segmented->SetFirstFrame(Frame);
}

std::string TExpanderProcessor::SummaryDetail(TSampleEncoding) const
{
    // Calc's action is shown to one decimal, such as ", action 12.3 dB", followed by the segments'
    // text when there is one.
    return NumberText(", action %.1f dB", Calc.GetAction())
            + (SegmentsText.empty() ? std::string() : ", " + SegmentsText);
}

std::optional<std::string> TExpanderProcessor::BeyondFullScaleAdvice(bool DamagedInput) const
{
    // A level nearer 0 dB lowers the decode; damage it cannot mend.
    return DamagedInput ? "; they follow the damaged input samples"
                        : "; a reference level nearer 0 dB (--level) lowers the decode";
}

std::string TExpanderProcessor::ClipAdvice(bool DamagedInput) const
{
    // BeyondFullScaleAdvice here always holds a value, so dereferencing it is sound. Float advice
    // is added only for undamaged input, since damage stays in any format.
    return *BeyondFullScaleAdvice(DamagedInput)
            + (DamagedInput ? "" : ", a float output (--sample-format f32) keeps them");
}
