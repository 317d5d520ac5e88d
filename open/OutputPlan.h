// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "open/InputAcceptance.h"
#include "open/OutputFile.h"
#include "pcm/SampleEncoding.h"
#include "samples/SampleSink.h"
#include "samples/WavSink.h"
#include "samples/WavStreamSink.h"
#include "wav/WavFileOut.h"

#include <memory>
#include <optional>
#include <string>

// What an output's name and target ask for.
enum class TOutputKind {
    Wav, // our writer on a regular file, the window's bytes
    Rf64,
    W64,
    Flac,
    Raw, // .pcm / .raw: headerless
    // A WAV on standard output or a device: its sizes say "unknown".
    WavStream,
};

struct TOutputPlan
{
    TOutputKind Kind = TOutputKind::Wav;
    // The sink's encoding; none: the input's bytes unchanged in format (the
    // WAV reader's head is copied as the window copies it).
    std::optional<TSampleEncoding> Encoding;
    TSampleEncoding Effective = TSampleEncoding::S16; // what is written
    // A choice the user should hear about (RF64 for a large WAV), and why it
    // is refused: texts about the output that do not name it.
    std::string Note;
    std::string Error;
};

// The output container and encoding for Target (checked by the output rule)
// from Input. SampleFormat: "same", "s16", "s24", "s32" or "f32". The
// container follows the name's extension (.wav or none, .flac, .rf64, .w64,
// .pcm/.raw); standard output carries raw samples for a raw input and a WAV
// stream otherwise; a device takes WAV streams and raw samples. Refuses FLAC
// beyond 24 bits, unknown extensions, and FLAC, RF64 and W64 on anything but
// a regular file, before anything is created. A WAV output whose data,
// with KeptBytes of chunks after it (--keep-metadata), would pass 4 GB
// becomes RF64: the data is WrittenFrames (a stretch) or else the frames the
// input holds (its file, not its head's claim, see TSampleSource::FrameCount).
TOutputPlan PlanOutput(const TOutputTarget &Target, const TOpenedInput &Input,
                       const std::string &SampleFormat, uint64_t KeptBytes = 0,
                       std::optional<uint64_t> WrittenFrames = std::nullopt);

struct TOpenedOutput
{
    TOpenedOutput() = default;
    ~TOpenedOutput();
    TOpenedOutput(const TOpenedOutput &) = delete;
    TOpenedOutput &operator=(const TOpenedOutput &) = delete;

    std::unique_ptr<TWavFileOut> WavOut;
    std::unique_ptr<TSampleSink> Sink; // nullptr when it could not be made
    TWavSink *WavSink = nullptr; // Sink, when it is our WAV writer
    TWavStreamSink *StreamSink = nullptr; // Sink, when it is a WAV stream
    std::string Error; // about the output, not naming it
};

// The sink Plan asks for on File, which the output rule opened; File must
// outlive the sink.
std::unique_ptr<TOpenedOutput> OpenOutput(const TOutputPlan &Plan, TOutputFile &File,
                                          const TOpenedInput &Input);

// --keep-metadata: the LIST and bext chunks of a RIFF or RF64 WAVE input (a
// pair: its left file's), in file order, found by the WAV reader's own walk
// (the input's reader where it has one, else over the bytes the input was
// opened with: standard input is not opened again). Note: what the user
// should hear about the input (a chunk cut off, chunks that could not be read
// at all, with the system's reason, a pipe whose chunks after the audio come
// too late); empty otherwise, also for an input without such chunks.
struct TKeptChunks
{
    std::vector<TKeptChunk> Chunks;
    std::string Note;

    // What they add to a WAV file: heads, bodies, pad bytes.
    uint64_t FileBytes() const;
};
TKeptChunks ReadKeptChunks(const std::string &InputPath, const TOpenedInput &Input);

// Hands Kept to a WAV output, which writes them after its data (a file) or
// before it (a stream, whose data runs to its end). A note on the input when
// the output takes none (another container), or Kept's; empty otherwise.
std::string KeepChunks(TKeptChunks Kept, TOpenedOutput &Output);
