// SPDX-License-Identifier: GPL-3.0-or-later
#include "life/CaptureInput.h"

#include "base/NumberText.h"
#include "base/QuoteName.h"
#include "capture/CaptureMeta.h"
#include "capture/CxPlan.h"
#include "pcm/SampleEncoding.h"

#include <sys/stat.h>

namespace {

bool IsFile(const std::string &Path)
{
    struct stat st
    {
    };
    return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "s16le", as --raw spells an encoding.
std::string RawName(TSampleEncoding Encoding)
{
    return SampleFormatName(Encoding) + std::string("le");
}

} // namespace

std::string CaptureMetaBeside(const std::string &Pcm)
{
    // The stem loses the last extension only when that dot comes after the last slash:
    // "dir/cap.pcm" gives "dir/cap", "dir.v2/cap" stays whole, and a name with no dot is its own
    // stem, so "cap" looks for "cap.tbc.db".
    const size_t slash = Pcm.rfind('/');
    const size_t dot = Pcm.rfind('.');
    const std::string stem = dot == std::string::npos || (slash != std::string::npos && dot < slash)
            ? Pcm
            : Pcm.substr(0, dot);
    // The current form first: a capture processed again by a newer release
    // may keep the older file beside it.
    for (const char *ext : {".tbc.db", ".tbc.json"})
        if (IsFile(stem + ext))
            return stem + ext;
    // An empty path means no metadata; IsCaptureInput and PlanCaptureInput both read it that way.
    return {};
}

bool IsCaptureInput(const std::string &Input, const TCaptureChoice &Choice)
{
    // Once --capture-meta is given, every input is treated as a capture, even standard input or a
    // name without .pcm; PlanCaptureInput then refuses "-".
    if (!Choice.MetaPath.empty())
        return true;
    // Without --capture-meta, standard input never counts. The name must end in .pcm, and a
    // metadata file must exist beside it.
    return Input != "-" && ExtensionOf(Input) == ".pcm" && !CaptureMetaBeside(Input).empty();
}

TCaptureInput PlanCaptureInput(const std::string &Input, const TCaptureChoice &Choice,
                               const TInputChoice &Given)
{
    TCaptureInput capture;
    // The command line's choice is kept. A non-capture input is returned with IsCapture false, no
    // error and that choice as it was.
    capture.Choice = Given;
    if (!IsCaptureInput(Input, Choice))
        return capture;
    capture.IsCapture = true;
    capture.MetaPath = Choice.MetaPath.empty() ? CaptureMetaBeside(Input) : Choice.MetaPath;
    const std::string meta = QuoteName(capture.MetaPath);
    // Standard input has no size to stat, and the length check below needs the .pcm's frame count.
    if (Input == "-") {
        capture.Error = "capture metadata needs the .pcm as a file, to hold "
                        "its fields against its length";
        return capture;
    }
    const TCaptureMetaResult read = ReadCaptureMeta(capture.MetaPath);
    if (!read.Ok()) {
        capture.Error = read.Message;
        return capture;
    }
    const TPcmAudioParameters &params = read.Meta.Pcm;
    const std::optional<TSampleEncoding> encoding = SampleEncodingOf(params);
    if (!encoding) {
        capture.Error = "its capture metadata " + meta
                + " gives samples the tools do not "
                  "read: "
                + PcmParametersText(params);
        return capture;
    }
    const uint32_t rateHz = WholeRateHz(params.SampleRateHz);
    // An absent --raw, or a --rate of 0, means "not given" and is filled in from the metadata.
    // When one option disagrees, the text substitutes the metadata's value for the other. For
    // example, --raw f32 with a 16-bit, 48000 Hz metadata reads "--raw f32le --rate 48000
    // disagrees ...".
    if ((Given.Raw && *Given.Raw != *encoding)
        || (Given.RawRateHz != 0 && Given.RawRateHz != rateHz)) {
        capture.Error = "--raw " + (Given.Raw ? RawName(*Given.Raw) : RawName(*encoding))
                + " --rate " + std::to_string(Given.RawRateHz != 0 ? Given.RawRateHz : rateHz)
                + " disagrees with its capture metadata " + meta + ": --raw " + RawName(*encoding)
                + " --rate " + std::to_string(rateHz) + " (" + PcmParametersText(params) + ")";
        return capture;
    }
    capture.Choice.Raw = *encoding;
    capture.Choice.RawRateHz = rateHz;

    struct stat st
    {
    };
    // A frame is two channels, so 16-bit samples make 4-byte frames and a 400000-byte .pcm holds
    // 100000 frames. Integer division drops any trailing bytes, and a failing stat gives 0 frames.
    const uint64_t frameBytes = 2 * SampleBytes(*encoding);
    const uint64_t pcmFrames
            = ::stat(Input.c_str(), &st) == 0 ? uint64_t(st.st_size) / frameBytes : 0;
    const TPcmLengthCheck length = CheckPcmLength(read.Meta, pcmFrames);
    // Only a length mismatch classed as another capture refuses the input. A mismatch within a
    // field becomes a note, and any other result says nothing.
    if (length.Match == TPcmLengthMatch::OtherCapture) {
        capture.Error = PcmLengthText(length, capture.MetaPath, Input);
        return capture;
    }
    if (length.Match == TPcmLengthMatch::WithinAField)
        capture.Notes.push_back(PcmLengthText(length, capture.MetaPath, Input));
    capture.Notes.push_back("capture metadata " + meta + ": " + PcmParametersText(params));

    // An explicit --cx ignores the metadata's CX fields, so SegmentLines stays empty. With --cx
    // off, every frame is copied, whatever OnMode is.
    switch (Choice.Cx) {
    case TCxSwitch::On:
        capture.Segments = {{0, Choice.OnMode}};
        capture.SegmentsText = "CX on throughout (--cx on)";
        return capture;
    case TCxSwitch::Off:
        capture.Segments = {{0, TCXMode::Copy}};
        capture.SegmentsText = "CX off throughout (--cx off): the samples copied through";
        return capture;
    case TCxSwitch::Auto:
        break;
    }
    const TCxPlan plan = PlanCx(read.Meta, pcmFrames);
    // When no CX plan is found, CX is decoded throughout in OnMode. The note gives the reason with
    // the mode and level, and SegmentsText stays empty.
    if (plan.Status != TCxStatus::Found) {
        capture.Notes.push_back(CxPlanText(plan, params.SampleRateHz) + " ("
                                + CXModeName(Choice.OnMode)
                                + NumberText(", %.1f dB)", Choice.LevelDb));
        capture.Segments = {{0, Choice.OnMode}};
        return capture;
    }
    capture.Segments = ModeSegments(plan, Choice.OnMode);
    // Both texts are timed with the metadata's own sample rate, not the whole-hertz rate chosen
    // above.
    capture.SegmentsText = CxPlanText(plan, params.SampleRateHz);
    capture.SegmentLines = CxPlanLines(plan, params.SampleRateHz);
    return capture;
}
