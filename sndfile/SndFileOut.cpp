// SPDX-License-Identifier: GPL-3.0-or-later
#include "sndfile/SndFileOut.h"

#include "base/LockedFile.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Maps each container to libsndfile's major type bits. A value outside the enum gives 0.
int MajorOf(TSndContainer Container)
{
    switch (Container) {
    case TSndContainer::Flac:
        return SF_FORMAT_FLAC;
    case TSndContainer::Rf64:
        return SF_FORMAT_RF64;
    case TSndContainer::W64:
        return SF_FORMAT_W64;
    }
    return 0;
}

// Maps the encoding to libsndfile's sub-format bits. CanWrite and Open OR the two into one format
// word: W64 with F32 gives SF_FORMAT_W64 | SF_FORMAT_FLOAT.
int SubOf(TSampleEncoding Encoding)
{
    switch (Encoding) {
    case TSampleEncoding::S16:
        return SF_FORMAT_PCM_16;
    case TSampleEncoding::S24:
        return SF_FORMAT_PCM_24;
    case TSampleEncoding::S32:
        return SF_FORMAT_PCM_32;
    case TSampleEncoding::F32:
        return SF_FORMAT_FLOAT;
    }
    return 0;
}

// Assembles Bytes (at most 4) little-endian bytes into the low bits, so 01 02 03 gives 0x030201.
uint32_t GetLe(const uint8_t *In, uint32_t Bytes)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < Bytes; ++i)
        v |= uint32_t(In[i]) << (8 * i);
    return v;
}

} // namespace

// These names appear in CanWrite's refusal text. A value outside the enum gives an empty name.
const char *SndContainerName(TSndContainer Container)
{
    switch (Container) {
    case TSndContainer::Flac:
        return "FLAC";
    case TSndContainer::Rf64:
        return "RF64";
    case TSndContainer::W64:
        return "W64";
    }
    return "";
}

TSndFileOut::~TSndFileOut()
{
    Close();
}

// Cheap checks come first, so only a combination that passes them reaches libsndfile. Text, when
// given, is also set on success, to an empty string.
bool TSndFileOut::CanWrite(TSndContainer Container, TSampleEncoding Encoding, uint32_t Channels,
                           std::string *Text)
{
    std::string why;
    if (Container == TSndContainer::Flac && Encoding != TSampleEncoding::S16
        && Encoding != TSampleEncoding::S24)
        why = "FLAC takes 16- and 24-bit samples only";
    else if (Channels < 1 || Channels > 8)
        why = "unsupported channel count " + std::to_string(Channels);
    else {
        SF_INFO info {};
        info.samplerate = 44100;
        info.channels = static_cast<int>(Channels);
        info.format = MajorOf(Container) | SubOf(Encoding);
        // Any refusal past the two checks above comes from libsndfile's own judgement of
        // container, sub-format and channel count together.
        if (!sf_format_check(&info))
            why = std::string(SndContainerName(Container)) + " cannot hold "
                    + RawEncodingName(Encoding) + " samples";
    }
    if (Text)
        *Text = why;
    return why.empty();
}

bool TSndFileOut::Open(const std::string &Path, TSndContainer Container, TSampleEncoding Encoding,
                       uint32_t SampleRate, uint32_t Channels)
{
    Close();
    FOpenError = 0;
    // This check runs before any file is touched, so a refused combination creates and empties
    // nothing.
    if (!CanWrite(Container, Encoding, Channels, &FError))
        return false;
    const int fd
            = OpenLockedRegularFile(Path, O_RDWR | O_CREAT | ExtraOpenFlags, TLockMode::Exclusive);
    if (fd < 0) {
        FOpenError = errno;
        FError = "cannot create " + Path;
        return false;
    }
    // The file is opened without O_TRUNC and is emptied only here, once the exclusive lock is
    // held.
    if (!EmptyLockedFile(fd)) {
        FError = "cannot empty " + Path;
        ::close(fd);
        return false;
    }
    // From here the descriptor belongs to the other Open, which closes it on every failure.
    return Open(fd, Container, Encoding, SampleRate, Channels);
}

bool TSndFileOut::Open(int Fd, TSndContainer Container, TSampleEncoding Encoding,
                       uint32_t SampleRate, uint32_t Channels)
{
    // Any earlier file is finished first, and Failed and the counters are reset only after that,
    // so its outcome does not carry into this one.
    Close();
    Failed = false;
    FFramesWritten = 0;
    FError.clear();
    std::string why;
    // A rate above 0x7fffffff would not fit SF_INFO's int. An empty why means CanWrite passed, so
    // the rate is what failed.
    if (!CanWrite(Container, Encoding, Channels, &why) || SampleRate == 0
        || SampleRate > 0x7fffffffu) {
        FError = why.empty() ? "no sample rate" : why;
        if (Fd >= 0)
            ::close(Fd);
        return false;
    }
    SF_INFO info {};
    info.samplerate = static_cast<int>(SampleRate);
    info.channels = static_cast<int>(Channels);
    info.format = MajorOf(Container) | SubOf(Encoding);
    // With SF_TRUE, libsndfile closes Fd in sf_close. Until it takes the descriptor, each failure
    // path closes it here.
    SNDFILE *file = sf_open_fd(Fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
        FError = std::string("cannot start the file: ") + sf_strerror(nullptr);
        ::close(Fd);
        return false;
    }
    File = file;
    FEncoding = Encoding;
    FChannels = Channels;
    Shorts.clear();
    Ints.clear();
    Floats.clear();
    return true;
}

bool TSndFileOut::WriteBlock(const uint8_t *Data, uint32_t Bytes)
{
    // This is one frame's bytes: 2 channels of S24 give 6, so a 12-byte block is 2 frames of 4
    // samples.
    const uint32_t align = FChannels * SampleBytes(FEncoding);
    if (!File || Bytes % align != 0) {
        FError = File ? "block is not a whole number of frames" : "output not open";
        Failed = true;
        return false;
    }
    const size_t samples = Bytes / SampleBytes(FEncoding);
    const sf_count_t frames = Bytes / align;
    sf_count_t put = 0;
    // errno is cleared so that an ENOMEM left by an earlier call is not read as this write's.
    errno = 0;
    switch (FEncoding) {
    case TSampleEncoding::S16:
        Shorts.resize(samples);
        for (size_t i = 0; i < samples; ++i)
            Shorts[i] = static_cast<short>(GetLe(Data + 2 * i, 2));
        put = sf_writef_short(File, Shorts.data(), frames);
        break;
    case TSampleEncoding::S24:
        Ints.resize(samples);
        for (size_t i = 0; i < samples; ++i)
            Ints[i] = static_cast<int>(GetLe(Data + 3 * i, 3) << 8);
        put = sf_writef_int(File, Ints.data(), frames);
        break;
    case TSampleEncoding::S32:
        Ints.resize(samples);
        for (size_t i = 0; i < samples; ++i)
            Ints[i] = static_cast<int>(GetLe(Data + 4 * i, 4));
        put = sf_writef_int(File, Ints.data(), frames);
        break;
    case TSampleEncoding::F32:
        Floats.resize(samples);
        for (size_t i = 0; i < samples; ++i) {
            const uint32_t bits = GetLe(Data + 4 * i, 4);
            std::memcpy(&Floats[i], &bits, 4);
        }
        put = sf_writef_float(File, Floats.data(), frames);
        break;
    }
    // A short write still counts the frames libsndfile took.
    if (put > 0)
        FFramesWritten += static_cast<uint64_t>(put);
    if (put != frames) {
        // An encoder that cannot allocate (FLAC's) leaves errno to say so.
        FOutOfMemory = errno == ENOMEM;
        FError = std::string("write error: ") + sf_strerror(File);
        Failed = true;
        return false;
    }
    return true;
}

bool TSndFileOut::Close()
{
    if (File) {
        // sf_close writes out the head. Its failure is recorded only when no failure came before,
        // so ErrorText keeps the first cause.
        if (sf_close(File) != 0 && !Failed) {
            FError = "cannot finish the file";
            Failed = true;
        }
        File = nullptr;
    }
    // Failed outlives Close, so a sink whose write failed keeps returning false until the next
    // Open.
    return !Failed;
}
