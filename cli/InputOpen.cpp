/*
 * Opens one decode input and chooses its reader: the raw reader when --raw is given, the WAV
 * reader when it accepts the file, and libsndfile otherwise. The result carries the kind, a
 * container name for the summary and, when refused, the whole user text with a null source.
 * OpenPairInput joins two libsndfile files into one pair source after checking each one's rate.
 */
#include "cli/InputOpen.h"

#include "cli/Console.h"
#include "cli/ProcessLimits.h"

#include "cx/leadlagfilt.h"
#include "decode/DecodeJob.h"
#include "decode/UserTexts.h"
#include "decode/WavStage.h"
#include "decode/inputcheck.h"
#include "sndfile/PairSource.h"
#include "sndfile/RawPcmIn.h"
#include "sndfile/SndFileIn.h"
#include "wav/LockedFile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>

namespace {

constexpr char SRawNeeded[]
        = ": headerless samples need --raw s16le|s24le|s32le|f32le and --rate HZ";

// The bounds are the lead-lag filter's supported rates.
bool RateInRange(uint32_t Hz)
{
    return Hz >= LeadLagMinRateHz && Hz <= LeadLagMaxRateHz;
}

} // namespace

// The source is destroyed before the descriptor it reads from is closed.
TOpenedInput::~TOpenedInput()
{
    Source.reset();
    if (Fd >= 0)
        ::close(Fd);
}

// A dot before the last slash belongs to a directory. So "dir.v2/track" gives an empty extension,
// and "A.WAV" gives ".wav".
std::string ExtensionOf(const std::string &Path)
{
    const size_t slash = Path.rfind('/');
    const size_t dot = Path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = Path.substr(dot);
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::unique_ptr<TOpenedInput> OpenInput(const std::string &Path, const TInputChoice &Choice)
{
    auto in = std::make_unique<TOpenedInput>();
    const std::string ext = ExtensionOf(Path);

    if (Choice.Raw) {
        // Standard input is never stored in Fd, so the destructor never closes it.
        int fd = STDIN_FILENO;
        if (Path != "-") {
            fd = OpenLockedRegularFile(Path, O_RDONLY, TLockMode::Shared);
            if (fd < 0) {
                in->Error = SCannotOpen + QuoteName(Path) + SystemReason(errno);
                return in;
            }
            in->Fd = fd;
        }
        auto raw = std::make_unique<TRawPcmIn>();
        if (!raw->Open(fd, *Choice.Raw, Choice.RawRateHz)) {
            in->Error = SCannotOpen + QuoteName(Path);
            return in;
        }
        in->Kind = TOpenedInput::TKind::Raw;
        in->Container = std::string("raw ") + RawEncodingName(*Choice.Raw);
        in->Source = std::move(raw);
        return in;
    }
    // Without --raw, standard input and .pcm or .raw names cannot be read, because they have no
    // header.
    if (Path == "-" || ext == ".pcm" || ext == ".raw") {
        in->Error = (Path == "-" ? std::string("standard input") : QuoteName(Path)) + SRawNeeded;
        return in;
    }

    auto wavIn = std::make_unique<TWavFileIn>();
    wavIn->Filename = Path;
    // Accepted, JobRefuses and CannotOpen end here. Any other result falls through to libsndfile.
    const TInputAcceptance accepted = AcceptInput(*wavIn);
    if (accepted.Result == TInputCheck::Accepted) {
        auto source = std::make_unique<TWavSource>(*wavIn);
        source->Begin();
        in->Kind = TOpenedInput::TKind::Wav;
        in->Container = "WAV";
        in->WavIn = std::move(wavIn);
        in->Source = std::move(source);
        return in;
    }
    if (accepted.Result == TInputCheck::JobRefuses) {
        in->Error = QuoteName(Path) + ": " + accepted.Text;
        return in;
    }
    if (accepted.Result == TInputCheck::CannotOpen) {
        in->Error = accepted.Text + QuoteName(Path) + SystemReason(wavIn->OpenError());
        return in;
    }

    // Our reader refused the head or the format: the other containers, other
    // rates and the extensible tag go through libsndfile.
    auto snd = std::make_unique<TSndFileIn>();
    if (!snd->Open(Path)) {
        // Neither reader takes it: the window's text says what ours found.
        in->Error = accepted.Text + QuoteName(Path);
        return in;
    }
    if (!RateInRange(snd->SampleRate())) {
        in->Error = SRateNotSupported + QuoteName(Path);
        return in;
    }
    // A single channel gets the wrong-count text, and more than two get the not-supported text.
    if (snd->Channels() != 2) {
        in->Error = snd->Channels() > 2 ? SChannelsNotSupported + QuoteName(Path)
                                        : QuoteName(Path) + ": " + SWrongChannelCount;
        return in;
    }
    in->Kind = TOpenedInput::TKind::SndFile;
    in->Container = snd->ContainerName();
    in->Source = std::move(snd);
    return in;
}

std::unique_ptr<TOpenedInput> OpenPairInput(const std::string &LeftPath,
                                            const std::string &RightPath)
{
    auto in = std::make_unique<TOpenedInput>();
    std::unique_ptr<TSndFileIn> sides[2];
    const std::string *paths[2] = {&LeftPath, &RightPath};
    for (int i = 0; i < 2; ++i) {
        sides[i] = std::make_unique<TSndFileIn>();
        if (!sides[i]->Open(*paths[i])) {
            in->Error = SCannotOpen + *paths[i] + " (" + sides[i]->ErrorText() + ")";
            return in;
        }
        // Each side's rate is checked here. Any other disagreement between the two is reported by
        // the pair source's Mismatch.
        if (!RateInRange(sides[i]->SampleRate())) {
            in->Error = SRateNotSupported + *paths[i];
            return in;
        }
    }
    // The container name is read before the sides are moved into the pair.
    const std::string container = sides[0]->ContainerName();
    auto pair = std::make_unique<TPairSource>(std::move(sides[0]), std::move(sides[1]));
    if (!pair->Mismatch().empty()) {
        in->Error = "Cannot pair " + LeftPath + " and " + RightPath + ": " + pair->Mismatch();
        return in;
    }
    in->Kind = TOpenedInput::TKind::SndFile;
    in->Container = "pair of " + container;
    in->Source = std::move(pair);
    return in;
}
