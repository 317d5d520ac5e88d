// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/MetaValues.h"

#include "base/QuoteName.h"
#include "base/SystemReason.h"
#include "capture/CaptureTexts.h"
#include "open/AcceptanceTexts.h"

#include <cmath>
#include <cstdio>

#include <sys/stat.h>

TCaptureMetaResult MetaFailure(TCaptureMetaError Error, const std::string &Path,
                               const std::string &Detail)
{
    // Damaged is the default text, which both Damaged and None use.
    const char *text = SCaptureMetaDamaged;
    switch (Error) {
    case TCaptureMetaError::None:
    case TCaptureMetaError::Damaged:
        break;
    case TCaptureMetaError::CannotOpen:
        text = SCannotOpen;
        break;
    case TCaptureMetaError::Incomplete:
        text = SCaptureMetaIncomplete;
        break;
    case TCaptureMetaError::BadValue:
        text = SCaptureMetaBadValue;
        break;
    case TCaptureMetaError::Inconsistent:
        text = SCaptureMetaInconsistent;
        break;
    }
    TCaptureMetaResult result;
    // None is turned into Damaged, so a result built here never passes Ok().
    result.Error = Error == TCaptureMetaError::None ? TCaptureMetaError::Damaged : Error;
    result.Message = text + QuoteName(Path) + " (" + Detail + ")";
    return result;
}

TCaptureMetaResult MetaOpenFailure(const std::string &Path, int Error)
{
    TCaptureMetaResult result;
    result.Error = TCaptureMetaError::CannotOpen;
    // OpenReason's FIFO advice is for sample inputs, which may come through a pipe.
    struct stat st
    {
    };
    // stat follows links, so a link to a FIFO is also reported as a FIFO. If stat fails, the
    // system's reason for Error is given instead.
    const bool fifo = ::stat(Path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    result.Message = SCannotOpen + QuoteName(Path)
            + (fifo ? std::string(": it is a FIFO, not a file") : OpenReason(Path, Error));
    return result;
}

std::optional<TVideoSystem> ParseVideoSystem(const std::string &Name)
{
    // The names must match exactly, letter case included, so "pal" is rejected.
    for (TVideoSystem system : {TVideoSystem::NTSC, TVideoSystem::PAL, TVideoSystem::PAL_M})
        if (Name == VideoSystemName(system))
            return system;
    return std::nullopt;
}

std::optional<std::string> CheckPcmParameters(const TPcmAudioParameters &Pcm)
{
    if (Pcm.Bits < 1 || Pcm.Bits > 64)
        return std::to_string(Pcm.Bits) + " bits a sample";
    // NaN and the infinities fail isfinite first. %g prints the rejected rate, so a NaN shows as
    // nan.
    if (!std::isfinite(Pcm.SampleRateHz) || Pcm.SampleRateHz <= 0.0 || Pcm.SampleRateHz > 1e6) {
        char rate[48];
        std::snprintf(rate, sizeof rate, "a sample rate of %g Hz", Pcm.SampleRateHz);
        return std::string(rate);
    }
    return std::nullopt;
}

TMetaNumber CheckAudioFrames(int64_t Frames, double RateHz)
{
    // Only -1 means unknown; any other negative number is invalid.
    if (Frames == -1)
        return TMetaNumber::Unknown;
    // The limit is a second's frames rounded up: 44100 at 44100 Hz, and 44056 at 44055.944 Hz.
    return Frames >= 0 && double(Frames) <= std::ceil(RateHz) ? TMetaNumber::Valid
                                                              : TMetaNumber::Invalid;
}

TMetaNumber CheckVbiCode(int64_t Code)
{
    if (Code == -1)
        return TMetaNumber::Unknown;
    // Accepts 0 through 0xFFFFFF, the 24 bits that CxCodeOf masks.
    return Code >= 0 && Code <= 0xFFFFFF ? TMetaNumber::Valid : TMetaNumber::Invalid;
}
