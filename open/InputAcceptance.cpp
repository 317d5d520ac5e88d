// SPDX-License-Identifier: GPL-3.0-or-later
#include "open/InputAcceptance.h"

#include "base/MessageBody.h"
#include "base/SystemReason.h"
#include "open/AcceptanceTexts.h"
#include "samples/WavSource.h"

#include <cctype>

#include <unistd.h>

TFormatCheck CheckFormat(const TWavHeader &Header)
{
    // The tests run in the documented order, so a six-channel 22050 Hz float file reports its
    // channels, not its rate; zero channels pass here.
    if (Header.Channels > 2)
        return ChannelsNotSupported;
    if (Header.SampleRate != 44100 && Header.SampleRate != 48000 && Header.SampleRate != 96000)
        return RateNotSupported;
    // Integer PCM of any width passes here; whether the job can take that width is left to
    // CheckJobInput in AcceptInput.
    if (Header.FormatTag == WaveFormatPcm)
        return FormatOk;
    if (Header.FormatTag == WaveFormatFloat && Header.BitsPerSample == 32)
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
    // Refusals after a successful open close the reader, so only Accepted and JobRefuses leave
    // WavIn open with its head parsed.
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
    // CheckJobInput sees the values the reader parsed. JobRefuses keeps its answer and its text so
    // that a front end can let the job report it.
    const TJobResult job = CheckJobInput(WavIn.Channels(), WavIn.BlockAlign(), WavIn.FormatTag(),
                                         WavIn.BitsPerSample());
    if (job != TJobResult::Done)
        return {TInputCheck::JobRefuses, JobResultText(job), job};
    // The default TInputAcceptance is Accepted with no text.
    return {};
}

TOpenedInput::~TOpenedInput()
{
    // Resetting Source here ends it before Fd is closed; otherwise members would be destroyed only
    // after this body runs.
    Source.reset();
    if (Fd >= 0)
        ::close(Fd);
}

std::string ExtensionOf(const std::string &Path)
{
    // A dot counts only inside the file-name part: "dir.v2/file" gives an empty string and
    // "Song.WAV" gives ".wav".
    const size_t slash = Path.rfind('/');
    const size_t dot = Path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = Path.substr(dot);
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool TakeWindowInput(TOpenedInput &In, const std::string &Path, std::unique_ptr<TWavFileIn> WavIn,
                     const TInputAcceptance &Accepted)
{
    In.WindowText = Accepted.Text;
    switch (Accepted.Result) {
    // The TWavSource is built on *WavIn before the pointer moves into In; the reader keeps its
    // address, and only its owner changes.
    case TInputCheck::Accepted:
        In.Kind = TOpenedInput::TKind::Wav;
        In.Container = "WAV";
        In.Source = std::make_unique<TWavSource>(*WavIn);
        In.WavIn = std::move(WavIn);
        return true;
    case TInputCheck::JobRefuses:
        In.Refuse(Path, MessageBody(Accepted.Text));
        return false;
    case TInputCheck::CannotOpen:
        // Only an open failure appends the system's reason, taken from the error the reader
        // recorded.
        In.Refuse(Path, MessageBody(Accepted.Text) + OpenReason(Path, WavIn->OpenError()));
        return false;
    case TInputCheck::BadHead:
    case TInputCheck::BadFormat:
        In.Refuse(Path, MessageBody(Accepted.Text));
        return false;
    }
    // This is reached only for a Result outside the listed values.
    return false;
}

std::unique_ptr<TOpenedInput> OpenWindowInput(const std::string &Path)
{
    auto in = std::make_unique<TOpenedInput>();
    auto wavIn = std::make_unique<TWavFileIn>();
    wavIn->Filename = Path;
    const TInputAcceptance accepted = AcceptInput(*wavIn);
    // The false result is not needed here: a refusal leaves Source null and Error set.
    TakeWindowInput(*in, Path, std::move(wavIn), accepted);
    return in;
}

std::string RandomAccessRefusal(const TOpenedInput &Input)
{
    // A refused input (no source) or a seekable source gives no refusal text.
    if (!Input.Source || Input.Source->CanSeek())
        return {};
    return "cannot be read from any position (standard input or a pipe); give a file";
}

void TOpenedInput::Refuse(const std::string &About, std::string Text)
{
    ErrorAbout = About;
    Error = std::move(Text);
}
