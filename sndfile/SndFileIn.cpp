#include "sndfile/SndFileIn.h"

#include "base/LockedFile.h"
#include "base/SystemReason.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::optional<TSampleEncoding> EncodingOf(int Format)
{
    switch (Format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
        return TSampleEncoding::S16;
    case SF_FORMAT_PCM_24:
        return TSampleEncoding::S24;
    case SF_FORMAT_PCM_32:
        return TSampleEncoding::S32;
    case SF_FORMAT_FLOAT:
        return TSampleEncoding::F32;
    default:
        return std::nullopt;
    }
}

// The sample format libsndfile found, in words, for a refusal.
std::string SubFormatName(int Format)
{
    switch (Format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return "8-bit";
    case SF_FORMAT_DOUBLE:
        return "64-bit float";
    case SF_FORMAT_ULAW:
        return "u-law";
    case SF_FORMAT_ALAW:
        return "A-law";
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
        return "ADPCM";
    default:
        return "compressed or unusual";
    }
}

const char *ContainerOf(int Format)
{
    switch (Format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
        return "WAV";
    case SF_FORMAT_WAVEX:
        return "WAVEX";
    case SF_FORMAT_RF64:
        return "RF64";
    case SF_FORMAT_W64:
        return "W64";
    case SF_FORMAT_FLAC:
        return "FLAC";
    case SF_FORMAT_AIFF:
        return "AIFF";
    default:
        return "other";
    }
}

// libsndfile reads a file whose head claims more (or less) data than the file
// holds without an error: it clamps the frame count and says so only in its
// log. A chunk size beyond the file's end means the bytes after the data are
// not the chunks the head promises. A size of 0xFFFFFFFF is how streaming writers say "length
// unknown".
std::string HeadMismatch(SNDFILE *File)
{
    std::string log(16384, '\0');
    sf_command(File, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    log.resize(std::strlen(log.c_str()));
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(start, end - start);
        start = end + 1;
        const bool mismatch = line.find("does not match") != std::string::npos
                || line.find("> file length") != std::string::npos
                || (line.find("(should be") != std::string::npos
                    && line.find("4294967295") == std::string::npos);
        if (mismatch) {
            line.erase(0, line.find_first_not_of("* "));
            return line;
        }
    }
    return {};
}

void PutLe(uint8_t *Out, uint32_t Value, uint32_t Bytes)
{
    for (uint32_t i = 0; i < Bytes; ++i)
        Out[i] = static_cast<uint8_t>(Value >> (8 * i));
}

} // namespace

TSndFileIn::~TSndFileIn()
{
    Close();
}

void TSndFileIn::Close()
{
    if (File)
        sf_close(File);
    File = nullptr;
    Seekable = false;
    FRecognised = false;
    FContainer.clear();
    FHeadMismatch.clear();
    ClearFormat();
}

bool TSndFileIn::Open(const std::string &Path)
{
    Close();
    const int fd = OpenLockedRegularFile(Path, O_RDONLY, TLockMode::Shared);
    if (fd < 0) {
        FOpenError = errno;
        FError = OpenReason(Path, FOpenError).substr(2);
        return false;
    }
    FOpenError = 0;
    SF_INFO info {};
    SNDFILE *file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file) {
        FError = std::string("not a sound file libsndfile reads: ") + sf_strerror(nullptr);
        return false;
    }
    FRecognised = true;
    FContainer = ContainerOf(info.format);
    const std::optional<TSampleEncoding> encoding = EncodingOf(info.format);
    std::string refusal;
    if (!encoding)
        refusal = FContainer + " with " + SubFormatName(info.format)
                + " samples (16-, 24- or 32-bit integer or 32-bit float samples are taken)";
    else if (info.channels < 1 || static_cast<uint32_t>(info.channels) > MaxChannels)
        refusal = FContainer + " with " + std::to_string(info.channels) + " channels";
    else if (info.samplerate <= 0)
        refusal = FContainer + " without a sample rate";
    else if (static_cast<uint32_t>(info.samplerate) > MaxSampleRateHz)
        refusal = FContainer + " at " + std::to_string(info.samplerate)
                + " Hz, which is not a capture's rate";
    if (!refusal.empty()) {
        sf_close(file);
        FError = refusal;
        return false;
    }
    File = file;
    Seekable = info.seekable != 0;
    FHeadMismatch = HeadMismatch(file);
    std::optional<uint64_t> frames;
    if (info.frames >= 0 && info.frames != SF_COUNT_MAX)
        frames = static_cast<uint64_t>(info.frames);
    SetFormat(static_cast<uint32_t>(info.samplerate), static_cast<uint32_t>(info.channels),
              *encoding, frames);
    const size_t samples = static_cast<size_t>(BlockFrames()) * Channels();
    Shorts.assign(Encoding() == TSampleEncoding::S16 ? samples : 0, 0);
    Ints.assign(Encoding() == TSampleEncoding::S24 || Encoding() == TSampleEncoding::S32 ? samples
                                                                                         : 0,
                0);
    Floats.assign(Encoding() == TSampleEncoding::F32 ? samples : 0, 0.0f);
    return true;
}

int64_t TSndFileIn::Fail(int64_t Result, std::string Text)
{
    FError = std::move(Text);
    FFinal = Result;
    return Result;
}

int64_t TSndFileIn::ReadBlock()
{
    if (!File || FFinal <= 0)
        return File ? FFinal : ReadEnd;
    sf_count_t got = 0;
    switch (Encoding()) {
    case TSampleEncoding::S16:
        got = sf_readf_short(File, Shorts.data(), BlockFrames());
        break;
    case TSampleEncoding::S24:
    case TSampleEncoding::S32:
        got = sf_readf_int(File, Ints.data(), BlockFrames());
        break;
    case TSampleEncoding::F32:
        got = sf_readf_float(File, Floats.data(), BlockFrames());
        break;
    }
    if (sf_error(File) != SF_ERR_NO_ERROR)
        return Fail(ReadFailed, std::string("read error: ") + sf_strerror(File));
    if (got <= 0) {
        if (FrameCount() && FramesRead() < *FrameCount())
            return Fail(ReadFailed,
                        "input ends after " + std::to_string(FramesRead()) + " of "
                                + std::to_string(*FrameCount()) + " frames");
        if (!FHeadMismatch.empty())
            return Fail(ReadFailed,
                        "the head does not match the file (" + FHeadMismatch + "); "
                                + std::to_string(FramesRead()) + " frames read");
        FFinal = ReadEnd;
        return ReadEnd;
    }

    const size_t samples = static_cast<size_t>(got) * Channels();
    uint8_t *out = FBuffer.data();
    switch (Encoding()) {
    case TSampleEncoding::S16:
        for (size_t i = 0; i < samples; ++i, out += 2)
            PutLe(out, static_cast<uint16_t>(Shorts[i]), 2);
        break;
    case TSampleEncoding::S24:
        // libsndfile hands 24-bit samples left-justified in 32 bits.
        for (size_t i = 0; i < samples; ++i, out += 3)
            PutLe(out, static_cast<uint32_t>(Ints[i] >> 8), 3);
        break;
    case TSampleEncoding::S32:
        for (size_t i = 0; i < samples; ++i, out += 4)
            PutLe(out, static_cast<uint32_t>(Ints[i]), 4);
        break;
    case TSampleEncoding::F32:
        for (size_t i = 0; i < samples; ++i, out += 4) {
            uint32_t bits;
            std::memcpy(&bits, &Floats[i], 4);
            PutLe(out, bits, 4);
        }
        break;
    }
    FFramesRead += static_cast<uint64_t>(got);
    return static_cast<int64_t>(samples * SampleBytes(Encoding()));
}

bool TSndFileIn::SeekFrame(uint64_t Frame)
{
    if (!CanSeek() || FFinal < 0)
        return TSampleSource::SeekFrame(Frame);
    const uint64_t frame = FrameCount() ? std::min(Frame, *FrameCount()) : Frame;
    if (sf_seek(File, sf_count_t(frame), SEEK_SET) < 0) {
        FError = std::string("seek error: ") + sf_strerror(File);
        return false;
    }
    Restart(frame);
    return true;
}
