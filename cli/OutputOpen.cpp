/*
 * Plans and opens one decode output. PlanOutput chooses the encoding from --sample-format and the
 * input, and the container from the name's extension, moving a WAV too large for its limit to
 * RF64. OpenOutput builds the sink the plan names, on a file or on standard output.
 * KeepInputChunks copies the input's LIST and bext chunks, which only a WAV sink can take. The
 * plan must come from the same input that is passed to OpenOutput.
 */
#include "cli/OutputOpen.h"

#include "cli/Console.h"
#include "cli/ProcessLimits.h"
#include "decode/UserTexts.h"
#include "decode/WavStage.h"
#include "sndfile/RawPcmOut.h"
#include "sndfile/SndFileOut.h"
#include "wav/LockedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// An unknown name gives nullopt, which leaves the encoding to the input.
std::optional<TSampleEncoding> ParseSampleFormat(const std::string &Name)
{
    if (Name == "s16")
        return TSampleEncoding::S16;
    if (Name == "s24")
        return TSampleEncoding::S24;
    if (Name == "s32")
        return TSampleEncoding::S32;
    if (Name == "f32")
        return TSampleEncoding::F32;
    return std::nullopt;
}

// Partial writes continue from where they stopped and EINTR is retried. A write of 0 bytes counts
// as failure, so the loop cannot spin.
bool WriteAll(int Fd, const uint8_t *Bytes, size_t Count)
{
    size_t done = 0;
    while (done < Count) {
        const ssize_t n = ::write(Fd, Bytes + done, Count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A WAV on a stream that cannot be seeked back: the RIFF and data sizes say
// "unknown" (0xFFFFFFFF), as ffmpeg and sox write them, and are never patched.
class TWavStreamOut final : public TSampleSink
{
public:
    TWavStreamOut(int Fd, uint32_t SampleRate, uint32_t Channels, TSampleEncoding Encoding)
        : Fd(Fd)
        , Head(CanonicalWavHeader(SampleRate, Channels, Encoding))
    {
        // After the head, the raw writer writes the samples on the same descriptor.
        Raw.Open(Fd, Encoding, Channels);
    }

    bool Begin() override
    {
        TWavHeader head = Head;
        head.RiffSize = 0xFFFFFFFFu;
        TChunkHead data = EmptyDataHead();
        data.Size = 0xFFFFFFFFu;
        // The WAV head and the data chunk head go out in one buffer, ahead of any samples.
        uint8_t bytes[TWavHeader::Bytes + TChunkHead::Bytes];
        head.Store(bytes);
        data.Store(bytes + TWavHeader::Bytes);
        if (!WriteAll(Fd, bytes, sizeof bytes)) {
            FError = "the head could not be written";
            return false;
        }
        return true;
    }
    bool WriteBlock(const uint8_t *Bytes, uint32_t Count) override
    {
        const bool ok = Raw.WriteBlock(Bytes, Count);
        // The frame count and error text are copied after each block, so the sink's own fields
        // follow the raw writer's.
        FFramesWritten = Raw.FramesWritten();
        FError = Raw.ErrorText();
        return ok;
    }
    bool Close() override { return Raw.Close(); }

private:
    int Fd;
    TWavHeader Head;
    TRawPcmOut Raw;
};

} // namespace

TOutputPlan PlanOutput(const std::string &Name, const TOpenedInput &Input,
                       const std::string &SampleFormat)
{
    TOutputPlan plan;
    const TSampleSource &source = *Input.Source;
    plan.Encoding = ParseSampleFormat(SampleFormat);
    // The WAV reader's bytes stay as they are unless another encoding is asked
    // for; other inputs are re-encoded from their own encoding, which is exact.
    if (!plan.Encoding && Input.Kind != TOpenedInput::TKind::Wav)
        plan.Encoding = source.Encoding();
    plan.Effective = plan.Encoding.value_or(source.Encoding());

    const std::string ext = ExtensionOf(Name);
    // On standard output a raw input stays raw, and any other input becomes a streamed WAV.
    if (Name == "-")
        plan.Kind = Input.Kind == TOpenedInput::TKind::Raw ? TOutputKind::RawStream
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
                + QuoteName(Name);
        return plan;
    }

    if (plan.Kind == TOutputKind::Flac
        && !TSndFileOut::CanWrite(TSndContainer::Flac, plan.Effective, source.Channels())) {
        plan.Error = "FLAC takes 16- and 24-bit samples only (use --sample-format s16 or s24, "
                     "or another container): "
                + QuoteName(Name);
        return plan;
    }
    // For example, 4 hours at 44100 Hz, stereo, s32 is 635040000 frames, or 5080320000 bytes,
    // beyond the 4 GB the note names.
    if (plan.Kind == TOutputKind::Wav && source.FrameCount()) {
        const uint64_t bytes
                = *source.FrameCount() * source.Channels() * SampleBytes(plan.Effective);
        if (bytes > TWavFileOut::MaxDataBytes) {
            plan.Kind = TOutputKind::Rf64;
            // Once the output is RF64, the WAV reader's byte copy no longer applies, so the plan
            // records the encoding explicitly.
            if (!plan.Encoding)
                plan.Encoding = plan.Effective;
            plan.Note = "Output passes the 4 GB limit of WAV, written as RF64: " + QuoteName(Name);
        }
    }
    return plan;
}

// The sink is destroyed before the descriptor it writes to is closed.
TOpenedOutput::~TOpenedOutput()
{
    Sink.reset();
    if (Fd >= 0)
        ::close(Fd);
}

std::unique_ptr<TOpenedOutput> OpenOutput(const std::string &Name, const TOutputPlan &Plan,
                                          const TOpenedInput &Input, const std::string &Path)
{
    auto out = std::make_unique<TOpenedOutput>();
    // A non-empty Path is the file actually written, while messages still name Name.
    const std::string &file = Path.empty() ? Name : Path;
    const auto refuse = [&out, &Name](int Error, const std::string &Detail) {
        out->OpenError = Error;
        out->Error = SCannotAccess + QuoteName(Name) + SystemReason(Error) + Detail;
    };
    const TSampleSource &source = *Input.Source;
    const uint32_t rate = source.SampleRate();
    const uint32_t channels = source.Channels();
    switch (Plan.Kind) {
    case TOutputKind::Wav: {
        out->WavOut = std::make_unique<TWavFileOut>();
        // O_NOFOLLOW makes the open fail on a symbolic link at the name instead of writing through
        // it.
        out->WavOut->ExtraOpenFlags = O_NOFOLLOW;
        if (!out->WavOut->OpenFile(file)) {
            refuse(out->WavOut->OpenError(), "");
            return out;
        }
        // With an explicit encoding the head is built fresh. Otherwise the sink takes its head
        // from the input's WAV reader.
        if (Plan.Encoding) {
            out->WavOut->Header = CanonicalWavHeader(rate, channels, *Plan.Encoding);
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
        snd->ExtraOpenFlags = O_NOFOLLOW;
        if (!snd->Open(file, container, Plan.Effective, rate, channels)) {
            // OpenError 0 means there is no system error, so libsndfile's own text is appended
            // instead.
            refuse(snd->OpenError(), snd->OpenError() != 0 ? "" : " (" + snd->ErrorText() + ")");
            return out;
        }
        out->Sink = std::move(snd);
        return out;
    }
    case TOutputKind::Raw: {
        // O_TRUNC is not passed; the file is emptied by ftruncate only after the locked open
        // succeeds.
        const int fd = OpenLockedRegularFile(file, O_WRONLY | O_CREAT | O_NOFOLLOW,
                                             TLockMode::Exclusive);
        if (fd < 0 || ::ftruncate(fd, 0) != 0) {
            // errno is saved before close can change it.
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            refuse(error, "");
            return out;
        }
        out->Fd = fd;
        auto raw = std::make_unique<TRawPcmOut>();
        raw->Open(fd, Plan.Effective, channels);
        out->Sink = std::move(raw);
        return out;
    }
    case TOutputKind::RawStream: {
        auto raw = std::make_unique<TRawPcmOut>();
        raw->Open(STDOUT_FILENO, Plan.Effective, channels);
        out->Sink = std::move(raw);
        return out;
    }
    case TOutputKind::WavStream:
        out->Sink = std::make_unique<TWavStreamOut>(STDOUT_FILENO, rate, channels, Plan.Effective);
        return out;
    }
    return out;
}

std::string KeepInputChunks(const std::string &InputPath, const TOpenedInput &Input,
                            TOpenedOutput &Output)
{
    // A raw input has no chunks. An empty return means there is no note.
    if (Input.Kind == TOpenedInput::TKind::Raw)
        return {};
    // A second reader of the input for its chunks only: the WAV reader's walk,
    // also for the extensible WAVs that libsndfile reads.
    TWavFileIn chunkReader;
    chunkReader.Filename = InputPath;
    // An input the WAV reader cannot open keeps no chunks, and no note is given.
    if (!chunkReader.Open())
        return {};
    std::vector<TKeptChunk> kept;
    std::string note;
    for (const TChunkPlace &place : chunkReader.ListChunks()) {
        if (place.Head.Id != MakeChunkId("LIST") && place.Head.Id != MakeChunkId("bext"))
            continue;
        TKeptChunk chunk {place.Head.Id, {}};
        // A cut-off chunk is skipped and noted. When several are cut off, the note names the last
        // one.
        if (!chunkReader.ReadChunkBody(place, chunk.Body)) {
            note = "A " + std::string(place.Head.Id.begin(), place.Head.Id.end())
                    + " chunk is cut off, not kept: " + InputPath;
            continue;
        }
        kept.push_back(std::move(chunk));
    }
    // With nothing to keep, a container that could not hold the chunks is not worth a message.
    if (kept.empty())
        return note;
    // Only a WAV output has a WavSink, so every other container refuses the chunks with a note.
    if (!Output.WavSink)
        return "LIST and bext chunks are kept in a WAV output only, not in this one: " + InputPath;
    Output.WavSink->KeepChunks(std::move(kept));
    return note;
}
