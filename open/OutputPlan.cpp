#include "open/OutputPlan.h"

#include "base/QuoteName.h"
#include "base/SystemReason.h"
#include "decode/UserTexts.h"
#include "samples/RawPcmOut.h"
#include "samples/WavStreamSink.h"
#include "sndfile/SndFileOut.h"

#include <cerrno>

TOutputPlan PlanOutput(const TOutputTarget &Target, const TOpenedInput &Input,
                       const std::string &SampleFormat)
{
    TOutputPlan plan;
    const TSampleSource &source = *Input.Source;
    const std::string &name = Target.Name;
    plan.Encoding = ParseSampleFormat(SampleFormat);
    // The WAV reader's bytes stay as they are unless another encoding is asked
    // for; other inputs are re-encoded from their own encoding, which is exact.
    if (!plan.Encoding && Input.Kind != TOpenedInput::TKind::Wav)
        plan.Encoding = source.Encoding();
    plan.Effective = plan.Encoding.value_or(source.Encoding());

    const std::string ext = ExtensionOf(name);
    if (Target.Kind == TTargetKind::StandardOutput)
        plan.Kind = Input.Kind == TOpenedInput::TKind::Raw ? TOutputKind::Raw
                                                           : TOutputKind::WavStream;
    else if (ext.empty() || ext == ".wav")
        plan.Kind = TOutputKind::Wav;
    else if (ext == ".flac")
        plan.Kind = TOutputKind::Flac;
    else if (ext == ".rf64")
        plan.Kind = TOutputKind::Rf64;
    else if (ext == ".w64")
        plan.Kind = TOutputKind::W64;
    else if (ext == ".pcm" || ext == ".raw")
        plan.Kind = TOutputKind::Raw;
    else {
        plan.Error = "Output type not known (use .wav, .flac, .rf64, .w64, .pcm or .raw): "
                + QuoteName(name);
        return plan;
    }

    if (!Target.Seekable()) {
        if (plan.Kind == TOutputKind::Wav) {
            plan.Kind = TOutputKind::WavStream;
        } else if (plan.Kind != TOutputKind::Raw && plan.Kind != TOutputKind::WavStream) {
            plan.Error = "FLAC, RF64 and W64 outputs need a regular file (a device or pipe takes "
                         ".wav or .pcm): "
                    + QuoteName(name);
            return plan;
        }
    }
    if (plan.Kind == TOutputKind::Flac
        && !TSndFileOut::CanWrite(TSndContainer::Flac, plan.Effective, source.Channels())) {
        plan.Error = "FLAC takes 16- and 24-bit samples only (use --sample-format s16 or s24, "
                     "or another container): "
                + QuoteName(name);
        return plan;
    }
    if (plan.Kind == TOutputKind::Wav && source.FrameCount()) {
        const uint64_t bytes
                = *source.FrameCount() * source.Channels() * SampleBytes(plan.Effective);
        if (bytes > TWavFileOut::MaxDataBytes) {
            plan.Kind = TOutputKind::Rf64;
            if (!plan.Encoding)
                plan.Encoding = plan.Effective;
            plan.Note = "Output passes the 4 GB limit of WAV, written as RF64: " + QuoteName(name);
        }
    }
    return plan;
}

TOpenedOutput::~TOpenedOutput()
{
    Sink.reset();
}

std::unique_ptr<TOpenedOutput> OpenOutput(const TOutputPlan &Plan, TOutputFile &File,
                                          const TOpenedInput &Input)
{
    auto out = std::make_unique<TOpenedOutput>();
    const std::string &name = File.Target().Name;
    const TSampleSource &source = *Input.Source;
    const uint32_t rate = source.SampleRate();
    const uint32_t channels = source.Channels();
    switch (Plan.Kind) {
    case TOutputKind::Wav: {
        out->WavOut = std::make_unique<TWavFileOut>();
        if (!out->WavOut->Adopt(File.Duplicate())) {
            out->Error = SCannotAccess + QuoteName(name) + SystemReason(errno);
            return out;
        }
        if (Plan.Encoding) {
            out->WavOut->Header = CanonicalWavHeader(rate, channels, FormatTagOf(*Plan.Encoding),
                                                     8 * SampleBytes(*Plan.Encoding));
            out->WavOut->DataHead = EmptyDataHead();
            out->Sink = std::make_unique<TWavSink>(*out->WavOut);
        } else {
            out->Sink = std::make_unique<TWavSink>(*out->WavOut, Input.WavIn.get());
        }
        out->WavSink = static_cast<TWavSink *>(out->Sink.get());
        return out;
    }
    case TOutputKind::Rf64:
    case TOutputKind::W64:
    case TOutputKind::Flac: {
        const TSndContainer container = Plan.Kind == TOutputKind::Flac ? TSndContainer::Flac
                : Plan.Kind == TOutputKind::W64                        ? TSndContainer::W64
                                                                       : TSndContainer::Rf64;
        auto snd = std::make_unique<TSndFileOut>();
        if (!snd->Open(File.Duplicate(), container, Plan.Effective, rate, channels)) {
            out->Error = SCannotAccess + QuoteName(name) + " (" + snd->ErrorText() + ")";
            return out;
        }
        out->Sink = std::move(snd);
        return out;
    }
    case TOutputKind::Raw: {
        auto raw = std::make_unique<TRawPcmOut>();
        raw->Open(File.Fd(), Plan.Effective, channels);
        out->Sink = std::move(raw);
        return out;
    }
    case TOutputKind::WavStream:
        out->Sink = std::make_unique<TWavStreamSink>(File.Fd(), rate, channels, Plan.Effective);
        return out;
    }
    return out;
}

std::string KeepInputChunks(const std::string &InputPath, const TOpenedInput &Input,
                            TOpenedOutput &Output)
{
    if (Input.Kind == TOpenedInput::TKind::Raw)
        return {};
    // A second reader of the input for its chunks only: the WAV reader's walk,
    // also for the extensible WAVs that libsndfile reads.
    TWavFileIn chunkReader;
    chunkReader.Filename = InputPath;
    if (!chunkReader.Open())
        return {};
    std::vector<TKeptChunk> kept;
    std::string note;
    for (const TChunkPlace &place : chunkReader.ListChunks()) {
        if (place.Head.Id != MakeChunkId("LIST") && place.Head.Id != MakeChunkId("bext"))
            continue;
        TKeptChunk chunk {place.Head.Id, {}};
        if (!chunkReader.ReadChunkBody(place, chunk.Body)) {
            note = "A " + std::string(place.Head.Id.begin(), place.Head.Id.end())
                    + " chunk is cut off, not kept: " + QuoteName(InputPath);
            continue;
        }
        kept.push_back(std::move(chunk));
    }
    if (kept.empty())
        return note;
    if (!Output.WavSink)
        return "LIST and bext chunks are kept in a WAV output only, not in this one: "
                + QuoteName(InputPath);
    Output.WavSink->KeepChunks(std::move(kept));
    return note;
}
