#include "life/DecodeFile.h"

#include "base/QuoteName.h"
#include "decode/JobTexts.h"
#include "decode/PipelinedJob.h"
#include "decode/Stretch.h"
#include "life/LifeTexts.h"
#include "open/OutputRuleTexts.h"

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
    bool complete = false;
    // Out of memory fails this file, not the run.
    try {
        if (Plan() && Open())
            complete = Run(Pipelined);
    } catch (const std::bad_alloc &) {
        Abandon();
    }
    if (Life.Commit(complete, Options.Force))
        ReportDone();
    return Life.End();
}

bool TDecodeFile::Plan()
{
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
    Input = Opener ? Opener(name) : OpenInput(name, Options.Input);
    if (!Input->Source) {
        Life.Error(Input->Error);
        return false;
    }
    OutputSlot = Life.PlanOutput(Rule, OutputIndex, "output", Options.SkipExisting);
    if (!OutputSlot)
        return false;
    // Before the output's plan: a stretch and the kept chunks are what count
    // towards the 4 GB of a WAV.
    if (WantsStretch() && !PlanStretch())
        return false;
    if (Options.KeepMetadata && !WantsStretch())
        Kept = ReadKeptChunks(name, *Input);
    std::optional<uint64_t> written;
    if (Stretch && Stretch->FrameCount())
        written = *Stretch->FrameCount() - *Life.Report().StretchFirstFrame;
    const std::string format = Options.SameInOwnHead && Options.SampleFormat == "same"
            ? SampleFormatName(Input->Source->Format().Encoding)
            : Options.SampleFormat;
    OutputPlan = PlanOutput(Life.Target(*OutputSlot), *Input, format, Kept.FileBytes(), written);
    if (!OutputPlan.Error.empty()) {
        Life.Error(OutputPlan.Error);
        return false;
    }
    if (TraceIndex) {
        TraceSlot = Life.PlanOutput(Rule, *TraceIndex, "trace");
        if (!TraceSlot)
            return false;
    }
    return true;
}

bool TDecodeFile::PlanStretch()
{
    const std::string &name = Life.Report().Input;
    // A stretch starts with a seek.
    if (const std::string refusal = RandomAccessRefusal(*Input, name); !refusal.empty()) {
        Life.Error(refusal);
        return false;
    }
    TSampleSource &source = *Input->Source;
    const uint32_t rate = source.SampleRate();
    const uint64_t from = SecondsToFrames(Options.FromSeconds.value_or(0.0), rate);
    const uint64_t to = Options.ToSeconds ? SecondsToFrames(*Options.ToSeconds, rate) : UINT64_MAX;
    if (from >= source.FrameCount().value_or(0)) {
        Life.Error(SStretchOutside + QuoteName(name));
        return false;
    }
    if (to <= from) {
        Life.Error(SStretchEmpty + QuoteName(name));
        return false;
    }
    Stretch = std::make_unique<TStretchSource>(source, LeadInStart(from, rate), to);
    Life.Report().StretchFirstFrame = from;
    return true;
}

bool TDecodeFile::Open()
{
    // The trace first: a trace that cannot be had leaves no output behind.
    if (TraceSlot) {
        if (!Life.Open(*TraceSlot))
            return false;
        if (!Trace.Open(Life.File(*TraceSlot))) {
            Life.Error(SCannotAccess + Life.Shown(*TraceSlot));
            return false;
        }
    }
    if (!Life.Open(*OutputSlot))
        return false;
    Output = OpenOutput(OutputPlan, Life.File(*OutputSlot), *Input);
    if (!Output->Sink) {
        Life.Error(Output->Error);
        return false;
    }
    if (!OutputPlan.Note.empty())
        Life.Note(OutputPlan.Note);
    const std::string &name = Life.Report().Input;
    if (Options.KeepMetadata && WantsStretch()) {
        Life.Note("LIST and bext chunks are not kept in a stretch (--from/--to): "
                  + QuoteName(name));
    } else if (Options.KeepMetadata) {
        if (const std::string note = KeepChunks(std::move(Kept), *Output, name); !note.empty())
            Life.Note(note);
    }
    return true;
}

bool TDecodeFile::Run(bool Pipelined)
{
    TFileReport &report = Life.Report();
    TSampleSource &source = Stretch ? static_cast<TSampleSource &>(*Stretch) : *Input->Source;
    TSampleSink &sink = *Output->Sink;
    // Taken now: the job closes the source, which may forget its format.
    report.SampleRateHz = source.SampleRate();
    report.Mode = Processor->Mode();
    report.LevelDb = Processor->LevelDb();
    TDecodeJob job(source, sink, *Processor, OutputPlan.Encoding);
    job.SetProcessingMode(Processor->Mode());
    job.SetFirstWrittenFrame(report.StretchFirstFrame.value_or(0));
    job.AbortRequested = [this] { return Life.StopRequested(); };
    ShowProgress(job);
    if (TraceSlot && Processor->Expander())
        Trace.Attach(job, source, *Processor->Expander());

    report.Job = Pipelined ? TPipelinedJob(job).Run() : job.RunJob();
    report.Ran = true;
    Life.Events().ProgressDone(ProgressId);
    report.WrittenFrames = sink.FramesWritten();
    std::string readDetail;
    if (report.Job.Result == TJobResult::InputReadError) {
        if (!source.ErrorText().empty())
            readDetail = " (" + source.ErrorText() + ")";
        else if (source.DroppedBytes() > 0)
            readDetail = " (" + std::to_string(source.DroppedBytes())
                    + " bytes of a cut frame at the end dropped)";
    }
    const bool outOfMemory = sink.OutOfMemory();
    // A halted job still holds its files; the partial file must be complete
    // before it is named.
    source.Close();
    Output.reset();
    const bool traceOk = !TraceSlot || Trace.Close();
    Life.SetHoldsNothing(*OutputSlot, report.WrittenFrames == 0);
    if (TraceSlot)
        Life.SetHoldsNothing(*TraceSlot, Trace.Rows() == 0);

    // However far the job got, a stopped run keeps its files partial: a stop
    // while the last block was written, or a pipe that a stop interrupted,
    // is no complete run.
    if (Life.StopRequested()) {
        report.Job.Result = TJobResult::Aborted;
        readDetail.clear();
    }
    if (report.Job.Result == TJobResult::IncompleteOutput && outOfMemory) {
        Life.Error(QuoteName(report.Input) + ": " + std::strerror(ENOMEM));
    } else if (report.Job.Result != TJobResult::Done) {
        const TOutputTarget &target = Life.Target(*OutputSlot);
        const std::string about = report.Job.Result == TJobResult::IncompleteOutput
                ? (target.Kind == TTargetKind::File ? QuoteName(target.WritePath)
                                                    : Life.Shown(*OutputSlot))
                : QuoteName(report.Input);
        Life.Error(about + ": " + JobResultText(report.Job.Result) + readDetail);
    }
    if (!traceOk)
        Life.Error(SCannotAccess + Life.Shown(*TraceSlot) + ": not all rows could be written");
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
    Life.Summary(SummaryText(report, output, Processor->SummaryDetail(OutputPlan.Effective)));
    // The file is what was asked for (exit 0), but not a faithful result.
    for (const std::string &warning :
         JobWarnings(report.Job, QuoteName(report.Input), output, Options.Verb, *Processor))
        Life.Warning(warning);
    for (const std::string &note : Processor->Notes())
        Life.Note(note);
}

void TDecodeFile::Abandon()
{
    Life.Events().ProgressDone(ProgressId);
    Life.Error(QuoteName(Life.Report().Input) + ": " + std::strerror(ENOMEM));
    if (OutputSlot) {
        const bool nothing = !Output || !Output->Sink || Output->Sink->FramesWritten() == 0;
        Output.reset();
        Life.SetHoldsNothing(*OutputSlot, nothing);
    }
    Trace.Close();
    if (TraceSlot)
        Life.SetHoldsNothing(*TraceSlot, Trace.Rows() == 0);
}
