// SPDX-License-Identifier: GPL-3.0-or-later
#include "open/OutputPlan.h"

#include "base/LittleEndian.h"
#include "base/MessageBody.h"
#include "base/SystemReason.h"
#include "open/OutputRuleTexts.h"
#include "samples/RawPcmOut.h"
#include "samples/WavFormat.h"
#include "samples/WavStreamSink.h"
#include "sndfile/SndFileOut.h"

#include <cerrno>
#include <cstring>

// The plan is decided in steps: the encoding first, then the container from the target and the
// extension, then the checks for targets that cannot seek and for FLAC, and last the move from WAV
// to RF64. Each refusal returns at once with Error set and Kind as far as it got.
TOutputPlan PlanOutput(const TOutputTarget &Target, const TOpenedInput &Input,
                       const std::string &SampleFormat, uint64_t KeptBytes,
                       std::optional<uint64_t> WrittenFrames)
{
    TOutputPlan plan;
    const TSampleSource &source = *Input.Source;
    const std::string &name = Target.Name;
    // "same", or any text that is not s16, s24, s32 or f32, leaves Encoding empty.
    plan.Encoding = ParseSampleFormat(SampleFormat);
    // The WAV reader's bytes stay as they are unless another encoding is asked
    // for; other inputs are re-encoded from their own encoding, which is exact.
    if (!plan.Encoding && Input.Kind != TOpenedInput::TKind::Wav)
        plan.Encoding = source.Format().Encoding;
    // Effective is the encoding asked for, or else the source's own encoding, which an unchanged
    // WAV input keeps.
    plan.Effective = plan.Encoding.value_or(source.Format().Encoding);

    const std::string ext = ExtensionOf(name);
    // Standard output ignores the extension. A raw input gives raw samples, and every other input
    // gives a WAV stream.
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
        plan.Error = "Output type not known (use .wav, .flac, .rf64, .w64, .pcm or .raw)";
        return plan;
    }

    // A target that cannot seek has no head to patch afterwards. A WAV becomes a stream there, and
    // Raw and WavStream pass. Standard output is already one of those two, so only a device can
    // reach the refusal.
    if (!Target.Seekable()) {
        if (plan.Kind == TOutputKind::Wav) {
            plan.Kind = TOutputKind::WavStream;
        } else if (plan.Kind != TOutputKind::Raw && plan.Kind != TOutputKind::WavStream) {
            plan.Error = "FLAC, RF64 and W64 outputs need a regular file (a device or pipe takes "
                         ".wav or .pcm)";
            return plan;
        }
    }
    // The check uses Effective, so a 32-bit or float input with "same" is refused here as well as
    // an explicit s32 or f32.
    if (plan.Kind == TOutputKind::Flac
        && !TSndFileOut::CanWrite(TSndContainer::Flac, plan.Effective, source.Channels())) {
        plan.Error = "FLAC takes 16- and 24-bit samples only (use --sample-format s16 or s24, "
                     "or another container)";
        return plan;
    }
    // A stretch's own frame count wins. Without one, an input whose frame count is unknown leaves
    // WrittenFrames empty, and the WAV is then never moved to RF64.
    if (!WrittenFrames)
        WrittenFrames = source.FrameCount();
    if (plan.Kind == TOutputKind::Wav && WrittenFrames) {
        const uint64_t bytes = *WrittenFrames * source.Channels() * SampleBytes(plan.Effective);
        // The kept chunks follow the data inside the RIFF size.
        if (bytes > TWavFileOut::MaxDataBytes || KeptBytes > TWavFileOut::MaxDataBytes - bytes) {
            plan.Kind = TOutputKind::Rf64;
            // A WAV input kept unchanged has no Encoding. It gets Effective here, so the plan no
            // longer says the input's head is copied as it is.
            if (!plan.Encoding)
                plan.Encoding = plan.Effective;
            plan.Note = "Output passes the 4 GB limit of WAV, written as RF64";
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
    // When Error is set, out comes back without a Sink, and the caller goes by Error.
    auto out = std::make_unique<TOpenedOutput>();
    const TSampleSource &source = *Input.Source;
    const uint32_t rate = source.SampleRate();
    const uint32_t channels = source.Channels();
    switch (Plan.Kind) {
    case TOutputKind::Wav: {
        out->WavOut = std::make_unique<TWavFileOut>();
        if (!out->WavOut->Adopt(File.Duplicate())) {
            // errno is read straight after the failed call, before anything else can change it.
            out->Error = MessageBody(SCannotAccess) + SystemReason(errno);
            return out;
        }
        // With an encoding, a canonical head and an empty data head are written fresh. Without
        // one, the sink gets the input's WAV reader. PlanOutput sets Encoding for every input that
        // is not a WAV, so only a WAV input reaches that branch.
        if (Plan.Encoding) {
            out->WavOut->Header
                    = CanonicalWavHeader(rate, TSampleFormat {*Plan.Encoding, channels});
            out->WavOut->DataHead = EmptyDataHead();
            out->Sink = std::make_unique<TWavSink>(*out->WavOut);
        } else {
            out->Sink = std::make_unique<TWavSink>(*out->WavOut, Input.WavIn.get());
        }
        // The cast holds because both branches above made Sink a TWavSink.
        out->WavSink = static_cast<TWavSink *>(out->Sink.get());
        return out;
    }
    case TOutputKind::Rf64:
    case TOutputKind::W64:
    case TOutputKind::Flac: {
        // Rf64 is the remaining case of the three.
        const TSndContainer container = Plan.Kind == TOutputKind::Flac ? TSndContainer::Flac
                : Plan.Kind == TOutputKind::W64                        ? TSndContainer::W64
                                                                       : TSndContainer::Rf64;
        auto snd = std::make_unique<TSndFileOut>();
        if (!snd->Open(File.Duplicate(), container, Plan.Effective, rate, channels)) {
            out->Error = MessageBody(SCannotAccess) + " (" + snd->ErrorText() + ")";
            return out;
        }
        out->Sink = std::move(snd);
        return out;
    }
    case TOutputKind::Raw: {
        auto raw = std::make_unique<TRawPcmOut>();
        // Raw and stream outputs write on File's own descriptor rather than a duplicate, so File
        // must stay open while they write.
        raw->Open(File.Fd(), Plan.Effective, channels);
        out->Sink = std::move(raw);
        return out;
    }
    case TOutputKind::WavStream: {
        auto stream = std::make_unique<TWavStreamSink>(File.Fd(), rate, channels, Plan.Effective);
        out->StreamSink = stream.get();
        out->Sink = std::move(stream);
        return out;
    }
    }
    return out;
}

uint64_t TKeptChunks::FileBytes() const
{
    uint64_t bytes = 0;
    for (const TKeptChunk &chunk : Chunks)
        bytes += chunk.FileBytes();
    return bytes;
}

TKeptChunks ReadKeptChunks(const std::string &InputPath, const TOpenedInput &Input)
{
    TKeptChunks kept;
    // Only RIFF-family inputs are searched. These are our WAV reader's inputs or those whose
    // container text names WAV or RF64, and any other input returns no chunks and no note.
    const bool riff = Input.Kind == TOpenedInput::TKind::Wav
            || Input.Container.find("WAV") != std::string::npos
            || Input.Container.find("RF64") != std::string::npos;
    if (!riff)
        return kept;
    // The input's own reader where it has one; a second one (read-only, for
    // the chunks only) for the extensible WAVs and RF64 that libsndfile reads,
    // over the bytes the input was opened with (standard input) or its file.
    TWavFileIn second;
    const TWavFileIn *reader = Input.WavIn.get();
    // When libsndfile read the input, a second reader walks the chunks. It reads Input.Bytes where
    // the input was taken from standard input, and otherwise it opens InputPath.
    if (!reader) {
        if (Input.Bytes)
            second.ReadFrom(Input.Bytes.get());
        second.Filename = InputPath;
        if (!second.Open()) {
            kept.Note = "LIST and bext chunks could not be read, not kept: "
                    + std::string(std::strerror(second.OpenError()));
            return kept;
        }
        reader = &second;
    }
    bool chunksMayFollow = false;
    for (const TChunkPlace &place : reader->ListChunks()) {
        // Each data chunk resets the flag, so the last one decides. A data chunk of unknown size
        // runs to the end of the file, and nothing can follow it.
        if (place.Head.Id == MakeChunkId("data"))
            chunksMayFollow = place.Head.Size != UnknownSize;
        if (place.Head.Id != MakeChunkId("LIST") && place.Head.Id != MakeChunkId("bext"))
            continue;
        TKeptChunk chunk {place.Head.Id, {}};
        // A cut-off chunk is skipped and the walk goes on. A later cut-off chunk replaces the
        // earlier note.
        if (!reader->ReadChunkBody(place, chunk.Body)) {
            kept.Note = "a " + std::string(place.Head.Id.begin(), place.Head.Id.end())
                    + " chunk is cut off, not kept";
            continue;
        }
        kept.Chunks.push_back(std::move(chunk));
    }
    // A pipe's data is read once, forward: what follows it and was not read
    // with the head (the form's end lies beyond it) comes too late.
    if (Input.Bytes && !Input.Bytes->Seekable()) {
        const std::vector<uint8_t> &head = Input.Bytes->Kept();
        // For example, a kept head of 4,096 bytes whose RIFF size field reads 10,000 gives formEnd
        // 10,008, which lies beyond the head, so chunks may follow unread. A head shorter than 8
        // bytes gives 0, and the flag is cleared.
        const uint64_t formEnd = head.size() >= 8 ? uint64_t(GetLe32(head.data() + 4)) + 8 : 0;
        chunksMayFollow = chunksMayFollow && formEnd > head.size();
    }
    // The pipe note is added only when no chunk note was set before it.
    if (reader->IsStream() && chunksMayFollow && kept.Note.empty())
        kept.Note = "a pipe: LIST and bext chunks after its audio data cannot be kept (those "
                    "before it are)";
    return kept;
}

std::string KeepChunks(TKeptChunks Kept, TOpenedOutput &Output)
{
    // With no chunks, the output is left alone and the input's note (which may be empty) is
    // returned.
    if (Kept.Chunks.empty())
        return Kept.Note;
    if (Output.WavSink)
        Output.WavSink->KeepChunks(std::move(Kept.Chunks));
    else if (Output.StreamSink)
        Output.StreamSink->KeepChunks(std::move(Kept.Chunks));
    else
        return "LIST and bext chunks are kept in a WAV output only, not in this one";
    return Kept.Note;
}
