// SPDX-License-Identifier: GPL-3.0-or-later
#include "life/DecodeFile.h"

#include "base/MessageBody.h"
#include "base/NumberText.h"
#include "base/QuoteName.h"
#include "batch/OutputTree.h"
#include "decode/JobTexts.h"
#include "decode/PipelinedJob.h"
#include "decode/Stretch.h"
#include "life/LifeTexts.h"
#include "open/OutputRuleTexts.h"
#include "tags/InputTags.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

TDecodeFile::TDecodeFile(const TDecodeOptions &Options, TLifeEvents &Events,
                         const std::atomic<bool> &Stop, std::string Input, const TOutputRule &Rule,
                         size_t OutputIndex, std::optional<size_t> TraceIndex,
                         std::unique_ptr<TFileProcessor> Processor, int ProgressId,
                         TInputOpener Opener)
    : Options(Options)
    , Life(Events, Stop, std::move(Input), Options.Verb)
    , Rule(Rule)
    , OutputIndex(OutputIndex)
    , TraceIndex(TraceIndex)
    , Processor(std::move(Processor))
    , ProgressId(ProgressId)
    , Opener(std::move(Opener))
{ }

TDecodeFile::~TDecodeFile() = default;

const TFileReport &TDecodeFile::Live(bool Pipelined)
{
    // complete stays false on every failure and on bad_alloc, so Commit sees an unfinished file.
    // Only when Commit returns true are the summary, warnings and notes said, and End hands back
    // the report.
    bool complete = false;
    // Out of memory fails this file, not the run.
    try {
        if (Plan() && Open())
            complete = Run(Pipelined) && ApplyPlannedTags();
    } catch (const std::bad_alloc &) {
        Abandon();
    }
    if (Life.Commit(complete, Options.Force))
        ReportDone();
    return Life.End();
}

void TDecodeFile::MakeFoldersFirst(std::string OutputDir, std::string Folders)
{
    // This only records the folders. PlanOnce makes them after the input has opened, so a refused
    // input creates no folders.
    this->OutputDir = std::move(OutputDir);
    OutputFolders = std::move(Folders);
}

bool TDecodeFile::Plan()
{
    // Planned holds the answer, so the plan runs at most once and a later call reuses it. A
    // bad_alloc while planning is stored as a failed plan, after Abandon has reported it.
    if (!Planned) {
        try {
            Planned = PlanOnce();
        } catch (const std::bad_alloc &) {
            Abandon();
            Planned = false;
        }
    }
    return *Planned;
}

bool TDecodeFile::PlanOnce()
{
    // Every refusal of the input and of the outputs comes before any output
    // exists, so a refused file leaves nothing behind.
    const std::string &name = Life.Report().Input;
    // This is a per-file copy: capture metadata may replace --raw and --rate for this input
    // without touching Options for other files.
    TInputChoice choice = Options.Input;
    if (Options.Capture && !PlanCapture(choice))
        return false;
    // When an Opener was supplied, it replaces OpenInput and never sees the capture's choice.
    Input = Opener ? Opener(name) : OpenInput(name, choice);
    if (!Input->Source) {
        Life.Say(TSeverity::Error, ShownInput(Input->ErrorAbout.empty() ? name : Input->ErrorAbout),
                 Input->Error);
        return false;
    }
    if (!OutputDir.empty()) {
        const TFolderRefusal refusal = MakeOutputFolders(OutputDir, OutputFolders);
        if (refusal.Refused()) {
            Life.Say(TSeverity::Error, QuoteName(refusal.Folder), refusal.Text);
            return false;
        }
    }
    OutputSlot = Life.PlanOutput(Rule, OutputIndex, "output", Options.SkipExisting);
    // A null slot means the output rule refused the output, for example an existing file under
    // --skip-existing, and Life has already said why.
    if (!OutputSlot)
        return false;
    // Before the output's plan: a stretch and the kept chunks are what count
    // towards the 4 GB of a WAV.
    if (WantsStretch() && !PlanStretch())
        return false;
    std::optional<uint64_t> written;
    if (Stretch && Stretch->FrameCount())
        written = *Stretch->FrameCount() - *Life.Report().StretchFirstFrame;
    // "same" in an output that carries its own header takes the input's own encoding name;
    // otherwise the option's text is used as given.
    const std::string format = Options.SameInOwnHead && Options.SampleFormat == "same"
            ? SampleFormatName(Input->Source->Format().Encoding)
            : Options.SampleFormat;
    const TOutputTarget &target = Life.Target(*OutputSlot);
    // This first plan counts no kept chunks. Tags are planned only after it, because they depend
    // on the output kind.
    OutputPlan = PlanOutput(target, *Input, format, 0, written);
    if (!OutputPlan.Error.empty()) {
        Life.Say(TSeverity::Error, Life.Shown(*OutputSlot), OutputPlan.Error);
        return false;
    }
    if (Options.KeepMetadata && !WantsStretch()) {
        PlanTags();
        // The chunks a WAV keeps after its data count towards its 4 GB.
        if (OutputPlan.Kind == TOutputKind::Wav) {
            OutputPlan = PlanOutput(target, *Input, format, TagPlan.WavChunksBytes(), written);
            if (OutputPlan.Kind != TOutputKind::Wav)
                PlanTags();
        }
    }
    if (TraceIndex) {
        TraceSlot = Life.PlanOutput(Rule, *TraceIndex, "trace");
        if (!TraceSlot)
            return false;
    }
    return true;
}

bool TDecodeFile::PlanCapture(TInputChoice &Choice)
{
    TFileReport &report = Life.Report();
    const TCaptureInput capture = PlanCaptureInput(report.Input, *Options.Capture, Choice);
    if (!capture.Error.empty()) {
        Life.Error(capture.Error);
        return false;
    }
    for (const std::string &note : capture.Notes)
        Life.Note(note);
    Choice = capture.Choice;
    // Segments apply only when the processor accepts them. Otherwise the report carries no CX
    // text, though the notes were still said.
    if (!capture.Segments.empty()
        && Processor->TakeSegments(capture.Segments, capture.SegmentsText)) {
        report.CxSegments = capture.SegmentLines;
        report.CxText = capture.SegmentsText;
    }
    return true;
}

void TDecodeFile::SayWhatIsDone()
{
    const TSampleSource &source = *Input->Source;
    std::string read = Input->Container + ", " + std::to_string(source.SampleRate()) + " Hz, "
            + SampleFormatName(source.Format().Encoding);
    if (const std::optional<uint64_t> frames = source.FrameCount())
        read += ", " + std::to_string(*frames) + " frames";
    const char *kind = "WAV";
    switch (OutputPlan.Kind) {
    case TOutputKind::Wav:
        break;
    case TOutputKind::Rf64:
        kind = "RF64";
        break;
    case TOutputKind::W64:
        kind = "W64";
        break;
    case TOutputKind::Flac:
        kind = "FLAC";
        break;
    case TOutputKind::Raw:
        kind = "raw samples";
        break;
    case TOutputKind::WavStream:
        kind = "a WAV stream";
        break;
    }
    Life.Detail("read as " + read + "; " + Options.Verb + " " + CXModeName(Processor->Mode())
                + NumberText(" at %.1f dB", Processor->LevelDb()) + " into "
                + Life.Shown(*OutputSlot) + " (" + kind + ", "
                + SampleFormatName(OutputPlan.Effective) + ")");
}

void TDecodeFile::PlanTags()
{
    const std::string &name = Life.Report().Input;
    // The chunks and tags are read once. A second PlanTags, after a WAV replan, reuses them.
    if (!Kept) {
        Kept = ReadKeptChunks(name, *Input);
        InputTags = ReadInputTags(name);
    }
    std::optional<TProvenance> provenance;
    // Provenance goes in only when a tool name is set. It includes CxText, which PlanCapture
    // filled earlier in PlanOnce.
    if (!Options.Tool.empty())
        provenance = TProvenance {Options.Tool, Options.ToolVersion, Processor->Mode(),
                                  Processor->LevelDb(), Life.Report().CxText};
    const TTagTarget target = OutputPlan.Kind == TOutputKind::Flac ? TTagTarget::Flac
            : OutputPlan.Kind == TOutputKind::Rf64                 ? TTagTarget::Rf64
            : OutputPlan.Kind == TOutputKind::W64                  ? TTagTarget::W64
            : OutputPlan.Kind == TOutputKind::Raw                  ? TTagTarget::Raw
                                                                   : TTagTarget::Wav;
    TagPlan = ::PlanTags(target, InputTags, Kept->Chunks, provenance);
}

void TDecodeFile::KeepTags()
{
    const std::string &name = Life.Report().Input;
    if (!Kept->Note.empty())
        Life.Note(Kept->Note);
    // Standard input is read once, by the decode: its tags would need a
    // second reading.
    if (name == "-" && InputTags.Container.empty() && Input->Kind != TOpenedInput::TKind::Wav
        && Input->Container.find("WAV") == std::string::npos)
        Life.Note("tags are not read from standard input (a WAV's LIST and bext chunks are)");
    for (const TTagNote &note : TagPlan.Notes)
        Life.Say(TSeverity::Note,
                 note.What == TTagNote::TWhat::ReadFailed ? ShownInput(name)
                                                          : Life.Shown(*OutputSlot),
                 TagNoteText(note));
    // The WAV chunks are written through the freshly opened output, before the decode starts.
    if (TagPlan.Target == TTagTarget::Wav && !TagPlan.WavChunks.empty())
        KeepChunks({TagPlan.WavChunks, {}}, *Output);
}

bool TDecodeFile::ApplyPlannedTags()
{
    // Only FLAC tags are applied after the decode. WAV chunks were written at open time, and other
    // targets get nothing here.
    if (!Options.KeepMetadata || TagPlan.Target != TTagTarget::Flac)
        return true;
    // Into the partial file the output rule opened, before it gets its name.
    const std::vector<TTagNote> failed = ApplyTags(Life.File(*OutputSlot).Duplicate(), TagPlan);
    for (const TTagNote &note : failed)
        Life.Say(TSeverity::Error, Life.Shown(*OutputSlot), TagNoteText(note));
    return failed.empty();
}

bool TDecodeFile::PlanStretch()
{
    // A stretch starts with a seek.
    if (const std::string refusal = RandomAccessRefusal(*Input); !refusal.empty()) {
        Life.Error(refusal);
        return false;
    }
    TSampleSource &source = *Input->Source;
    const uint32_t rate = source.SampleRate();
    // Seconds become frames at the source's rate: --from 2 at 48000 Hz gives 96000. Without --to
    // the end is UINT64_MAX. An unknown frame count counts as 0, so every stretch of such a source
    // is refused as outside.
    const uint64_t from = SecondsToFrames(Options.FromSeconds.value_or(0.0), rate);
    const uint64_t to = Options.ToSeconds ? SecondsToFrames(*Options.ToSeconds, rate) : UINT64_MAX;
    if (from >= source.FrameCount().value_or(0)) {
        Life.Error(MessageBody(SStretchOutside));
        return false;
    }
    if (to <= from) {
        Life.Error(MessageBody(SStretchEmpty));
        return false;
    }
    // The stretch source starts at LeadInStart(from, rate). StretchFirstFrame keeps from itself,
    // which the written count and the job's first written frame use.
    Stretch = std::make_unique<TStretchSource>(source, LeadInStart(from, rate), to);
    Life.Report().StretchFirstFrame = from;
    return true;
}

bool TDecodeFile::Open()
{
    // The trace first: a trace that cannot be had leaves no output behind.
    if (TraceSlot) {
        // When the trace fails, the output has not been opened yet, so nothing else is left
        // behind.
        if (!Life.Open(*TraceSlot))
            return false;
        if (!Trace.Open(Life.File(*TraceSlot))) {
            Life.Say(TSeverity::Error, Life.Shown(*TraceSlot), MessageBody(SCannotAccess));
            return false;
        }
    }
    if (!Life.Open(*OutputSlot))
        return false;
    // The output writes into the file the output rule opened, which is still under its partial
    // name.
    Output = OpenOutput(OutputPlan, Life.File(*OutputSlot), *Input);
    if (!Output->Sink) {
        Life.Say(TSeverity::Error, Life.Shown(*OutputSlot), Output->Error);
        return false;
    }
    if (!OutputPlan.Note.empty())
        Life.Say(TSeverity::Note, Life.Shown(*OutputSlot), OutputPlan.Note);
    SayWhatIsDone();
    if (Options.KeepMetadata && WantsStretch())
        Life.Note("tags are not kept in a stretch (--from/--to)");
    else if (Options.KeepMetadata)
        KeepTags();
    return true;
}

bool TDecodeFile::Run(bool Pipelined)
{
    TFileReport &report = Life.Report();
    // With a stretch, the job reads through it; otherwise it reads the opened input directly.
    TSampleSource &source = Stretch ? static_cast<TSampleSource &>(*Stretch) : *Input->Source;
    TSampleSink &sink = *Output->Sink;
    // Taken now: the job closes the source, which may forget its format.
    report.SampleRateHz = source.SampleRate();
    report.Mode = Processor->Mode();
    report.LevelDb = Processor->LevelDb();
    TDecodeJob job(source, sink, *Processor, OutputPlan.Encoding);
    job.SetProcessingMode(Processor->Mode());
    job.SetFirstWrittenFrame(report.StretchFirstFrame.value_or(0));
    Processor->StartsAt(Stretch ? Stretch->FirstFrame() : 0);
    job.AbortRequested = [this] { return Life.StopRequested(); };
    ShowProgress(job);
    if (TraceSlot && Processor->Expander())
        Trace.Attach(job, source, *Processor->Expander(), Processor->SwitchesMode());

    report.Job = Pipelined ? TPipelinedJob(job).Run() : job.RunJob();
    report.Ran = true;
    Life.Events().ProgressDone(ProgressId);
    report.WrittenFrames = sink.FramesWritten();
    std::string readDetail;
    // A read error gets the source's own text, or else the count of bytes dropped from a cut last
    // frame.
    if (report.Job.Result == TJobResult::InputReadError) {
        if (!source.ErrorText().empty())
            readDetail = " (" + source.ErrorText() + ")";
        else if (source.DroppedBytes() > 0)
            readDetail = " (" + std::to_string(source.DroppedBytes())
                    + " bytes of a cut frame at the end dropped)";
    }
    // Read before Output.reset destroys the sink.
    const bool outOfMemory = sink.OutOfMemory();
    // A halted job still holds its files; the partial file must be complete
    // before it is named.
    source.Close();
    Output.reset();
    const bool traceOk = !TraceSlot || Trace.Close();
    // The files are marked empty or not before Live's Commit, which uses that to decide what to do
    // with them.
    Life.SetHoldsNothing(*OutputSlot, report.WrittenFrames == 0);
    if (TraceSlot)
        Life.SetHoldsNothing(*TraceSlot, Trace.Rows() == 0);

    // However far the job got, a stopped run keeps its files partial: a stop
    // while the last block was written, or a pipe that a stop interrupted,
    // is no complete run.
    if (Life.StopRequested()) {
        // A stop overrides whatever the job returned, so the files are never treated as complete,
        // and a read-error detail is dropped.
        report.Job.Result = TJobResult::Aborted;
        readDetail.clear();
    }
    if (report.Job.Result == TJobResult::IncompleteOutput && outOfMemory) {
        // When the sink ran out of memory, its incomplete output is reported as the system's
        // out-of-memory text, not the job's text.
        Life.Error(std::strerror(ENOMEM));
    } else if (report.Job.Result != TJobResult::Done) {
        const TOutputTarget &target = Life.Target(*OutputSlot);
        // An incomplete output names the partial write path when the target is a file, or the
        // shown output otherwise. Every other result names the input.
        const std::string about = report.Job.Result == TJobResult::IncompleteOutput
                ? (target.Kind == TTargetKind::File ? QuoteName(target.WritePath)
                                                    : Life.Shown(*OutputSlot))
                : ShownInput(report.Input);
        Life.Say(TSeverity::Error, about,
                 MessageBody(JobResultText(report.Job.Result)) + readDetail);
    }
    if (!traceOk)
        Life.Say(TSeverity::Error, Life.Shown(*TraceSlot),
                 MessageBody(SCannotAccess) + ": not all rows could be written");
    return report.Job.Result == TJobResult::Done && traceOk;
}

void TDecodeFile::ShowProgress(TDecodeJob &Job)
{
    TLifeEvents &events = Life.Events();
    if (!events.WantsProgress())
        return;
    using Clock = std::chrono::steady_clock;
    const TSampleSource &source = Stretch ? static_cast<TSampleSource &>(*Stretch) : *Input->Source;
    const uint64_t first = Stretch ? Stretch->FirstFrame() : 0;
    TFileProgress progress;
    progress.Id = ProgressId;
    progress.Input = Life.Report().Input;
    if (const std::optional<uint64_t> end = source.FrameCount(); end && *end > first)
        progress.TotalFrames = *end - first;
    progress.SampleRateHz = source.SampleRate();
    const auto start = Clock::now();
    // Redraws are throttled to one per 100 ms. The lambda keeps its own copy of progress and its
    // own last-draw time, and it uses events and Job by reference, so it must not run after Run
    // returns.
    Job.OnBlockProcessed = [&events, &Job, first, progress, start, lastDraw = start]() mutable {
        const auto now = Clock::now();
        if (now - lastDraw < std::chrono::milliseconds(100))
            return;
        lastDraw = now;
        progress.ElapsedSeconds = std::chrono::duration<double>(now - start).count();
        // The frames of the blocks processed, not the source's count, which a
        // pipelined job's reader runs ahead of on its own thread.
        progress.DoneFrames = Job.InputFramesRead() - std::min(first, Job.InputFramesRead());
        events.Progress(progress);
    };
}

void TDecodeFile::ReportDone()
{
    const TFileReport &report = Life.Report();
    const std::string output = Life.Shown(*OutputSlot);
    // The summary's detail comes from the processor, given the encoding that was actually written.
    Life.Summary(SummaryText(report, output, Processor->SummaryDetail(OutputPlan.Effective)));
    // The file is what was asked for (exit 0), but not a faithful result.
    for (const TFileMessage &warning :
         JobWarnings(report.Job, ShownInput(report.Input), output, Options.Verb, *Processor))
        Life.Say(warning);
    for (const std::string &note : Processor->Notes())
        Life.Note(note);
}

void TDecodeFile::Abandon()
{
    // This can run before any output is planned or opened. A missing sink counts as holding
    // nothing, and Trace.Close runs even when no trace was opened.
    Life.Events().ProgressDone(ProgressId);
    Life.Error(std::strerror(ENOMEM));
    if (OutputSlot) {
        const bool nothing = !Output || !Output->Sink || Output->Sink->FramesWritten() == 0;
        Output.reset();
        Life.SetHoldsNothing(*OutputSlot, nothing);
    }
    Trace.Close();
    if (TraceSlot)
        Life.SetHoldsNothing(*TraceSlot, Trace.Rows() == 0);
}
