#pragma once

#include "base/ByteInput.h"
#include "decode/DecodeJob.h"
#include "pcm/SampleEncoding.h"
#include "samples/SampleSource.h"
#include "wav/WavFileIn.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Acceptance of an input, in one place, under the two rules the fronts
// follow:
// - the window's: our WAV reader only, 44100/48000/96000 Hz, integer PCM or
//   32-bit float, 0 to 2 channels (the job refuses all but 2), with the
//   window's texts;
// - the command line's, which every ability of the tools (decode, stretch,
//   calibration, trace, cxencode) shares: a plain WAV our reader accepts goes
//   through it exactly as in the window; every other container through
//   libsndfile, headerless samples with --raw, two mono files as a pair; any
//   rate from LeadLagMinRateHz to LeadLagMaxRateHz (8000..384000 Hz); two
//   channels.
// The texts are in decode/UserTexts.h.

// CheckFormat results (unscoped: each still compares with its number).
enum TFormatCheck : int {
    FormatOk = 0,
    FormatNotSupported = -1,
    ChannelsNotSupported = -2, // more than 2 channels
    RateNotSupported = -3,
};

// The window's format check of the fmt fields as read from the file: 0 to 2
// channels, 44100/48000/96000 Hz, integer PCM of any width or 32-bit float.
// The channel test comes first, then the rate, then the format.
TFormatCheck CheckFormat(const TWavHeader &Header);

// Text for a ReadHeader result other than HeadOk, also one the reader adds
// beyond HeadNoData; nullptr for HeadOk.
const char *HeaderErrorText(int ReadHeaderResult);

// Text for a CheckFormat result other than FormatOk; nullptr for FormatOk.
const char *FormatErrorText(int CheckFormatResult);

// How far an input got through AcceptInput.
enum class TInputCheck {
    Accepted, // open, head parsed, a format the job decodes
    CannotOpen, // the reader could not open it; closed
    BadHead, // ReadHeader refused it; closed
    BadFormat, // CheckFormat refused it; closed
    // Head and format are fine, but the job would refuse it at once (see
    // CheckJobInput); still open and parsed, so a front end may let the job
    // report it instead.
    JobRefuses,
};

struct TInputAcceptance
{
    TInputCheck Result = TInputCheck::Accepted;
    // The user text: for CannotOpen, BadHead and BadFormat one to put before
    // the path, for JobRefuses the job's result text; nullptr when Accepted.
    const char *Text = nullptr;
    TJobResult JobResult = TJobResult::Done; // CheckJobInput's answer
};

// The window's rule on the window's own reader: opens WavIn (its Filename),
// reads the head, checks the format and then the job's input, stopping at
// the first refusal.
TInputAcceptance AcceptInput(TWavFileIn &WavIn);

// Which rule an input is opened under.
enum class TAcceptRule { Window, CommandLine };

// How the command line says to read its inputs.
struct TInputChoice
{
    std::optional<TSampleEncoding> Raw; // --raw: headerless stereo in this encoding
    uint32_t RawRateHz = 0; // --rate, with --raw
    std::string PairRight; // --pair: the right channel's file; the path is the left one's
};

// An input opened as the one sample source every ability reads through: the
// WAV reader for a plain WAV the window's rule accepts (byte for byte the
// window's path), libsndfile for every other container, the raw reader for
// headerless samples (--raw), the pair source for --pair. Standard input
// holding a sound file goes the way a named file does: a regular file is read
// as that file; a pipe forward only, once (no frame count, no seek), its
// head recognised from its first bytes.
struct TOpenedInput
{
    // Generated: a signal a tool makes itself (cxencode's demo).
    enum class TKind { None, Wav, SndFile, Raw, Pair, Generated };

    TOpenedInput() = default;
    ~TOpenedInput();
    TOpenedInput(const TOpenedInput &) = delete;
    TOpenedInput &operator=(const TOpenedInput &) = delete;

    TKind Kind = TKind::None;
    // Standard input holding a sound file: what its readers read (a pipe's
    // head kept while they parse it).
    std::unique_ptr<TByteInput> Bytes;
    std::unique_ptr<TWavFileIn> WavIn; // Wav only; a WAV output copies its head
    std::unique_ptr<TSampleSource> Source; // nullptr when the input was refused
    int Fd = -1; // a raw file's descriptor, closed with this
    std::string Container; // "WAV", "FLAC", "raw s16le", ... for the summary
    // When refused: why, and the path it is about as given ("-": standard
    // input): the input, or the other side of a pair. The text does not name
    // the file: a message names it in a place of its own.
    std::string Error;
    std::string ErrorAbout;
    // The window's rule: the acceptance's text to put before the path (see
    // TInputAcceptance), nullptr when accepted.
    const char *WindowText = nullptr;

    void Refuse(const std::string &About, std::string Text);
};

// Opens Path under Rule ("-" is standard input; the window's rule takes
// neither it nor Choice). Refused inputs get the window's texts where it has
// one (see base/MessageBody.h); the result's Source is set only for an
// accepted input. Standard input without --raw that holds no known head is
// refused ("no WAV, RF64, W64, FLAC or AIFF head; headerless samples need
// --raw ...").
std::unique_ptr<TOpenedInput> OpenInput(const std::string &Path, const TInputChoice &Choice,
                                        TAcceptRule Rule = TAcceptRule::CommandLine);

// Why an ability that needs random access (a stretch, a calibration) cannot
// have it from Input ("standard input or a pipe"), or empty.
std::string RandomAccessRefusal(const TOpenedInput &Input);

// Lower-case extension of the file-name part with its dot; empty without one.
std::string ExtensionOf(const std::string &Path);
