// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/ByteInput.h"
#include "samples/SampleSource.h"

#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;

// Reads the containers our WAV reader does not take, through libsndfile: WAV
// with the extensible tag (PCM or IEEE float sub-format), RF64, W64, FLAC,
// AIFF, and plain WAV too. 16-, 24- and 32-bit integer and 32-bit float
// samples are handed out unchanged in the codec's layout (24-bit read as
// left-justified 32-bit and shifted back, float read as float), so they decode
// to the same doubles as the same samples in a plain WAV. The input file is
// opened read-only under a shared lock, like the WAV reader's.
class TSndFileIn final : public TSampleSource
{
public:
    static constexpr uint32_t MaxChannels = 8;
    // Far above any capture's rate; a head that claims more (a damaged one)
    // would have Open allocate a 100 ms block of gigabytes.
    static constexpr uint32_t MaxSampleRateHz = 1000000;

    TSndFileIn() = default;
    ~TSndFileIn() override;

    // Closes an open file, then opens Path. False, closed, with ErrorText set,
    // when the file cannot be opened (OpenError() then holds the errno),
    // libsndfile does not recognise it, or it is a container libsndfile
    // reads (Recognised()) whose encoding is none of the four, or which has
    // no or more than MaxChannels channels, a zero rate or one above
    // MaxSampleRateHz: then ErrorText names the container and what is wrong
    // ("FLAC with 8-bit samples ...", "AIFF with 0 channels").
    bool Open(const std::string &Path);
    // The same for Bytes (standard input), which must outlive the reader. A
    // forward-only Bytes (a pipe) must not have been released (its head is
    // read again from the start); the open leaves it released. Its data is
    // read once, forward: no frame count, no seek; the frames its head gives
    // are read and no further (W64's too, which libsndfile would read past),
    // a stream that ends before them fails (ReadFailed), and after the end
    // the rest of the stream is read and dropped, not counted. A data size
    // that says "unknown" runs to the end of the stream.
    bool Open(TByteInput &Bytes);
    int OpenError() const { return FOpenError; }
    // libsndfile recognised the last file Open tried, also one it refused.
    bool Recognised() const { return FRecognised; }
    void Close() override;
    bool IsOpen() const { return File != nullptr; }

    // The data as its head gives it, as far as the file holds it, with the
    // head's disagreements with the file counted in DataMismatch (probed
    // from the file itself, see TDataExtent), as our WAV reader counts them:
    // a file cut short, sample data the head leaves out (not decoded, also
    // where libsndfile would read it), a data size that ends inside a frame.
    // A WAV whose sizes say "unknown" (0xFFFFFFFF) is read to its end. Only
    // what loses audio fails, with ErrorText set: a libsndfile error before
    // the end of what the file holds (a FLAC damaged in its middle; one cut
    // inside its last block ends there), or an end before it.
    int64_t ReadBlock() override;
    // Where libsndfile says the file is seekable (every container it reads
    // from a regular file).
    bool CanSeek() const override { return File != nullptr && Seekable; }
    bool SeekFrame(uint64_t Frame) override;

    // Known once ReadBlock met the end (ReadEnd).
    TDataMismatch DataMismatch() const override { return Mismatch; }

    // The container libsndfile found: "WAV", "WAVEX", "RF64", "W64", "FLAC",
    // "AIFF" or "other"; empty while closed.
    const std::string &ContainerName() const { return FContainer; }

    // The frame size and sample width the file's fmt chunk states (WAV,
    // WAVEX, RF64, W64); none for a container that states none. libsndfile
    // reads samples by their width whatever the frame size says, so it is
    // for the acceptance to hold a file to it as our WAV reader's codec is.
    std::optional<uint32_t> StatedBlockAlign() const { return FStatedBlockAlign; }
    uint32_t StatedBitsPerSample() const { return FStatedBits; }

    // Where a stream's reads stand (libsndfile's virtual I/O).
    struct TStream
    {
        TByteInput *In = nullptr;
        uint64_t Pos = 0;
        uint32_t ReadsPastTheEnd = 0; // reads that found nothing, in a row
        uint64_t GivenLength = 0; // the length libsndfile was last told
    };

private:
    // Takes a file libsndfile opened; false (closed) when refused.
    bool Take(sf_private_tag *Opened, const struct SF_INFO &Info);
    // What the input's own head says against what it holds (or, for a
    // stream, only what its head claims).
    void TakeExtent(const std::string *Path, TByteInput *Bytes, const struct SF_INFO &Info,
                    uint32_t Align);
    int64_t Fail(int64_t Result, std::string Text);
    // After the last frame: ReadEnd, or ReadFailed when audio was lost.
    int64_t Finish();

    sf_private_tag *File = nullptr;
    int Fd = -1; // File's descriptor when opened by name, libsndfile's to close
    std::unique_ptr<TStream> Stream; // set while it reads a TByteInput
    bool Seekable = false;
    bool FRecognised = false;
    int FOpenError = 0;
    std::string FContainer;
    // Frames the file holds of what its head claims, when known; a byte
    // container's are not read beyond (ReadCap).
    std::optional<uint64_t> Expected;
    std::optional<uint64_t> ReadCap;
    std::optional<uint64_t> ClaimedFrames; // a FLAC head's count
    std::optional<uint64_t> LastBlockStartFrame; // a cut FLAC's, see TDataExtent
    // A byte container whose data runs to the end of the file: its length at
    // Open, where reading stops (ReadCap).
    std::optional<uint64_t> StreamEndBytes;
    std::optional<uint32_t> FStatedBlockAlign;
    uint32_t FStatedBits = 0;
    TDataMismatch Mismatch;
    bool DecoderFailed = false;
    std::string DecoderError;
    std::vector<short> Shorts;
    std::vector<int> Ints;
    std::vector<float> Floats;
};
