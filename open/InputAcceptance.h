// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/ByteInput.h"
#include "decode/JobResult.h"
#include "samples/SampleSource.h"
#include "wav/WavFileIn.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Acceptance of an input under the window's rule: our WAV reader only,
// 44100/48000/96000 Hz, integer PCM or 32-bit float, 0 to 2 channels (the job
// refuses all but 2), with the window's texts (open/AcceptanceTexts.h).
// Nothing here reads through libsndfile, so the window links none of it. The
// command line's rule (open/CommandLineInput.h) starts from this one.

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

// Opens Path under the window's rule: our WAV reader only. A refused input
// gets the acceptance's text (WindowText) and the message's body (Error, see
// base/MessageBody.h); the result's Source is set only for an accepted input.
std::unique_ptr<TOpenedInput> OpenWindowInput(const std::string &Path);

// Fills In from WavIn, on which AcceptInput gave Accepted, under the
// window's rule: an accepted input becomes In's Source (TWavSource) and
// WavIn; a refused one gets its texts, about Path. False when refused. The command line's rule
// calls it for what it does not leave to libsndfile.
bool TakeWindowInput(TOpenedInput &In, const std::string &Path, std::unique_ptr<TWavFileIn> WavIn,
                     const TInputAcceptance &Accepted);

// Why an ability that needs random access (a stretch, a calibration) cannot
// have it from Input ("standard input or a pipe"), or empty.
std::string RandomAccessRefusal(const TOpenedInput &Input);

// Lower-case extension of the file-name part with its dot; empty without one.
std::string ExtensionOf(const std::string &Path);
