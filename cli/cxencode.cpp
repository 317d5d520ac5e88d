// cxencode: writes the CX-encoded form of a clean recording, the exact inverse
// of cxdecode's expander at one mode and level, to make test material and to
// check decoders. It models our decoder's inverse, not any CX encoder hardware.

#include "calib/MusicSignal.h"
#include "cli/CliOptions.h"
#include "cli/WavFrameReader.h"
#include "cx/cxencoder.h"
#include "decode/UserTexts.h"
#include "decode/inputcheck.h"
#include "wav/WavFileOut.h"

#include "ostrel_version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

constexpr uint32_t kDemoRate = 44100;
// The demo signal is made in pieces of this length (distinct seeds), so long
// demos need no more memory than one piece.
constexpr double kDemoPieceSeconds = 60.0;
constexpr uint32_t kDemoSeed = 1;

struct TOutputFormat
{
    uint16_t FormatTag = 3;
    uint16_t BitsPerSample = 32;
};

// The sample format named on the command line; "same" takes the input's.
TOutputFormat OutputFormat(const std::string &Name, const TWavHeader *Input)
{
    if (Name == "s16")
        return {1, 16};
    if (Name == "s24")
        return {1, 24};
    if (Name == "s32")
        return {1, 32};
    if (Name == "same" && Input)
        return {Input->FormatTag, Input->BitsPerSample};
    return {3, 32};
}

// A canonical stereo head; sizes are placeholders until WriteFinalHead.
TWavHeader MakeStereoHeader(uint32_t SampleRate, const TOutputFormat &Format)
{
    TWavHeader h;
    h.RiffId = MakeChunkId("RIFF");
    h.RiffSize = wavhead::RiffSizeWithoutData;
    h.WaveId = MakeChunkId("WAVE");
    h.FmtId = MakeChunkId("fmt ");
    h.FmtSize = wavhead::FmtBodyBytes;
    h.FormatTag = Format.FormatTag;
    h.Channels = 2;
    h.SampleRate = SampleRate;
    h.BlockAlign = static_cast<uint16_t>(2 * Format.BitsPerSample / 8);
    h.ByteRate = SampleRate * h.BlockAlign;
    h.BitsPerSample = Format.BitsPerSample;
    return h;
}

// Frames from StartFrame on into Left/Right; returns the frames delivered.
using TReadFrames = std::function<size_t(uint64_t, size_t, double *, double *)>;

struct TWriteReport
{
    bool Complete = false;
    uint64_t Frames = 0;
    uint64_t Clipped = 0;
    uint64_t Unreached = 0;
    double PeakDbfs = -INFINITY;
};

// Reads Frames frames through Encoder (none: copied) into Out, which is open
// and empty, and corrects its head.
TWriteReport WriteStereo(const TReadFrames &Read, uint64_t Frames, uint32_t SampleRate,
                         const TOutputFormat &Format, TCXEncoder *Encoder, TWavFileOut &Out)
{
    TWriteReport report;
    Out.Header = MakeStereoHeader(SampleRate, Format);
    Out.DataHead = {MakeChunkId("data"), 0};
    bool ok = Out.WriteHeader() && Out.WriteDataHead();
    const TPcmFormat pcm {Out.Header.BlockAlign, 2, Format.FormatTag};
    const size_t block
            = std::min<size_t>(SampleRate / 10, TWavFileOut::BufferBytes / pcm.JobBlockAlign);
    std::vector<double> left(block), right(block);
    double peak = 0.0;
    while (ok && report.Frames < Frames) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(block, Frames - report.Frames));
        const size_t n = Read(report.Frames, want, left.data(), right.data());
        if (n == 0)
            break;
        if (Encoder)
            Encoder->Process(left.data(), right.data(), left.data(), right.data(), n);
        for (size_t i = 0; i < n; ++i)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        const auto bytes = static_cast<uint32_t>(n * pcm.JobBlockAlign);
        report.Clipped += EncodeBlock(pcm, left.data(), right.data(), bytes, Out.Buffer.data());
        const uint32_t before = Out.DataBytes();
        Out.WriteBlock(bytes);
        ok = Out.DataBytes() - before == bytes;
        report.Frames += ok ? n : 0;
        if (n < want)
            break;
    }
    ok = Out.WriteFinalHead() && ok;
    report.Complete = ok && report.Frames == Frames;
    report.Unreached = Encoder ? Encoder->UnreachedFrames() : 0;
    report.PeakDbfs = 20.0 * std::log10(peak);
    return report;
}

// The music-like demo signal, piece by piece.
class TDemoSignal
{
public:
    explicit TDemoSignal(double Seconds)
        : TotalFrames(static_cast<uint64_t>(Seconds * kDemoRate))
    { }

    uint64_t Frames() const { return TotalFrames; }

    size_t Read(uint64_t Start, size_t Count, double *Left, double *Right)
    {
        const auto pieceFrames = static_cast<uint64_t>(kDemoPieceSeconds * kDemoRate);
        size_t done = 0;
        while (done < Count && Start + done < TotalFrames) {
            const uint64_t at = Start + done;
            const uint64_t index = at / pieceFrames;
            if (!Piece || index != PieceIndex) {
                const double seconds
                        = double(std::min(pieceFrames, TotalFrames - index * pieceFrames))
                        / kDemoRate;
                Piece = std::make_unique<TStereoSignal>(MakeMusicSignal(
                        kDemoRate, seconds, kDemoSeed + static_cast<uint32_t>(index)));
                PieceIndex = index;
            }
            const uint64_t offset = at - index * pieceFrames;
            const size_t n = static_cast<size_t>(
                    std::min<uint64_t>(Count - done, Piece->Frames() - offset));
            if (n == 0)
                break;
            std::copy_n(Piece->Left.begin() + long(offset), n, Left + done);
            std::copy_n(Piece->Right.begin() + long(offset), n, Right + done);
            done += n;
        }
        return done;
    }

private:
    uint64_t TotalFrames;
    std::unique_ptr<TStereoSignal> Piece;
    uint64_t PieceIndex = 0;
};

std::string Format(const char *Pattern, double Value)
{
    char text[64];
    std::snprintf(text, sizeof text, Pattern, Value);
    return text;
}

// The reason not to create Output, or empty when it may be created.
std::string RefuseOutput(const std::vector<std::string> &Inputs, const std::string &Output,
                         bool Force)
{
    if (TOutputRefusal(Inputs, {Output}).Refuses(0))
        return SCannotAccess + Output;
    std::error_code error;
    if (!Force && std::filesystem::exists(Output, error))
        return SOutputExists + Output;
    return {};
}

// Creates Output and writes the frames of Read to it; reports on the console.
bool WriteFile(const std::string &Output, const TReadFrames &Read, uint64_t Frames,
               uint32_t SampleRate, const TOutputFormat &OutFormat, TCXEncoder *Encoder,
               const std::string &What, TWriteReport &Report)
{
    auto out = std::make_unique<TWavFileOut>();
    if (!out->OpenFile(Output)) {
        std::fprintf(stderr, "cxencode: %s%s\n", SCannotAccess, Output.c_str());
        return false;
    }
    Report = WriteStereo(Read, Frames, SampleRate, OutFormat, Encoder, *out);
    out->Close();
    if (!Report.Complete) {
        std::fprintf(stderr, "cxencode: %s: %s\n", Output.c_str(), SIncompleteOutput);
        return false;
    }
    std::string line = What + " -> " + Output + ": " + std::to_string(Report.Frames) + " frames, "
            + Format("%.3f s audio, ", double(Report.Frames) / SampleRate)
            + (OutFormat.FormatTag == 3 ? "float" : "integer ")
            + (OutFormat.FormatTag == 3 ? "" : std::to_string(OutFormat.BitsPerSample) + "-bit")
            + Format(", peak %.1f dBFS", Report.PeakDbfs);
    if (Report.Clipped > 0)
        line += ", " + std::to_string(Report.Clipped) + " samples clipped";
    std::printf("%s\n", line.c_str());
    if (Report.Clipped > 0)
        std::fprintf(stderr,
                     "cxencode: warning: %s: %llu samples clipped at full scale; "
                     "use --sample-format f32 to keep them\n",
                     Output.c_str(), static_cast<unsigned long long>(Report.Clipped));
    return true;
}

int Main(int argc, char **argv)
{
    CLI::App app {"Writes the CX-encoded form of a clean stereo WAV recording: the exact "
                  "inverse of cxdecode's expander at the same mode and level, for test "
                  "material. It models our decoder, not any CX encoder hardware.",
                  "cxencode"};
    app.set_version_flag("--version", std::string("cxencode ") + OSTREL_VERSION_STRING);
    app.footer("Exit status: 0 written (clipped integer samples are counted and warned "
               "about, as cxdecode does), 1 failed, 2 usage.");

    std::string mode = "cx20";
    double levelDb = -10.0;
    AddModeAndLevelOptions(app, mode, levelDb);
    std::string sampleFormat = "f32";
    app.add_option("--sample-format", sampleFormat,
                   "Output samples: same as the input, 16/24/32-bit integer or 32-bit float "
                   "(encoding raises quiet passages and can overshoot full scale)")
            ->check(CLI::IsMember({"same", "s16", "s24", "s32", "f32"}))
            ->capture_default_str();
    std::string output;
    app.add_option("-o,--output", output,
                   "Output file; default: the input name with _enc before the extension");
    bool force = false;
    app.add_flag("--force", force, "Overwrite an existing output file");
    double demoSeconds = 0.0;
    auto *demo = app.add_option("--demo-signal", demoSeconds,
                                "Encode a generated music-like signal of this many seconds "
                                "(44100 Hz) instead of an INPUT; default output demo_enc.wav")
                         ->check(CLI::Range(0.1, 36000.0));
    std::string demoClean;
    app.add_option("--demo-clean", demoClean,
                   "With --demo-signal: also write the clean signal here, as a reference")
            ->needs(demo);
    std::string input;
    auto *inputOption = app.add_option("INPUT", input, "Clean stereo WAV file (44.1/48/96 kHz)");
    inputOption->excludes(demo);

    try {
        app.parse(argc, argv);
        if (input.empty() && demoSeconds == 0.0)
            throw CLI::RequiredError("INPUT");
    } catch (const CLI::ParseError &error) {
        return app.exit(error) == 0 ? ExitOk : ExitUsage;
    }

    TCXEncoder encoder;
    encoder.SetLevel(OnLevelGrid(levelDb));
    const TCXMode cxMode = mode == "cx15" ? TCXMode::CX15 : TCXMode::CX20;

    TWavFrameReader source;
    std::unique_ptr<TDemoSignal> demoSignal;
    TReadFrames read;
    uint64_t frames = 0;
    uint32_t rate = kDemoRate;
    std::vector<std::string> inputs;
    std::string what;
    if (!input.empty()) {
        std::string error;
        if (!source.Open(input, error)) {
            std::fprintf(stderr, "cxencode: %s\n", error.c_str());
            return ExitFailed;
        }
        read = [&source](uint64_t Start, size_t Count, double *Left, double *Right) {
            return source.Read(Start, Count, Left, Right);
        };
        frames = source.Frames();
        rate = source.SampleRate();
        inputs = {input};
        what = input;
        if (output.empty())
            output = ProposeOutputName(input, "_enc");
    } else {
        demoSignal = std::make_unique<TDemoSignal>(demoSeconds);
        read = [&demoSignal](uint64_t Start, size_t Count, double *Left, double *Right) {
            return demoSignal->Read(Start, Count, Left, Right);
        };
        frames = demoSignal->Frames();
        what = "demo signal";
        if (output.empty())
            output = "demo_enc.wav";
    }
    const TOutputFormat outFormat
            = OutputFormat(sampleFormat, input.empty() ? nullptr : &source.Header());

    std::vector<std::string> outputs {output};
    if (!demoClean.empty()) {
        if (demoClean == output) {
            std::fprintf(stderr, "cxencode: %s%s\n", SCannotAccess, demoClean.c_str());
            return ExitFailed;
        }
        outputs.push_back(demoClean);
    }
    for (const std::string &o : outputs) {
        if (const std::string refusal = RefuseOutput(inputs, o, force); !refusal.empty()) {
            std::fprintf(stderr, "cxencode: %s\n", refusal.c_str());
            return ExitFailed;
        }
    }

    TWriteReport report;
    if (!demoClean.empty()) {
        if (!WriteFile(demoClean, read, frames, rate, outFormat, nullptr, "demo signal (clean)",
                       report))
            return ExitFailed;
    }
    if (!encoder.Setup(rate, cxMode)) {
        std::fprintf(stderr, "cxencode: cannot encode at %u Hz\n", rate);
        return ExitFailed;
    }
    if (!WriteFile(output, read, frames, rate, outFormat, &encoder, what, report))
        return ExitFailed;
    // Clipping is said in the summary and on standard error; the file is
    // what was asked for, as with cxdecode.
    return ExitOk;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return Main(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cxencode: %s\n", error.what());
        return ExitFailed;
    }
}
