// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "samples/SampleSink.h"

#include <string>
#include <vector>

struct sf_private_tag;

// Containers written through libsndfile.
enum class TSndContainer {
    Flac, // 16- and 24-bit integers only
    Rf64, // WAV without the 4 GB limit
    W64,
};

const char *SndContainerName(TSndContainer Container);

// Writes a FLAC, RF64 or W64 file through libsndfile from blocks in the
// codec's layout; integer samples go out unchanged (24-bit as left-justified
// 32-bit), floats as floats. The file is created under an exclusive lock, like
// the WAV writer's, and emptied only once the lock is held.
class TSndFileOut final : public TSampleSink
{
public:
    TSndFileOut() = default;
    ~TSndFileOut() override;

    // Whether libsndfile can write this combination; FLAC refuses 32-bit
    // integers and floats. Text says why not.
    static bool CanWrite(TSndContainer Container, TSampleEncoding Encoding, uint32_t Channels,
                         std::string *Text = nullptr);

    // Creates Path. False, with ErrorText set and nothing created or emptied,
    // for a combination CanWrite refuses or a file that cannot be had; false
    // after emptying it when libsndfile refuses to start the file.
    bool Open(const std::string &Path, TSndContainer Container, TSampleEncoding Encoding,
              uint32_t SampleRate, uint32_t Channels);
    // The same on Fd, a regular file open for reading and writing and empty
    // (the output rule's); the sink takes it, also when it fails.
    bool Open(int Fd, TSndContainer Container, TSampleEncoding Encoding, uint32_t SampleRate,
              uint32_t Channels);
    // Added to the open(2) flags of Open, e.g. O_NOFOLLOW to refuse a link.
    int ExtraOpenFlags = 0;
    // The errno of a failed create in the last Open; 0 otherwise.
    int OpenError() const { return FOpenError; }
    bool IsOpen() const { return File != nullptr; }

    bool WriteBlock(const uint8_t *Data, uint32_t Bytes) override;
    // Finishes the head and closes the file; true on a closed sink that had
    // no failure.
    bool Close() override;

private:
    sf_private_tag *File = nullptr;
    TSampleEncoding FEncoding = TSampleEncoding::S16;
    uint32_t FChannels = 0;
    bool Failed = false;
    std::vector<short> Shorts;
    std::vector<int> Ints;
    std::vector<float> Floats;
    int FOpenError = 0;
};
