// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureMeta.h"

#include "base/LockedFile.h"
#include "base/QuoteName.h"
#include "capture/CaptureDb.h"
#include "capture/CaptureJson.h"
#include "capture/CaptureTexts.h"
#include "capture/MetaValues.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The share of a field at Rate, in frames (not whole: 735.735... NTSC at 44100 Hz).
double FieldShareFrames(const TCaptureMeta &Meta)
{
    // NTSC's 60000/1001 as a product, so that the line-locked rate 44100000/1001
    // gives 735 to the last bit rather than one rounding away from it.
    if (Meta.System == TVideoSystem::PAL)
        return Meta.Pcm.SampleRateHz / 50.0;
    // PAL_M takes this branch as well. At 44100 Hz this gives 735.735 frames and at 48000 Hz
    // 800.8; the PAL branch gives 882 and 960.
    return Meta.Pcm.SampleRateHz * 1001.0 / 60000.0;
}

bool StartsWithSqliteMagic(const std::string &Path, int &Error)
{
    // The descriptor is opened for reading under a shared lock. On failure, errno is kept as the
    // open's reason so that ReadCaptureMeta can report it before either reader runs.
    const int fd = OpenLockedRegularFile(Path, O_RDONLY, TLockMode::Shared);
    if (fd < 0) {
        Error = errno;
        return false;
    }
    // sizeof counts the terminating NUL, so both the read and the comparison cover 16 bytes, the
    // NUL included.
    static constexpr char kMagic[] = "SQLite format 3"; // with its NUL: 16 bytes
    char head[sizeof kMagic] = {};
    // pread reads at offset 0 without moving the file position. A file shorter than 16 bytes gives
    // a short count, so it is judged not SQLite.
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    // From here on Error is 0 whatever the read gave, so only a failed open counts as an error; a
    // file that opened is always handed to one of the two readers.
    Error = 0;
    return n == ssize_t(sizeof head) && std::memcmp(head, kMagic, sizeof head) == 0;
}

std::string FrameCount(uint64_t Frames)
{
    // Only exactly 1 takes the singular: 0 gives "0 frames", 1 gives "1 frame", 2 gives "2
    // frames".
    return std::to_string(Frames) + (Frames == 1 ? " frame" : " frames");
}

} // namespace

const char *VideoSystemName(TVideoSystem System)
{
    switch (System) {
    case TVideoSystem::NTSC:
        return "NTSC";
    case TVideoSystem::PAL:
        return "PAL";
    case TVideoSystem::PAL_M:
        return "PAL_M";
    }
    // Reached only for a value outside the three enumerators; it reads as NTSC, matching
    // TCaptureMeta's default system.
    return "NTSC";
}

double FieldRateHz(TVideoSystem System)
{
    // Every system but PAL takes the NTSC rate, PAL_M included, just as FieldShareFrames divides
    // by 50 only for PAL.
    return System == TVideoSystem::PAL ? 50.0 : 60000.0 / 1001.0;
}

TCaptureMetaResult ReadCaptureMeta(const std::string &Path)
{
    int error = 0;
    // error is non-zero only when the open failed. Any other outcome, including a short file,
    // picks a reader by the magic alone.
    const bool sqlite = StartsWithSqliteMagic(Path, error);
    if (error != 0)
        return MetaOpenFailure(Path, error);
    return sqlite ? ReadCaptureDb(Path) : ReadCaptureJson(Path);
}

std::vector<uint64_t> FieldStartFrames(const TCaptureMeta &Meta)
{
    const double share = FieldShareFrames(Meta);
    std::vector<uint64_t> starts;
    starts.reserve(Meta.Fields.size() + 1);
    uint64_t frame = 0;
    uint64_t estimated = 0; // fields so far without AudioFrames
    for (const TCaptureField &field : Meta.Fields) {
        starts.push_back(frame);
        if (field.AudioFrames) {
            frame += *field.AudioFrames;
        } else {
            // The difference of rounded running totals means that after n estimated fields the sum
            // is exactly llround(n * share). With share 735.735 the first three give 736 (736-0),
            // 735 (1471-736) and 736 (2207-1471). Only fields without AudioFrames advance
            // estimated, so recorded fields between them do not shift this rounding.
            frame += uint64_t(std::llround(double(estimated + 1) * share)
                              - std::llround(double(estimated) * share));
            ++estimated;
        }
    }
    // The extra entry is the total behind the last field, so field i spans starts[i] up to
    // starts[i+1]. An empty Fields still gives the one entry 0.
    starts.push_back(frame);
    return starts;
}

TPcmLengthCheck CheckPcmLength(const TCaptureMeta &Meta, uint64_t PcmFrames)
{
    TPcmLengthCheck check;
    // back() is the total, so CheckPcmLength uses the same rounding as the plan that PlanCx builds
    // from FieldStartFrames.
    check.MetaFrames = FieldStartFrames(Meta).back();
    check.PcmFrames = PcmFrames;
    const uint64_t apart = check.MetaFrames > PcmFrames ? check.MetaFrames - PcmFrames
                                                        : PcmFrames - check.MetaFrames;
    // The share is rounded up, so a difference of a whole field still counts as near: 735.735
    // gives 736, and PAL at 44100 gives 882. For example, 7938000 against 7937500 is 500 apart,
    // which is at most 736, so WithinAField.
    const uint64_t fieldFrames = uint64_t(std::ceil(FieldShareFrames(Meta)));
    if (apart == 0)
        check.Match = TPcmLengthMatch::Exact;
    else if (apart <= fieldFrames)
        check.Match = TPcmLengthMatch::WithinAField;
    else
        check.Match = TPcmLengthMatch::OtherCapture;
    return check;
}

std::string PcmLengthText(const TPcmLengthCheck &Check, const std::string &MetaName,
                          const std::string &PcmName)
{
    // An empty string means there is nothing to tell the user.
    if (Check.Match == TPcmLengthMatch::Exact)
        return {};
    // The metadata count carries its unit through FrameCount; the .pcm count follows as a bare
    // number, as in the header's example.
    const std::string counts = QuoteName(MetaName) + " counts " + FrameCount(Check.MetaFrames)
            + ", " + QuoteName(PcmName) + " holds " + std::to_string(Check.PcmFrames);
    if (Check.Match == TPcmLengthMatch::OtherCapture)
        return SCaptureMetaOtherCapture + counts;
    return SCaptureMetaLengthNear + counts;
}

std::optional<TSampleEncoding> SampleEncodingOf(const TPcmAudioParameters &Pcm)
{
    // Unsigned or big-endian data is refused before the width is looked at, so, for instance,
    // 16-bit unsigned gives no encoding.
    if (!Pcm.IsSigned || !Pcm.IsLittleEndian)
        return std::nullopt;
    switch (Pcm.Bits) {
    case 16:
        return TSampleEncoding::S16;
    case 24:
        return TSampleEncoding::S24;
    case 32:
        return TSampleEncoding::S32;
    default:
        return std::nullopt;
    }
}

uint32_t WholeRateHz(double RateHz)
{
    // The value is rounded to the nearest integer and then narrowed to 32 bits: 44055.944...
    // becomes 44056, and 44100.0 stays 44100.
    return uint32_t(std::llround(RateHz));
}

std::string PcmParametersText(const TPcmAudioParameters &Pcm)
{
    std::string text = std::to_string(Pcm.Bits) + "-bit " + (Pcm.IsSigned ? "signed" : "unsigned")
            + (Pcm.IsLittleEndian ? " little-endian, " : " big-endian, ");
    const uint32_t whole = WholeRateHz(Pcm.SampleRateHz);
    // The comparison is exact, so only a rate with no fraction at all prints as whole Hz; 44100.0
    // does, 44055.944... does not.
    if (double(whole) == Pcm.SampleRateHz)
        return text + std::to_string(whole) + " Hz";
    char exact[32];
    // Three decimals give the millihertz the header promises, and 32 bytes hold any rate
    // CheckPcmParameters lets through.
    std::snprintf(exact, sizeof exact, "%.3f", Pcm.SampleRateHz);
    return text + exact + " Hz (" + std::to_string(whole) + " Hz in the output's head)";
}
