// SPDX-License-Identifier: GPL-3.0-or-later
#include "life/CalibrationRun.h"

#include "base/MessageBody.h"
#include "base/QuoteName.h"
#include "calib/Calibration.h"
#include "calib/CalibrationPlot.h"
#include "calib/CalibrationReport.h"
#include "decode/JobTexts.h"
#include "life/CaptureInput.h"
#include "life/FileLife.h"
#include "life/TextOutput.h"
#include "open/OutputRuleTexts.h"
#include "samples/PairSource.h"
#include "samples/SourceFrames.h"
#include "sndfile/SndFileIn.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace {

// One side of a calibration: its frames, and why reading them stopped.
struct TSide
{
    std::string Path;
    std::unique_ptr<TOpenedInput> Input;
    std::unique_ptr<TSourceFrames> Frames;
    // Sticky: once the frames report a failure it stays set, so after the calibration Live can
    // name each side that stopped it.
    bool Failed = false;
};

// The calibration's view of Side; a stop ends every read at once.
TCalibSource SourceOf(TSide &Side, const std::atomic<bool> &Stop)
{
    TCalibSource source;
    TSourceFrames &frames = *Side.Frames;
    // The reader holds Side, its frames and Stop by reference, so Side must outlive the returned
    // source; Live keeps both sides alive until Calibrate returns.
    source.Read = [&Side, &frames, &Stop](uint64_t Start, size_t Count, double *Left,
                                          double *Right) -> size_t {
        // After a stop every read gives zero frames without touching Failed, which is why Live
        // checks for a stop before it checks for a read failure.
        if (Stop.load(std::memory_order_relaxed))
            return 0;
        const size_t got = frames.Read(Start, Count, Left, Right);
        Side.Failed = Side.Failed || frames.Failed();
        return got;
    };
    source.Frames = frames.Frames();
    source.SampleRate = frames.SampleRate();
    return source;
}

// A one-channel file (a mono master) as both channels: two readers of the
// one file. Null when Path is no one-channel file libsndfile reads.
std::unique_ptr<TSampleSource> MonoSource(const std::string &Path)
{
    auto left = std::make_unique<TSndFileIn>();
    auto right = std::make_unique<TSndFileIn>();
    // Only the first reader is checked for one channel and seeking; TPairSource's mismatch check
    // below then confirms that the second reader agrees with it.
    if (!left->Open(Path) || left->Channels() != 1 || !left->CanSeek() || !right->Open(Path))
        return nullptr;
    auto pair = std::make_unique<TPairSource>(std::move(left), std::move(right));
    if (!pair->Mismatch().empty())
        return nullptr;
    return pair;
}

// Opens Side as cxdecode opens an input (a one-channel file too, with
// MonoAllowed); false, the refusal given, when it cannot be read from any
// position.
bool OpenSide(TFileLife &Life, TSide &Side, const TInputChoice &Choice, bool MonoAllowed = false)
{
    // A LaserDisc capture beside its metadata is read in the format the
    // metadata gives, as a decode reads it.
    TInputChoice choice = Choice;
    // With a right-hand pair file given, no capture planning is done and the caller's choice is
    // used as it is.
    const TCaptureInput capture
            = Choice.PairRight.empty() ? PlanCaptureInput(Side.Path, {}, Choice) : TCaptureInput {};
    if (capture.IsCapture) {
        if (!capture.Error.empty()) {
            Life.Say(TSeverity::Error, ShownInput(Side.Path), capture.Error);
            return false;
        }
        for (const std::string &note : capture.Notes)
            Life.Say(TSeverity::Note, ShownInput(Side.Path), note);
        // The calibration uses one mode throughout, so any segment the metadata marks Copy gets a
        // note instead of being honoured.
        const bool cxOff = std::any_of(
                capture.Segments.begin(), capture.Segments.end(),
                [](const TModeSegment &Segment) { return Segment.Mode == TCXMode::Copy; });
        if (cxOff)
            Life.Say(TSeverity::Note, ShownInput(Side.Path),
                     "the calibration decodes it in one mode throughout, also where the disc "
                     "says CX off");
        choice = capture.Choice;
    }
    Side.Input = OpenInput(Side.Path, choice);
    TOpenedInput &in = *Side.Input;
    // The mono fallback is tried only after a normal open failed, and never for raw input. The
    // error fields are cleared so that the refusal check below sees an opened source.
    if (!in.Error.empty() && MonoAllowed && !choice.Raw)
        if (std::unique_ptr<TSampleSource> mono = MonoSource(Side.Path)) {
            in.Source = std::move(mono);
            in.Error.clear();
            in.ErrorAbout.clear();
        }
    // A source that opened can still be refused when it cannot be read from any position, because
    // calibration reads at arbitrary frames.
    const std::string refusal = in.Source ? RandomAccessRefusal(in) : in.Error;
    if (!refusal.empty()) {
        // A failed open may name a file other than Side.Path in ErrorAbout; the message is then
        // placed on that file.
        const std::string &about = in.Source || in.ErrorAbout.empty() ? Side.Path : in.ErrorAbout;
        Life.Say(TSeverity::Error, ShownInput(about), refusal);
        return false;
    }
    // Frames reads through the source owned by Side.Input. TSide declares Input before Frames, so
    // Frames is destroyed first and never outlives its source.
    Side.Frames = std::make_unique<TSourceFrames>(*Side.Input->Source);
    return true;
}

// The report's text without its last line end (the events end each line).
std::string Lines(std::string Text)
{
    // For example, "a\nb\n" becomes "a\nb"; text that does not end in a line end is returned
    // unchanged.
    if (!Text.empty() && Text.back() == '\n')
        Text.pop_back();
    return Text;
}

} // namespace

void TCalibrationRun::ShowStep(TFileLife &Life, TCalibStep Step)
{
    // Any step other than Aligning and Excerpts is shown as the level trial.
    const char *text = Step == TCalibStep::Aligning ? "aligning with the reference"
            : Step == TCalibStep::Excerpts          ? "reading the excerpts"
                                                    : "trying levels in both modes";
    Life.Detail(text);
    // The detail line is always given; a progress event is sent only when the events ask for one.
    if (!Events.WantsProgress())
        return;
    TFileProgress progress;
    progress.Input = progress.Shown = Life.Report().Input;
    progress.Step = text;
    Events.Progress(progress);
}

TCalibrationRun::TCalibrationRun(TLifeEvents &Events, const std::atomic<bool> &Stop,
                                 TInputChoice Choice, bool Force, TCalibOptions Options)
    : Events(Events)
    , Stop(Stop)
    , Choice(std::move(Choice))
    , Force(Force)
    , Options(std::move(Options))
{ }

TFileReport TCalibrationRun::Live(const std::string &ReferencePath, const std::string &InputPath,
                                  const std::string &PlotPath)
{
    TFileLife life(Events, Stop, InputPath, "written");
    TSide reference, input;
    reference.Path = ReferencePath;
    input.Path = InputPath;
    TInputChoice referenceChoice = Choice;
    // Only the input side is read as a pair: the reference opens with the right-hand pair file
    // cleared.
    referenceChoice.PairRight.clear();
    // The output rule is told of every file read, the pair's right file included, and the plot as
    // the only output when one is asked for.
    std::vector<std::string> read {ReferencePath, InputPath};
    if (!Choice.PairRight.empty())
        read.push_back(Choice.PairRight);
    const TOutputRule rule(
            read, PlotPath.empty() ? std::vector<std::string>() : std::vector {PlotPath}, Force);
    try {
        // Everything that can be refused is, before the calibration's long work.
        if (!OpenSide(life, reference, referenceChoice, true) || !OpenSide(life, input, Choice))
            return life.End();
        std::optional<size_t> plot;
        // The plot output is planned before the long calibration, so a refusal costs nothing.
        if (!PlotPath.empty() && !(plot = life.PlanOutput(rule, 0, "plot")))
            return life.End();

        TCalibOptions options = Options;
        options.OnStep = [&](TCalibStep Step) { ShowStep(life, Step); };
        const TCalibResult result
                = Calibrate(SourceOf(reference, Stop), SourceOf(input, Stop), options);
        // Progress is closed before any outcome is reported.
        if (Events.WantsProgress())
            Events.ProgressDone(0);
        // A stop takes precedence over a read failure, because stopped reads return zero frames.
        if (life.StopRequested()) {
            life.Error(SAborted);
            return life.End();
        }
        if (result.Status == TCalibStatus::ReadFailed) {
            for (const TSide *side : {&reference, &input})
                if (side->Failed)
                    life.Say(TSeverity::Error, ShownInput(side->Path),
                             MessageBody(SInputReadError) + " (" + side->Frames->ErrorText() + ")");
            // When neither side flagged a failure, the read error is still reported, against the
            // reference.
            if (!reference.Failed && !input.Failed)
                life.Error("Cannot calibrate against " + QuoteName(ReferencePath) + ": "
                           + MessageBody(SInputReadError));
            return life.End();
        }
        // The plot first, so that the report can say where it is; a plot
        // that cannot be had still leaves the report.
        bool plotted = false;
        // A plot is written only when it was planned and the result has a table to draw.
        if (plot && !result.Table.empty() && life.Open(*plot)) {
            TTextOutput text;
            const bool written = text.Open(life.File(*plot))
                    && text.Write(CalibrationPlotSvg(result)) && text.Close();
            if (!written)
                life.Say(TSeverity::Error, life.Shown(*plot),
                         MessageBody(SCannotAccess) + ": the plot could not be written");
            // A plot that failed is marked as holding nothing before it is committed.
            life.SetHoldsNothing(*plot, !written);
            plotted = written && life.Commit(true, Force);
        }
        const TCalibrationReport report = CalibrationReport(
                result, ReferencePath, InputPath,
                plotted ? (PlotPath == "-" ? "standard output" : PlotPath) : "");
        if (!report.Lines.empty())
            life.Summary(Lines(report.Lines));
        if (!report.Refusal.empty())
            life.Error(Lines(report.Refusal));
        life.Report().Ran = true;
        life.Report().Mode = result.Mode;
        life.Report().LevelDb = result.LevelDb;
        // The run counts as a success only when the report's exit status is 0 and any plot that
        // was asked for was written.
        life.Commit(report.ExitStatus == 0 && (!plot || plotted), Force);
    } catch (const std::bad_alloc &) {
        // Running out of memory anywhere in the run is reported as the ENOMEM error text, and the
        // report still ends normally.
        life.Error(std::strerror(ENOMEM));
    }
    return life.End();
}
