// SPDX-License-Identifier: GPL-3.0-or-later
#include "life/CopyProcessor.h"

#include "life/LifeTexts.h"

#include <algorithm>
#include <cmath>

uint32_t TCopyProcessor::Process(const double *InLeft, const double *InRight, double *OutLeft,
                                 double *OutRight, uint32_t Count)
{
    // The samples pass through unchanged. The peak is the largest absolute value written on either
    // channel, across every call, and it feeds the summary.
    std::copy_n(InLeft, Count, OutLeft);
    std::copy_n(InRight, Count, OutRight);
    for (uint32_t i = 0; i < Count; ++i)
        Peak = std::max({Peak, std::fabs(OutLeft[i]), std::fabs(OutRight[i])});
    return Count;
}

std::string TCopyProcessor::SummaryDetail(TSampleEncoding Written) const
{
    return WrittenSamplesText(Written, Peak);
}

std::string TCopyProcessor::ClipAdvice(bool) const
{
    // The advice is the same whether or not the input was damaged: the samples are copied as they
    // are, so only a float output keeps what lies beyond full scale.
    return "; use --sample-format f32 to keep them";
}
