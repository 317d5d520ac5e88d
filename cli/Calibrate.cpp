#include "cli/Calibrate.h"

#include "base/QuoteName.h"
#include "calib/CalibrationPlot.h"
#include "calib/CalibrationReport.h"
#include "open/OutputFile.h"
#include "open/OutputRule.h"
#include "samples/PairSource.h"
#include "samples/SourceFrames.h"
#include "sndfile/SndFileIn.h"

#include <cstdio>
#include <memory>

namespace {

TCalibSource SourceOf(TSourceFrames &Frames)
{
    TCalibSource source;
    source.Read = [&Frames](uint64_t Start, size_t Count, double *Left, double *Right) {
        return Frames.Read(Start, Count, Left, Right);
    };
    source.Frames = Frames.Frames();
    source.SampleRate = Frames.SampleRate();
    return source;
}

// One side of a calibration, opened as cxdecode opens an input; the whole
// user text in Error when it is refused.
std::unique_ptr<TOpenedInput> OpenSide(const std::string &Path, const TInputChoice &Choice,
                                       std::string &Error)
{
    std::unique_ptr<TOpenedInput> in = OpenInput(Path, Choice);
    if (!in->Source)
        Error = in->Error;
    else
        Error = RandomAccessRefusal(*in, Path);
    return in;
}

// A one-channel reference (a mono master) as both channels: two readers of
// the one file. Null when Path is no one-channel file libsndfile reads.
std::unique_ptr<TSampleSource> MonoReference(const std::string &Path)
{
    auto left = std::make_unique<TSndFileIn>();
    auto right = std::make_unique<TSndFileIn>();
    if (!left->Open(Path) || left->Channels() != 1 || !left->CanSeek() || !right->Open(Path))
        return nullptr;
    auto pair = std::make_unique<TPairSource>(std::move(left), std::move(right));
    if (!pair->Mismatch().empty())
        return nullptr;
    return pair;
}

// Writes Text to the plot's file and gives it its name; false, reported, on failure.
bool WritePlot(const TOutputTarget &Target, const std::string &Text, bool Force)
{
    TOutputFile file;
    bool ok = file.Open(Target);
    if (ok) {
        const int fd = file.Duplicate();
        std::FILE *out = fd < 0 ? nullptr : ::fdopen(fd, "w");
        ok = out && std::fputs(Text.c_str(), out) >= 0;
        if (out)
            ok = std::fclose(out) == 0 && ok;
    }
    ok = ok && file.Commit(Force);
    if (!ok)
        std::fprintf(stderr, "cxdecode: cannot write the plot %s\n",
                     QuoteName(Target.Name).c_str());
    return ok;
}

} // namespace

int RunCalibration(const std::string &ReferencePath, const std::string &InputPath,
                   const TInputChoice &Choice, const std::string &PlotPath, bool Force,
                   const TCalibOptions &Options)
{
    // Everything that can be refused is, before the calibration's long work.
    TInputChoice referenceChoice = Choice;
    referenceChoice.PairRight.clear();
    std::string error;
    const std::unique_ptr<TOpenedInput> reference = OpenSide(ReferencePath, referenceChoice, error);
    if (!error.empty() && !Choice.Raw)
        if (std::unique_ptr<TSampleSource> mono = MonoReference(ReferencePath)) {
            reference->Source = std::move(mono);
            error.clear();
        }
    std::unique_ptr<TOpenedInput> input;
    if (error.empty())
        input = OpenSide(InputPath, Choice, error);
    TOutputTarget plotTarget;
    if (error.empty() && !PlotPath.empty()) {
        std::vector<std::string> inputs {ReferencePath, InputPath};
        if (!Choice.PairRight.empty())
            inputs.push_back(Choice.PairRight);
        error = TOutputRule(inputs, {PlotPath}, Force).Check(0, plotTarget);
    }
    if (!error.empty()) {
        std::fprintf(stderr, "cxdecode: %s\n", error.c_str());
        return 1;
    }
    TSourceFrames referenceFrames(*reference->Source), inputFrames(*input->Source);
    const TCalibResult result
            = Calibrate(SourceOf(referenceFrames), SourceOf(inputFrames), Options);
    // A plot on standard output leaves the report to standard error.
    std::FILE *report = plotTarget.Kind == TTargetKind::StandardOutput ? stderr : stdout;
    bool plotWritten = false;
    if (!PlotPath.empty() && !result.Table.empty()) {
        if (!WritePlot(plotTarget, CalibrationPlotSvg(result), Force))
            return 1;
        plotWritten = true;
    }
    const TCalibrationReport text = CalibrationReport(
            result, ReferencePath, InputPath,
            plotWritten ? (PlotPath == "-" ? "standard output" : PlotPath) : "");
    std::fputs(text.Lines.c_str(), report);
    if (!text.Refusal.empty())
        std::fprintf(stderr, "cxdecode: %s", text.Refusal.c_str());
    return text.ExitStatus;
}
