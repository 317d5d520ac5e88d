#pragma once

#include "sndfile/SampleEncoding.h"
#include "sndfile/SampleSource.h"
#include "wav/WavFileIn.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// How cxdecode is told to read its inputs.
struct TInputChoice
{
    std::optional<TSampleEncoding> Raw; // --raw: headerless stereo in this encoding
    uint32_t RawRateHz = 0; // --rate, with --raw
};

// Where an input's frames come from: the WAV reader for a plain WAV it
// accepts (byte for byte the window's path), libsndfile for every other
// container, the raw reader for headerless samples and standard input.
struct TOpenedInput
{
    enum class TKind { None, Wav, SndFile, Raw };

    TOpenedInput() = default;
    ~TOpenedInput();
    TOpenedInput(const TOpenedInput &) = delete;
    TOpenedInput &operator=(const TOpenedInput &) = delete;

    TKind Kind = TKind::None;
    std::unique_ptr<TWavFileIn> WavIn; // Wav only; the job's head comes from it
    std::unique_ptr<TSampleSource> Source; // nullptr when the input was refused
    int Fd = -1; // a raw file's descriptor, closed with this
    std::string Container; // "WAV", "FLAC", "raw s16le", ... for the summary
    std::string Error; // the whole user text when refused
};

// "-" is standard input, which needs Choice.Raw, as does a ".pcm" or ".raw"
// name. Refused inputs get the window's texts where it has one.
std::unique_ptr<TOpenedInput> OpenInput(const std::string &Path, const TInputChoice &Choice);

// Lower-case extension of the file-name part with its dot; empty without one.
std::string ExtensionOf(const std::string &Path);
