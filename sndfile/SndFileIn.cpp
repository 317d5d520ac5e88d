// SPDX-License-Identifier: GPL-3.0-or-later
#include "sndfile/SndFileIn.h"

#include "base/LockedFile.h"
#include "base/SystemReason.h"
#include "sndfile/DataExtent.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

// The length a pipe's virtual I/O gives libsndfile: far beyond any stream,
// so no claim is cut to it, and recognisable in a count made up from it.
constexpr uint64_t UnknownStreamBytes = uint64_t(1) << 62;

sf_count_t StreamLength(void *User)
{
    auto *stream = static_cast<TSndFileIn::TStream *>(User);
    stream->GivenLength = stream->In->Length().value_or(UnknownStreamBytes);
    return sf_count_t(stream->GivenLength);
}

sf_count_t StreamSeek(sf_count_t Offset, int Whence, void *User)
{
    auto *stream = static_cast<TSndFileIn::TStream *>(User);
    sf_count_t to = Offset;
    if (Whence == SEEK_CUR)
        to += sf_count_t(stream->Pos);
    else if (Whence == SEEK_END)
        to += StreamLength(User);
    if (to < 0)
        return -1;
    // Where a pipe cannot go is found by the read that tries.
    stream->Pos = uint64_t(to);
    return to;
}

// Reads that find nothing, in a row, after which a stream's parse is taken
// to be walking past its end: libsndfile's head parsers stop at the length
// they were given, which a pipe's is not, and read on there for ever.
constexpr uint32_t MaxReadsPastTheEnd = 1024;

sf_count_t StreamRead(void *Out, sf_count_t Count, void *User)
{
    auto *stream = static_cast<TSndFileIn::TStream *>(User);
    const size_t n = stream->In->ReadAt(stream->Pos, static_cast<uint8_t *>(Out), size_t(Count));
    stream->Pos += n;
    stream->ReadsPastTheEnd = n > 0 || Count == 0 ? 0 : stream->ReadsPastTheEnd + 1;
    // Where the parser believes the end lies: there it stops.
    if (stream->ReadsPastTheEnd > MaxReadsPastTheEnd)
        stream->Pos = std::max(stream->Pos, stream->GivenLength);
    return sf_count_t(n);
}

sf_count_t StreamTell(void *User)
{
    return sf_count_t(static_cast<TSndFileIn::TStream *>(User)->Pos);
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
    Fd = -1;
    Stream.reset();
    Seekable = false;
    FRecognised = false;
    FContainer.clear();
    Expected.reset();
    ReadCap.reset();
    ClaimedFrames.reset();
    LastBlockStartFrame.reset();
    StreamEndBytes.reset();
    FStatedBlockAlign.reset();
    FStatedBits = 0;
    Mismatch = {};
    DecoderFailed = false;
    DecoderError.clear();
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
    if (!Take(file, info))
        return false;
    Fd = fd;
    TakeExtent(&Path, nullptr, info, BlockAlign());
    return true;
}

bool TSndFileIn::Open(TByteInput &Bytes)
{
    Close();
    FOpenError = 0;
    Stream = std::make_unique<TStream>();
    Stream->In = &Bytes;
    SF_VIRTUAL_IO io {StreamLength, StreamSeek, StreamRead, nullptr, StreamTell};
    SF_INFO info {};
    SNDFILE *file = sf_open_virtual(&io, SFM_READ, &info, Stream.get());
    // The head is parsed; a pipe's data is read once, from where it stands.
    Bytes.Release();
    if (!file) {
        Stream.reset();
        FError = std::string("not a sound file libsndfile reads: ") + sf_strerror(nullptr);
        return false;
    }
    if (!Take(file, info)) {
        Stream.reset();
        return false;
    }
    TakeExtent(nullptr, &Bytes, info, BlockAlign());
    return true;
}

bool TSndFileIn::Take(SNDFILE *Opened, const SF_INFO &Info)
{
    FRecognised = true;
    FContainer = ContainerOf(Info.format);
    const std::optional<TSampleEncoding> encoding = EncodingOf(Info.format);
    std::string refusal;
    if (!encoding)
        refusal = FContainer + " with " + SubFormatName(Info.format)
                + " samples (16-, 24- or 32-bit integer or 32-bit float samples are taken)";
    else if (Info.channels < 1 || static_cast<uint32_t>(Info.channels) > MaxChannels)
        refusal = FContainer + " with " + std::to_string(Info.channels) + " channels";
    else if (Info.samplerate <= 0)
        refusal = FContainer + " without a sample rate";
    else if (static_cast<uint32_t>(Info.samplerate) > MaxSampleRateHz)
        refusal = FContainer + " at " + std::to_string(Info.samplerate)
                + " Hz, which is not a capture's rate";
    if (!refusal.empty()) {
        sf_close(Opened);
        FError = refusal;
        return false;
    }
    File = Opened;
    Seekable = Info.seekable != 0 && (!Stream || Stream->In->Seekable());
    // Sized for the format; the frame count follows in TakeExtent.
    SetFormat(static_cast<uint32_t>(Info.samplerate),
              {*encoding, static_cast<uint32_t>(Info.channels)}, std::nullopt);
    const size_t samples = static_cast<size_t>(BlockFrames()) * Channels();
    Shorts.assign(Format().Encoding == TSampleEncoding::S16 ? samples : 0, 0);
    Ints.assign(Format().Encoding == TSampleEncoding::S24
                                || Format().Encoding == TSampleEncoding::S32
                        ? samples
                        : 0,
                0);
    Floats.assign(Format().Encoding == TSampleEncoding::F32 ? samples : 0, 0.0f);
    return true;
}

void TSndFileIn::TakeExtent(const std::string *Path, TByteInput *Bytes, const SF_INFO &Info,
                            uint32_t Align)
{
    if (Info.frames >= 0 && Info.frames != SF_COUNT_MAX)
        Expected = static_cast<uint64_t>(Info.frames);
    if (Bytes && !Bytes->Seekable()) {
        // Only the head's claim can be known of a pipe. A count libsndfile
        // made up from the stream's unknown length is none; the data of a
        // RIFF or W64 head is what the head itself gives (libsndfile reads
        // W64 past it, and a RIFF size of 0xFFFFFFFF as a count).
        if (Expected && *Expected >= UnknownStreamBytes / 2 / Align)
            Expected.reset();
        const std::vector<uint8_t> &head = Bytes->Kept();
        const bool riff = head.size() >= 4 && std::memcmp(head.data(), "RIFF", 4) == 0;
        if (riff || (Info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_W64) {
            const std::optional<uint64_t> claim = StreamDataClaim(head);
            Expected = claim ? std::optional<uint64_t>(*claim / Align) : std::nullopt;
        }
        if ((Info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC)
            ReadCap = Expected;
        SetFormat(SampleRate(), Format(), std::nullopt);
        return;
    }
    // libsndfile clamps what a head claims to the file without a word, reads
    // past some claims and stops short of others: the file itself says what
    // its head got wrong.
    const TDataExtent extent
            = Path ? ProbeDataExtent(*Path, Align) : ProbeDataExtent(*Bytes, Align);
    FStatedBlockAlign = extent.StatedBlockAlign;
    FStatedBits = extent.StatedBitsPerSample;
    if (extent.Frames) {
        Expected = extent.Frames->Held;
        ClaimedFrames = extent.Frames->Claimed;
        LastBlockStartFrame = extent.LastBlockStartFrame;
        Mismatch.UnclaimedFrames = extent.Frames->Unclaimed;
    } else if (extent.Bytes) {
        const TDataCounts &bytes = *extent.Bytes;
        Expected = bytes.Held / Align;
        ReadCap = Expected;
        Mismatch.MissingBytes
                = bytes.Claimed && *bytes.Claimed > bytes.Held ? *bytes.Claimed - bytes.Held : 0;
        Mismatch.UnclaimedBytes = bytes.Unclaimed;
        Mismatch.CutFrameBytes = static_cast<uint32_t>(bytes.Held % Align);
        if (!bytes.Claimed)
            StreamEndBytes = extent.FileBytes;
    }
    SetFormat(SampleRate(), Format(), Expected);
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
    sf_count_t want = BlockFrames();
    if (ReadCap)
        want = std::min<sf_count_t>(want, sf_count_t(*ReadCap - std::min(*ReadCap, FramesRead())));
    sf_count_t got = 0;
    if (want > 0 && !DecoderFailed) {
        switch (Format().Encoding) {
        case TSampleEncoding::S16:
            got = sf_readf_short(File, Shorts.data(), want);
            break;
        case TSampleEncoding::S24:
        case TSampleEncoding::S32:
            got = sf_readf_int(File, Ints.data(), want);
            break;
        case TSampleEncoding::F32:
            got = sf_readf_float(File, Floats.data(), want);
            break;
        }
        if (sf_error(File) != SF_ERR_NO_ERROR) {
            // The frames before the error are handed out first.
            DecoderFailed = true;
            DecoderError = std::string("read error: ") + sf_strerror(File);
        }
    }
    if (got <= 0)
        return Finish();

    const size_t samples = static_cast<size_t>(got) * Channels();
    uint8_t *out = FBuffer.data();
    switch (Format().Encoding) {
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
    return static_cast<int64_t>(samples * SampleBytes(Format().Encoding));
}

int64_t TSndFileIn::Finish()
{
    const uint64_t read = FramesRead();
    const bool allHeld = Expected && read >= *Expected;
    if (DecoderFailed) {
        // A FLAC cut inside its last block fails where the file ends.
        const bool atCut = LastBlockStartFrame && read >= *LastBlockStartFrame;
        if (!allHeld && !atCut)
            return Fail(ReadFailed, DecoderError + " after " + std::to_string(read) + " frames");
    } else if (Expected && !allHeld) {
        return Fail(ReadFailed,
                    "input ends after " + std::to_string(read) + " of " + std::to_string(*Expected)
                            + " frames");
    }
    if (ClaimedFrames && *ClaimedFrames > read)
        Mismatch.MissingFrames = *ClaimedFrames - read;
    // Audio that grew a file whose data runs to its end, while it was read.
    std::optional<uint64_t> nowBytes;
    struct stat st
    {
    };
    if (Fd >= 0 && ::fstat(Fd, &st) == 0)
        nowBytes = uint64_t(st.st_size);
    else if (Stream && Stream->In->Seekable())
        nowBytes = Stream->In->Length();
    if (StreamEndBytes && nowBytes && *nowBytes > *StreamEndBytes)
        Mismatch.AppendedBytes = *nowBytes - *StreamEndBytes;
    // The writer of a pipe is not left to fail on a reader gone early.
    if (Stream && !Stream->In->Seekable())
        Stream->In->Drain();
    FFinal = ReadEnd;
    return ReadEnd;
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
    DecoderFailed = false;
    DecoderError.clear();
    Restart(frame);
    return true;
}
