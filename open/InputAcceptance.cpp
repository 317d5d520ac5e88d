#include "open/InputAcceptance.h"

#include "base/LockedFile.h"
#include "base/MessageBody.h"
#include "base/QuoteName.h"
#include "base/StopFlag.h"
#include "base/SystemReason.h"
#include "cx/leadlagfilt.h"
#include "decode/UserTexts.h"
#include "open/OutputRefusal.h"
#include "samples/PairSource.h"
#include "samples/RawPcmIn.h"
#include "samples/WavSource.h"
#include "sndfile/SndFileIn.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

TFormatCheck CheckFormat(const TWavHeader &Header)
{
    if (Header.Channels > 2)
        return ChannelsNotSupported;
    if (Header.SampleRate != 44100 && Header.SampleRate != 48000 && Header.SampleRate != 96000)
        return RateNotSupported;
    if (Header.FormatTag == 1)
        return FormatOk;
    if (Header.FormatTag == 3 && Header.BitsPerSample == 32)
        return FormatOk;
    return FormatNotSupported;
}

const char *HeaderErrorText(int ReadHeaderResult)
{
    switch (ReadHeaderResult) {
    case HeadOk:
        return nullptr;
    case HeadNoRiff:
        return SNoRiffFile;
    case HeadNoWave:
        return SNoWavFile;
    case HeadNoFmt:
        return SNoFmtChunk;
    case HeadNoData:
        return SNoDataChunk;
    case HeadFmtTooShort:
        return SFmtTooShort;
    default:
        // A head the reader cannot serve in blocks: not a format we decode.
        return SFormatNotSupported;
    }
}

const char *FormatErrorText(int CheckFormatResult)
{
    switch (CheckFormatResult) {
    case FormatOk:
        return nullptr;
    case ChannelsNotSupported:
        return SChannelsNotSupported;
    case RateNotSupported:
        return SRateNotSupported;
    default:
        return SFormatNotSupported;
    }
}

TInputAcceptance AcceptInput(TWavFileIn &WavIn)
{
    if (!WavIn.Open())
        return {TInputCheck::CannotOpen, SCannotOpen};
    if (const char *text = HeaderErrorText(WavIn.ReadHeader())) {
        WavIn.Close();
        return {TInputCheck::BadHead, text};
    }
    if (const char *text = FormatErrorText(CheckFormat(WavIn.Header()))) {
        WavIn.Close();
        return {TInputCheck::BadFormat, text};
    }
    const TJobResult job = CheckJobInput(WavIn.Channels(), WavIn.BlockAlign(), WavIn.FormatTag(),
                                         WavIn.BitsPerSample());
    if (job != TJobResult::Done)
        return {TInputCheck::JobRefuses, JobResultText(job), job};
    return {};
}

TOpenedInput::~TOpenedInput()
{
    Source.reset();
    if (Fd >= 0)
        ::close(Fd);
}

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

namespace {

constexpr char SRawNeeded[] = "headerless samples need --raw s16le|s24le|s32le|f32le and --rate HZ";
constexpr char SNoKnownHead[]
        = "no WAV, RF64, W64, FLAC or AIFF head; headerless samples need --raw "
          "s16le|s24le|s32le|f32le and --rate HZ";

bool RateInRange(uint32_t Hz)
{
    return Hz >= LeadLagMinRateHz && Hz <= LeadLagMaxRateHz;
}

// The command line's rule for headerless samples.
void OpenRaw(TOpenedInput &In, const std::string &Path, const TInputChoice &Choice)
{
    int fd = STDIN_FILENO;
    if (Path != "-") {
        fd = OpenLockedRegularFile(Path, O_RDONLY, TLockMode::Shared);
        if (fd < 0) {
            In.Refuse(Path, MessageBody(SCannotOpen) + OpenReason(Path, errno));
            return;
        }
        In.Fd = fd;
    }
    auto raw = std::make_unique<TRawPcmIn>();
    if (!raw->Open(fd, *Choice.Raw, Choice.RawRateHz)) {
        In.Refuse(Path, MessageBody(SCannotOpen));
        return;
    }
    In.Kind = TOpenedInput::TKind::Raw;
    In.Container = std::string("raw ") + RawEncodingName(*Choice.Raw);
    In.Source = std::move(raw);
}

// Whether the command line refuses a head that our reader parsed for what
// the window's format check found: more than two channels, a rate beyond
// the command line's, a float that is not 32-bit, a format tag that is
// neither PCM, float nor extensible. Other rates and the extensible tag are
// libsndfile's to read.
bool CommandLineRefusesFormat(const TWavHeader &Header)
{
    if (Header.Channels > 2 || !RateInRange(Header.SampleRate))
        return true;
    if (Header.FormatTag == 3)
        return Header.BitsPerSample != 32;
    return Header.FormatTag != 1 && Header.FormatTag != WaveFormatExtensible;
}

// Both rules begin with our WAV reader; true when it took the input (or
// refused it for good), false when the command line may try libsndfile.
// RefusalText: what our reader said of the file, when the command line
// shares that reason; nullptr for a WAV whose head ours read but left to
// libsndfile (ParsedWav then true).
bool OpenWav(TOpenedInput &In, const std::string &Path, TAcceptRule Rule, const char *&RefusalText,
             bool &ParsedWav)
{
    auto wavIn = std::make_unique<TWavFileIn>();
    wavIn->Filename = Path;
    const TInputAcceptance accepted = AcceptInput(*wavIn);
    RefusalText = accepted.Text;
    ParsedWav = false;
    In.WindowText = accepted.Text;
    switch (accepted.Result) {
    case TInputCheck::Accepted:
        In.Kind = TOpenedInput::TKind::Wav;
        In.Container = "WAV";
        In.Source = std::make_unique<TWavSource>(*wavIn);
        In.WavIn = std::move(wavIn);
        return true;
    case TInputCheck::JobRefuses:
        In.Refuse(Path, MessageBody(accepted.Text));
        return true;
    case TInputCheck::CannotOpen:
        In.Refuse(Path, MessageBody(accepted.Text) + OpenReason(Path, wavIn->OpenError()));
        return true;
    case TInputCheck::BadHead:
    case TInputCheck::BadFormat:
        if (Rule == TAcceptRule::Window) {
            In.Refuse(Path, MessageBody(accepted.Text));
            return true;
        }
        if (accepted.Result == TInputCheck::BadFormat
            && !CommandLineRefusesFormat(wavIn->Header())) {
            RefusalText = nullptr;
            ParsedWav = true;
        }
        return false;
    }
    return false;
}

// The container a file's first bytes announce, when it is one that
// libsndfile reads and our WAV reader does not; empty otherwise (a RIFF/WAVE
// file, or no sound file at all, is best described by our reader's text).
std::string AnnouncedContainer(const uint8_t *Head, size_t Count)
{
    const auto is = [&](size_t At, const char *Text) {
        return Count >= At + 4 && std::memcmp(Head + At, Text, 4) == 0;
    };
    if (is(0, "fLaC"))
        return "FLAC";
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC")))
        return "AIFF";
    if (is(0, "riff"))
        return "W64";
    if (is(0, "RF64"))
        return "RF64";
    return {};
}

// How many data chunks the WAV reader's walk finds in the file at Path.
size_t DataChunkCount(const std::string &Path)
{
    TWavFileIn reader;
    reader.Filename = Path;
    if (!reader.Open())
        return 0;
    size_t count = 0;
    for (const TChunkPlace &chunk : reader.ListChunks())
        count += chunk.Head.Id == MakeChunkId("data") ? 1 : 0;
    return count;
}

std::string AnnouncedContainer(const std::string &Path)
{
    uint8_t head[12] = {};
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const ssize_t n = fd < 0 ? 0 : ::read(fd, head, sizeof head);
    if (fd >= 0)
        ::close(fd);
    return AnnouncedContainer(head, n > 0 ? size_t(n) : 0);
}

// The command line's rate, channels and frame size for what libsndfile
// opened; the refusal in Error.
bool TakesFormat(const TSndFileIn &Snd, uint32_t Channels, std::string &Error)
{
    if (!RateInRange(Snd.SampleRate())) {
        Error = MessageBody(SRateNotSupported);
        return false;
    }
    if (Channels != 0 && Snd.Channels() != Channels) {
        Error = MessageBody(Snd.Channels() > 2 ? SChannelsNotSupported : SWrongChannelCount);
        return false;
    }
    // libsndfile reads the samples by their width whatever the head's frame
    // size; our reader's codec goes by the frame size. One file, one result:
    // the frame size is held to the width as our reader's is.
    if (const std::optional<uint32_t> align = Snd.StatedBlockAlign()) {
        const TJobResult frame = CheckFrameSize(Snd.Channels(), *align, Snd.FormatTag(),
                                                Snd.StatedBitsPerSample());
        if (frame == TJobResult::WrongFrameSize && Channels == 0) {
            Error = "frame size (block align) of " + std::to_string(*align)
                    + " bytes does not match one channel of "
                    + std::to_string(Snd.StatedBitsPerSample()) + "-bit samples";
            return false;
        }
        if (frame != TJobResult::Done) {
            Error = MessageBody(JobResultText(frame));
            return false;
        }
    }
    return true;
}

// The command line's rule for every container our reader leaves (other
// rates, the extensible tag, FLAC, RF64, W64, AIFF). Channels: what the
// caller needs (2), or 0 for a side of a pair, which the pair checks.
// WavRefusal: what our reader said of the file, if it tried; ParsedWav: it
// read the file's head as a WAV's and left it to libsndfile. A refusal goes
// to In.
std::unique_ptr<TSndFileIn> OpenSndFile(const std::string &Path, uint32_t Channels,
                                        const char *WavRefusal, bool ParsedWav, TOpenedInput &In)
{
    auto snd = std::make_unique<TSndFileIn>();
    std::string error;
    if (!snd->Open(Path)) {
        const std::string container = ParsedWav ? std::string("WAV") : AnnouncedContainer(Path);
        if (snd->Recognised()) {
            error = snd->ErrorText();
        } else if (snd->OpenError() != 0) {
            error = MessageBody(SCannotOpen) + OpenReason(Path, snd->OpenError());
        } else if (!container.empty()) {
            // libsndfile's own words for a second data chunk are about its
            // internals.
            std::string reason = snd->ErrorText();
            if (const size_t chunks = ParsedWav ? DataChunkCount(Path) : 0; chunks > 1)
                reason = "it holds " + std::to_string(chunks)
                        + " data chunks, and libsndfile reads a WAV of one";
            error = "a " + container + " file that cannot be read (" + reason + ")";
        } else {
            // Neither reader takes it: the window's text says what ours found.
            error = MessageBody(WavRefusal ? WavRefusal : SNoRiffFile);
        }
        In.Refuse(Path, error);
        return nullptr;
    }
    if (!TakesFormat(*snd, Channels, error)) {
        In.Refuse(Path, error);
        return nullptr;
    }
    return snd;
}

void OpenPair(TOpenedInput &In, const std::string &LeftPath, const std::string &RightPath)
{
    // Each side through the command line's rule for one channel: libsndfile
    // takes mono files of every container, plain WAV included.
    std::unique_ptr<TSndFileIn> sides[2];
    const std::string *paths[2] = {&LeftPath, &RightPath};
    for (int i = 0; i < 2; ++i) {
        sides[i] = OpenSndFile(*paths[i], 0, nullptr, false, In);
        if (!sides[i])
            return;
    }
    // One file as both channels would be a mono capture passed off as stereo.
    if (TOutputRefusal({LeftPath}, {RightPath}).IsInput(0)) {
        In.Refuse(LeftPath,
                  "Cannot pair with " + QuoteName(RightPath) + ": they are the same file");
        return;
    }
    const std::string container = sides[0]->ContainerName();
    auto pair = std::make_unique<TPairSource>(std::move(sides[0]), std::move(sides[1]),
                                              QuoteName(LeftPath), QuoteName(RightPath));
    if (!pair->Mismatch().empty()) {
        In.Refuse(LeftPath, "Cannot pair with " + QuoteName(RightPath) + ": " + pair->Mismatch());
        return;
    }
    In.Kind = TOpenedInput::TKind::Pair;
    In.Container = "pair of " + container;
    In.Source = std::move(pair);
}

// A sound file on standard input, a file or a pipe: the command line's rule
// as for a named file (our WAV reader, then libsndfile), read through the
// bytes it keeps of a pipe's head, so both readers can start from the head.
void OpenStandardInput(TOpenedInput &In)
{
    In.Bytes = std::make_unique<TByteInput>(STDIN_FILENO, false);
    auto wavIn = std::make_unique<TWavFileIn>();
    wavIn->ReadFrom(In.Bytes.get());
    const TInputAcceptance accepted = AcceptInput(*wavIn);
    if (accepted.Result == TInputCheck::Accepted) {
        In.Bytes->Release();
        In.Kind = TOpenedInput::TKind::Wav;
        In.Container = "WAV";
        In.Source = std::make_unique<TWavSource>(*wavIn);
        In.WavIn = std::move(wavIn);
        return;
    }
    if (accepted.Result == TInputCheck::JobRefuses) {
        In.Refuse("-", MessageBody(accepted.Text));
        return;
    }
    wavIn.reset();
    auto snd = std::make_unique<TSndFileIn>();
    if (!snd->Open(*In.Bytes)) {
        // A stop while the head was awaited is no fault of the input.
        if (IoStopRequested()) {
            In.Refuse("-", SAborted);
            return;
        }
        const std::vector<uint8_t> &kept = In.Bytes->Kept();
        const std::string container = AnnouncedContainer(kept.data(), kept.size());
        if (snd->Recognised())
            In.Refuse("-", snd->ErrorText());
        else if (!container.empty())
            In.Refuse("-",
                      "a " + container + " stream that cannot be read (" + snd->ErrorText() + ")");
        else if (accepted.Result == TInputCheck::BadHead && accepted.Text == SNoRiffFile)
            In.Refuse("-", SNoKnownHead);
        else
            In.Refuse("-", MessageBody(accepted.Text));
        return;
    }
    if (std::string error; !TakesFormat(*snd, 2, error)) {
        In.Refuse("-", error);
        return;
    }
    In.Kind = TOpenedInput::TKind::SndFile;
    In.Container = snd->ContainerName();
    In.Source = std::move(snd);
}

} // namespace

std::unique_ptr<TOpenedInput> OpenInput(const std::string &Path, const TInputChoice &Choice,
                                        TAcceptRule Rule)
{
    auto in = std::make_unique<TOpenedInput>();
    if (Rule == TAcceptRule::CommandLine) {
        if (!Choice.PairRight.empty()) {
            OpenPair(*in, Path, Choice.PairRight);
            return in;
        }
        if (Choice.Raw) {
            OpenRaw(*in, Path, Choice);
            return in;
        }
        if (Path == "-") {
            OpenStandardInput(*in);
            return in;
        }
        const std::string ext = ExtensionOf(Path);
        if (ext == ".pcm" || ext == ".raw") {
            // A LaserDisc capture's .pcm is read by its metadata, when beside it.
            in->Refuse(Path,
                       std::string(SRawNeeded)
                               + (ext == ".pcm"
                                          ? ", or the capture's metadata beside it (NAME.tbc.db or "
                                            "NAME.tbc.json; --capture-meta names another)"
                                          : ""));
            return in;
        }
    }
    const char *wavRefusal = nullptr;
    bool parsedWav = false;
    if (OpenWav(*in, Path, Rule, wavRefusal, parsedWav))
        return in;
    std::unique_ptr<TSndFileIn> snd = OpenSndFile(Path, 2, wavRefusal, parsedWav, *in);
    if (!snd)
        return in;
    in->Kind = TOpenedInput::TKind::SndFile;
    in->Container = snd->ContainerName();
    in->Source = std::move(snd);
    return in;
}

std::string RandomAccessRefusal(const TOpenedInput &Input)
{
    if (!Input.Source || Input.Source->CanSeek())
        return {};
    return "cannot be read from any position (standard input or a pipe); give a file";
}

void TOpenedInput::Refuse(const std::string &About, std::string Text)
{
    ErrorAbout = About;
    Error = std::move(Text);
}
