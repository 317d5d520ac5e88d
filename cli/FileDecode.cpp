/*
 * Drives one input of a decode through Plan, Run and Report, in that order, or through Abandon
 * when Run throws. Plan opens the input, checks the output and trace targets with the rule, builds
 * an optional stretch and the output plan, and does all of this before any file is created. Run
 * opens the trace and then the output, wires the source, sink, calculator and trace into a decode
 * job, runs it plain or pipelined, and closes everything so that partial files are whole. Report
 * turns the job's result into messages and, only for a Done job, gives the files their final
 * names. Each step reads the members filled by the earlier steps.
 */
#include "cli/FileDecode.h"

#include "base/QuoteName.h"
#include "base/SystemReason.h"
#include "decode/PipelinedJob.h"
#include "decode/Stretch.h"
#include "decode/UserTexts.h"

#include <cerrno>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// snprintf cuts text longer than 63 characters instead of overrunning the buffer.
std::string Format(const char *Pattern, double Value)
{
    char text[64];
    std::snprintf(text, sizeof text, Pattern, Value);
    return text;
}

// For example, "a/b/c.wav" gives "c.wav", a path without a slash is returned whole, and "dir/"
// gives an empty name.
std::string FileNamePart(const std::string &Path)
{
    const size_t slash = Path.rfind('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// How the user calls an output in messages.
std::string Shown(const TOutputTarget &Target)
{
    return Target.Kind == TTargetKind::StandardOutput ? std::string("standard output")
                                                      : QuoteName(Target.Name);
}

} // namespace

TFileDecode::TFileDecode(const TBatchOptions &Options, const std::string &InputName,
                         const std::string &OutputName, const TOutputRule &Rule, size_t OutputIndex,
                         std::optional<size_t> TraceIndex, TConsole &Console,
                         const std::atomic<bool> &Stop, int ProgressId)
    : Options(Options)
    , InputName(InputName)
    , OutputName(OutputName)
    , Rule(Rule)
    , OutputIndex(OutputIndex)
    , TraceIndex(TraceIndex)
    , Console(Console)
    , Stop(Stop)
    , ProgressId(ProgressId)
{ }

TFileDecode::~TFileDecode() = default;

bool TFileDecode::Plan()
{
    // An output gets its name only when it is complete: one that exists is
    // a file done by an earlier run.
    struct stat existing
    {
    };
    // lstat does not follow a symbolic link, so only a regular file at the name counts as a
    // finished output. Standard output ("-") is never skipped.
    if (Options.SkipExisting && OutputName != "-" && ::lstat(OutputName.c_str(), &existing) == 0
        && S_ISREG(existing.st_mode)) {
        Console.Summary(QuoteName(InputName)
                        + ": skipped, the output exists: " + QuoteName(OutputName));
        FSkipped = true;
        return false;
    }
    // Every refusal of the input and of the outputs comes before any output
    // exists, so a refused file leaves nothing behind.
    Input = OpenInput(InputName, Options.Input);
    // A null Source means the input was refused; Error then holds the whole user text.
    if (!Input->Source) {
        Console.Error(Input->Error);
        return false;
    }
    if (const std::string refusal = Rule.Check(OutputIndex, Target); !refusal.empty()) {
        Console.Error(refusal);
        return false;
    }
    // Before the output's plan: a stretch and the kept chunks are what count
    // towards the 4 GB of a WAV.
    if (WantsStretch() && !PlanStretch())
        return false;
    // Chunks are read only without a stretch, because Run reports that a stretch keeps none. Their
    // byte count enters the output's size in the plan.
    if (Options.KeepMetadata && !WantsStretch())
        Kept = ReadKeptChunks(InputName, *Input);
    std::optional<uint64_t> written;
    // Frames before FirstWrittenFrame, the lead-in, are not written and so are not counted. A
    // stretch of unknown length leaves the count empty.
    if (Stretch && Stretch->FrameCount())
        written = *Stretch->FrameCount() - FirstWrittenFrame;
    OutputPlan = PlanOutput(Target, *Input, Options.SampleFormat, Kept.FileBytes(), written);
    if (!OutputPlan.Error.empty()) {
        Console.Error(OutputPlan.Error);
        return false;
    }
    // The trace target is checked only when a trace is asked for, and still before any file
    // exists.
    if (TraceIndex) {
        if (const std::string refusal = Rule.Check(*TraceIndex, TraceTarget); !refusal.empty()) {
            Console.Error(refusal);
            return false;
        }
    }
    return true;
}

bool TFileDecode::PlanStretch()
{
    const std::string input = QuoteName(InputName);
    // A stretch starts with a seek.
    if (const std::string refusal = RandomAccessRefusal(*Input, InputName); !refusal.empty()) {
        Console.Error(refusal);
        return false;
    }
    TSampleSource &source = *Input->Source;
    const uint32_t rate = source.SampleRate();
    const uint64_t from = SecondsToFrames(Options.FromSeconds.value_or(0.0), rate);
    // With no --from the stretch starts at frame 0. With no --to it runs to the end, marked by
    // UINT64_MAX.
    const uint64_t to = Options.ToSeconds ? SecondsToFrames(*Options.ToSeconds, rate) : UINT64_MAX;
    // An input of unknown length counts as 0 frames here, so any stretch on it is refused as
    // outside, since from >= 0 always holds.
    if (from >= source.FrameCount().value_or(0)) {
        Console.Error(SStretchOutside + input);
        return false;
    }
    // Equal --from and --to give to == from, so that stretch is refused as empty.
    if (to <= from) {
        Console.Error(SStretchEmpty + input);
        return false;
    }
    // The stretch starts reading at the lead-in before from, while FirstWrittenFrame tells the job
    // where the written frames begin.
    Stretch = std::make_unique<TStretchSource>(source, LeadInStart(from, rate), to);
    FirstWrittenFrame = from;
    return true;
}

bool TFileDecode::Run(bool Pipelined)
{
    // An EINTR while a stop is pending is reported as an abort, not as an access error. Both cases
    // make Run return false.
    const auto openFailed = [this](const TOutputTarget &Target, int Error) {
        if (Error == EINTR && Stop.load())
            Console.Error(Shown(Target) + ": " + SAborted);
        else
            Console.Error(SCannotAccess + Shown(Target) + ": " + std::strerror(Error));
        return false;
    };
    // The trace first: a trace that cannot be had leaves no output behind.
    if (TraceIndex) {
        if (!TraceFile.Open(TraceTarget))
            return openFailed(TraceTarget, TraceFile.Error());
        if (!Trace.Open(TraceFile)) {
            Console.Error(SCannotAccess + Shown(TraceTarget));
            return false;
        }
    }
    if (!OutputFile.Open(Target))
        return openFailed(Target, OutputFile.Error());
    // OpenOutput writes through OutputFile, which is already open, so the sink never creates the
    // file itself.
    Output = OpenOutput(OutputPlan, OutputFile, *Input);
    if (!Output->Sink) {
        Console.Error(Output->Error);
        return false;
    }
    // The plan's note, such as a change of container, is printed only once the output really
    // exists.
    if (!OutputPlan.Note.empty())
        Console.Error(OutputPlan.Note);
    if (Options.KeepMetadata && WantsStretch()) {
        Console.Error("LIST and bext chunks are not kept in a stretch (--from/--to): "
                      + QuoteName(InputName));
    } else if (Options.KeepMetadata) {
        if (const std::string note = KeepChunks(std::move(Kept), *Output, InputName); !note.empty())
            Console.Error(note);
    }

    // The job reads the stretch when there is one, otherwise the input's own source.
    TSampleSource &source = Stretch ? static_cast<TSampleSource &>(*Stretch) : *Input->Source;
    TSampleSink &sink = *Output->Sink;
    // Taken now: the job closes the source, which may forget its format.
    SampleRate = source.SampleRate();
    // cxdecode takes every rate from 8 to 384 kHz.
    Calc.SetRateRows(TRateRows::Derived);
    Calc.SetLevel(Options.LevelDb);
    TDecodeJob job(source, sink, Calc, OutputPlan.Encoding);
    job.SetProcessingMode(Options.Mode);
    job.SetFirstWrittenFrame(FirstWrittenFrame);
    // The job polls this to stop. It reads the shared stop flag and nothing more.
    job.AbortRequested = [this] { return Stop.load(std::memory_order_relaxed); };
    ShowProgress(job);
    if (TraceIndex)
        Trace.Attach(job, source, Calc);

    // The pipelined form wraps the same job, so its settings and callbacks apply in both cases.
    JobReport = Pipelined ? TPipelinedJob(job).Run() : job.RunJob();
    // The progress line is closed before any later message is printed.
    Console.ProgressDone(ProgressId);
    // Taken from the sink before Output.reset destroys it.
    Frames = sink.FramesWritten();
    // The source's own error text takes precedence. Otherwise a count of dropped bytes explains
    // the read error.
    if (JobReport.Result == TJobResult::InputReadError) {
        if (!source.ErrorText().empty())
            ReadDetail = " (" + source.ErrorText() + ")";
        else if (source.DroppedBytes() > 0)
            ReadDetail = " (" + std::to_string(source.DroppedBytes())
                    + " bytes of a cut frame at the end dropped)";
    }
    // A halted job still holds its files; the partial file must be complete
    // before it is named.
    source.Close();
    // Destroying Output closes the sink, so the partial file is complete before Report commits or
    // keeps it.
    Output.reset();
    if (TraceIndex)
        TraceOk = Trace.Close();
    return true;
}

void TFileDecode::ShowProgress(TDecodeJob &Job)
{
    // Without progress display no callback is installed, and the job runs without one.
    if (!Console.ShowsProgress())
        return;
    using Clock = std::chrono::steady_clock;
    const TSampleSource &source = Stretch ? static_cast<TSampleSource &>(*Stretch) : *Input->Source;
    const uint64_t first = Stretch ? Stretch->FirstFrame() : 0;
    const std::optional<uint64_t> end = source.FrameCount();
    const uint32_t rate = source.SampleRate();
    const auto start = Clock::now();
    const std::string name = InputName == "-" ? "stdin" : QuoteName(FileNamePart(InputName));
    // lastDraw is a mutable copy in the callback, so redraws happen at most every 100 ms. The
    // first redraw comes at least 100 ms after start, so seconds is never zero below.
    Job.OnBlockProcessed = [this, &Job, first, end, rate, start, lastDraw = start, name]() mutable {
        const auto now = Clock::now();
        if (now - lastDraw < std::chrono::milliseconds(100))
            return;
        lastDraw = now;
        const double seconds = std::chrono::duration<double>(now - start).count();
        // The frames of the blocks processed, not the source's count, which a
        // pipelined job's reader runs ahead of on its own thread.
        const uint64_t done = Job.InputFramesRead() - std::min(first, Job.InputFramesRead());
        std::string text = name;
        // The percentage appears only for a known length past first. For example, end 2000, first
        // 1000 and done 500 give " 50%".
        if (end && *end > first)
            text += Format(" %3.0f%%", 100.0 * double(done) / double(*end - first));
        // Speed is audio seconds per wall second. For example, 441000 frames at 44100 Hz in 2 s
        // give " 5x".
        text += Format(" %.0fx", double(done) / rate / seconds);
        Console.Progress(ProgressId, text);
    };
}

bool TFileDecode::Report()
{
    // However far the job got, a stopped run keeps its files partial: a stop
    // while the last block was written, or a pipe that a stop interrupted,
    // is no complete run.
    if (Stop.load()) {
        // A stop overrides any result, and its read detail would only mislead.
        JobReport.Result = TJobResult::Aborted;
        ReadDetail.clear();
    }
    const bool done = JobReport.Result == TJobResult::Done;
    if (!done) {
        // An incomplete output is reported under its write path, the partial file, when it is a
        // file. Every other failure is reported under the input's name.
        const std::string about = JobReport.Result == TJobResult::IncompleteOutput
                ? (Target.Kind == TTargetKind::File ? QuoteName(Target.WritePath) : Shown(Target))
                : QuoteName(InputName);
        Console.Error(about + ": " + JobResultText(JobReport.Result) + ReadDetail);
    }
    if (TraceIndex) {
        // When the trace fails, the output is not committed either, so a Done output stays under
        // its partial name.
        if (!TraceOk) {
            Console.Error(SCannotAccess + Shown(TraceTarget) + ": not all rows could be written");
            if (done && Target.Kind == TTargetKind::File)
                Console.Error("Partial output kept: " + QuoteName(Target.WritePath));
            return false;
        }
        // The trace gets its final name only for a Done job, otherwise its partial file is named.
        // The commit's errno is read at once.
        if (!done && TraceTarget.Kind == TTargetKind::File)
            Console.Error("Partial trace kept: " + QuoteName(TraceTarget.WritePath));
        else if (done && !TraceFile.Commit(Options.Force))
            Console.Error(SCannotAccess + Shown(TraceTarget) + ": " + std::strerror(errno)
                          + "; written into " + QuoteName(TraceTarget.WritePath));
    }
    // The output is committed after the trace, and the summary is printed only for a committed
    // output.
    if (!CommitOutput())
        return false;
    ReportDone();
    return true;
}

void TFileDecode::Abandon(const std::string &Reason)
{
    Console.ProgressDone(ProgressId);
    Console.Error(QuoteName(InputName) + ": " + Reason);
    // The sink and the trace are closed first, so the files are no longer written when they are
    // checked.
    Output.reset();
    Trace.Close();
    for (TOutputFile *file : {&OutputFile, &TraceFile}) {
        // Fd() >= 0 marks a file that Run opened. Standard output is never discarded.
        const bool open = file->Fd() >= 0 && file->Target().Kind == TTargetKind::File;
        if (open && !file->DiscardIfEmpty())
            Console.Error("Partial output kept: " + QuoteName(file->Target().WritePath));
    }
}

bool TFileDecode::CommitOutput()
{
    const bool file = Target.Kind == TTargetKind::File;
    const std::string partial = QuoteName(Target.WritePath);
    if (JobReport.Result != TJobResult::Done) {
        if (file)
            Console.Error("Partial output kept: " + partial);
        return false;
    }
    if (OutputFile.Commit(Options.Force))
        return true;
    // errno is saved before QuoteName and the string work can change it.
    const int error = errno;
    const std::string output = QuoteName(OutputName);
    // EEXIST comes from a commit without --force onto a name that already exists. The decode then
    // stays in the partial file.
    if (error == EEXIST)
        Console.Error(SOutputExists + output + "; decoded into " + partial);
    else
        Console.Error(SCannotAccess + output + SystemReason(error) + "; decoded into " + partial);
    return false;
}

void TFileDecode::ReportDone()
{
    const std::string input = QuoteName(InputName);
    const std::string output = QuoteName(OutputName);
    // SampleRate was taken in Run before the source closed.
    const double audioSeconds = double(Frames) / SampleRate;
    std::string line = input + " -> " + output + ": " + std::to_string(Frames) + " frames, ";
    // With a stretch, the line names the first written frame. For example, frame 88200 at 44100 Hz
    // shows " (2.000 s), ".
    if (Stretch)
        line = input + " -> " + output + ": " + std::to_string(Frames) + " frames from frame "
                + std::to_string(FirstWrittenFrame)
                + Format(" (%.3f s), ", double(FirstWrittenFrame) / SampleRate);
    line += Format("%.3f s audio, ", audioSeconds) + std::to_string(JobReport.ElapsedMs) + " ms, ";
    // For example, 60 s of audio in 1500 ms gives "40x real time". A job under 1 ms reports a
    // lower bound, computed as if it took 1 ms.
    if (JobReport.ElapsedMs > 0)
        line += Format("%.0fx real time", audioSeconds * 1000.0 / JobReport.ElapsedMs);
    else
        line += Format(">%.0fx real time", audioSeconds * 1000.0);
    line += Format(", action %.1f dB", Calc.GetAction());
    Console.Summary(line + JobCountsText(JobReport));

    // The file is what was asked for (exit 0), but not a faithful decode.
    for (const std::string &warning : DataMismatchWarnings(JobReport.InputMismatch, "decoded"))
        Console.Error(input + ": warning: " + warning);
    if (JobReport.NonFiniteSamples > 0)
        Console.Error(input + ": warning: " + std::to_string(JobReport.NonFiniteSamples)
                      + " samples were infinite or NaN and were written as 0");
    const bool damaged = JobReport.DamagedInputSamples > 0;
    if (damaged)
        Console.Error(input + ": warning: " + std::to_string(JobReport.DamagedInputSamples)
                      + " input samples lie more than 1000 times beyond full scale: the input "
                        "is damaged there, and the output with it");
    // What helps: a level nearer 0 dB lowers the decode; damage it cannot mend.
    const std::string advice = damaged
            ? std::string("; they follow the damaged input samples")
            : std::string("; a reference level nearer 0 dB (--level) lowers the decode");
    if (JobReport.ClippedSamples > 0)
        Console.Error(output + ": warning: " + std::to_string(JobReport.ClippedSamples)
                      + " samples clipped at full scale" + advice
                      + (damaged ? "" : ", a float output (--sample-format f32) keeps them"));
    if (JobReport.BeyondFullScaleSamples > 0)
        Console.Error(output + ": warning: " + std::to_string(JobReport.BeyondFullScaleSamples)
                      + " samples lie beyond full scale in the float output (kept as they are; "
                        "a player or a conversion to integers clips them)"
                      + advice);
    if (JobReport.NonFiniteOutputSamples > 0)
        Console.Error(output + ": warning: " + std::to_string(JobReport.NonFiniteOutputSamples)
                      + " output samples are infinite or NaN");
}
