#pragma once

#include "cli/InputOpen.h"
#include "decode/WavStage.h"
#include "sndfile/SampleEncoding.h"
#include "sndfile/SampleSink.h"
#include "wav/WavFileOut.h"

#include <memory>
#include <optional>
#include <string>

// What -o's extension asks for.
enum class TOutputKind {
    Wav, // our writer, the window's bytes
    Rf64,
    W64,
    Flac,
    Raw, // .pcm / .raw: headerless
    WavStream, // -o - for a input with a head: WAV whose sizes say "unknown"
    RawStream, // -o - for a raw input
};

struct TOutputPlan
{
    TOutputKind Kind = TOutputKind::Wav;
    // The sink's encoding; none: the input's bytes unchanged in format (the
    // WAV reader's head is copied as the window copies it).
    std::optional<TSampleEncoding> Encoding;
    TSampleEncoding Effective = TSampleEncoding::S16; // what is written
    std::string Note; // a choice the user should hear about (RF64 for a large WAV)
    std::string Error; // the whole user text when refused
};

// SampleFormat: "same", "s16", "s24", "s32" or "f32". Refuses FLAC beyond 24
// bits and unknown extensions before anything is created. A WAV output whose
// data would pass 4 GB (known from the input's frame count) becomes RF64.
TOutputPlan PlanOutput(const std::string &Name, const TOpenedInput &Input,
                       const std::string &SampleFormat);

struct TOpenedOutput
{
    TOpenedOutput() = default;
    ~TOpenedOutput();
    TOpenedOutput(const TOpenedOutput &) = delete;
    TOpenedOutput &operator=(const TOpenedOutput &) = delete;

    std::unique_ptr<TWavFileOut> WavOut;
    std::unique_ptr<TSampleSink> Sink;
    TWavSink *WavSink = nullptr; // Sink, when it is our WAV writer
    int Fd = -1; // a raw file's descriptor, closed with this
    std::string Error;
    int OpenError = 0; // errno of a failed create
};

// Creates the output (standard output for "-") as Plan says. A file is
// created at Path (Name when empty; cxdecode gives its partial name) and
// never through a symbolic link; messages name Name.
std::unique_ptr<TOpenedOutput> OpenOutput(const std::string &Name, const TOutputPlan &Plan,
                                          const TOpenedInput &Input, const std::string &Path = {});

// --keep-metadata: hands the LIST and bext chunks of InputPath, a RIFF/WAVE
// file, to a WAV output, which writes them after its data. A note for the
// user when something is not kept (another output container, a chunk that
// cannot be read); empty otherwise, also when the input has no such chunks.
std::string KeepInputChunks(const std::string &InputPath, const TOpenedInput &Input,
                            TOpenedOutput &Output);
