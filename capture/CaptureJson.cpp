#include "capture/CaptureJson.h"

#include "base/LockedFile.h"
#include "base/QuoteName.h"
#include "base/SystemReason.h"
#include "capture/MetaValues.h"
#include "decode/UserTexts.h"

#include <simdjson.h>

#include <cerrno>
#include <new>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// Far above the metadata of a ten-hour capture (about 0.7 GB).
constexpr uint64_t kMaxJsonBytes = uint64_t(2) << 30;

// One read of one file: the first error met.
class TJsonReader
{
public:
    explicit TJsonReader(const std::string &Path)
        : Path(Path)
    { }

    TCaptureMetaResult Read();

private:
    bool Fail(TCaptureMetaError Error, const std::string &Detail);
    bool Load(simdjson::padded_string &Text);
    bool ReadPcmParameters(const object &Root);
    bool ReadSystem(const object &Root);
    bool ReadFields(const object &Root);
    bool ReadField(const element &Value, size_t Index);
    bool ReadVbi(const element &Value, const std::string &Where, TCaptureField &Field);
    bool Failed() const { return !Result.Ok(); }

    const std::string Path;
    TCaptureMetaResult Result;
};

// The member Key of Object, or null when it has none.
bool Member(const object &Object, std::string_view Key, element &Value)
{
    return Object[Key].get(Value) == simdjson::SUCCESS;
}

bool TJsonReader::Fail(TCaptureMetaError Error, const std::string &Detail)
{
    if (!Failed())
        Result = MetaFailure(Error, Path, Detail);
    return false;
}

bool TJsonReader::Load(simdjson::padded_string &Text)
{
    const int fd = OpenLockedRegularFile(Path, O_RDONLY, TLockMode::Shared);
    if (fd < 0) {
        Result.Error = TCaptureMetaError::CannotOpen;
        Result.Message = SCannotOpen + QuoteName(Path) + OpenReason(Path, errno);
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return Fail(TCaptureMetaError::CannotOpen, SystemReason(error).substr(2));
    }
    if (uint64_t(st.st_size) > kMaxJsonBytes) {
        ::close(fd);
        return Fail(TCaptureMetaError::Damaged,
                    std::to_string(st.st_size) + " bytes: too large for capture metadata");
    }
    Text = simdjson::padded_string(size_t(st.st_size));
    size_t done = 0;
    while (done < Text.size()) {
        const ssize_t n = ::pread(fd, Text.data() + done, Text.size() - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : 0;
            ::close(fd);
            return Fail(TCaptureMetaError::CannotOpen,
                        error ? SystemReason(error).substr(2) : "the file became shorter");
        }
        done += size_t(n);
    }
    ::close(fd);
    return true;
}

bool TJsonReader::ReadPcmParameters(const object &Root)
{
    element value;
    object pcm;
    if (!Member(Root, "pcmAudioParameters", value))
        return Fail(TCaptureMetaError::Incomplete,
                    "no pcmAudioParameters: a capture without analog audio");
    if (value.get(pcm) != simdjson::SUCCESS)
        return Fail(TCaptureMetaError::BadValue, "pcmAudioParameters is not an object");

    TPcmAudioParameters &params = Result.Meta.Pcm;
    const auto missing = [this](const char *Key) {
        return Fail(TCaptureMetaError::Incomplete,
                    std::string("pcmAudioParameters.") + Key + " is not given");
    };
    const auto wrongType = [this](const char *Key, const char *Type) {
        return Fail(TCaptureMetaError::BadValue,
                    std::string("pcmAudioParameters.") + Key + " is not " + Type);
    };
    int64_t bits = 0;
    if (!Member(pcm, "bits", value))
        return missing("bits");
    if (value.get(bits) != simdjson::SUCCESS)
        return wrongType("bits", "a whole number");
    if (bits < 1 || bits > 64)
        return Fail(TCaptureMetaError::BadValue,
                    "pcmAudioParameters: " + std::to_string(bits) + " bits a sample");
    params.Bits = uint32_t(bits);
    for (const auto &[key, flag] : {std::pair {"isSigned", &params.IsSigned},
                                    std::pair {"isLittleEndian", &params.IsLittleEndian}}) {
        if (!Member(pcm, key, value))
            return missing(key);
        if (value.get(*flag) != simdjson::SUCCESS)
            return wrongType(key, "true or false");
    }
    if (!Member(pcm, "sampleRate", value))
        return missing("sampleRate");
    if (value.get(params.SampleRateHz) != simdjson::SUCCESS)
        return wrongType("sampleRate", "a number");
    if (const std::optional<std::string> wrong = CheckPcmParameters(params))
        return Fail(TCaptureMetaError::BadValue, "pcmAudioParameters: " + *wrong);
    return true;
}

bool TJsonReader::ReadSystem(const object &Root)
{
    element value;
    object video;
    if (!Member(Root, "videoParameters", value))
        return Fail(TCaptureMetaError::Incomplete, "no videoParameters");
    if (value.get(video) != simdjson::SUCCESS)
        return Fail(TCaptureMetaError::BadValue, "videoParameters is not an object");
    if (Member(video, "system", value)) {
        std::string_view name;
        if (value.get(name) != simdjson::SUCCESS)
            return Fail(TCaptureMetaError::BadValue, "videoParameters.system is not a text");
        const std::optional<TVideoSystem> system = ParseVideoSystem(std::string(name));
        if (!system)
            return Fail(TCaptureMetaError::BadValue,
                        "videoParameters.system is \"" + QuoteName(std::string(name)) + "\"");
        Result.Meta.System = *system;
        return true;
    }
    // Files older than the "system" key knew only these two.
    if (Member(video, "isSourcePal", value)) {
        bool pal = false;
        if (value.get(pal) != simdjson::SUCCESS)
            return Fail(TCaptureMetaError::BadValue,
                        "videoParameters.isSourcePal is not true or false");
        Result.Meta.System = pal ? TVideoSystem::PAL : TVideoSystem::NTSC;
        return true;
    }
    return Fail(TCaptureMetaError::Incomplete,
                "videoParameters gives neither system nor isSourcePal");
}

bool TJsonReader::ReadVbi(const element &Value, const std::string &Where, TCaptureField &Field)
{
    object vbi;
    element data;
    array codes;
    if (Value.get(vbi) != simdjson::SUCCESS)
        return Fail(TCaptureMetaError::BadValue, Where + ": vbi is not an object");
    Result.Meta.HasVbi = true;
    if (!Member(vbi, "vbiData", data))
        return true; // the step ran, nothing was recorded for this field
    if (data.get(codes) != simdjson::SUCCESS || codes.size() != 3)
        return Fail(TCaptureMetaError::BadValue,
                    Where + ": vbi.vbiData is not a list of the three lines' codes");
    int64_t code = 0;
    element line16;
    if (codes.at(0).get(line16) != simdjson::SUCCESS || line16.get(code) != simdjson::SUCCESS)
        return Fail(TCaptureMetaError::BadValue,
                    Where + ": the line-16 code is not a whole number");
    const TMetaNumber check = CheckVbiCode(code);
    if (check == TMetaNumber::Invalid)
        return Fail(TCaptureMetaError::BadValue,
                    Where + ": the line-16 code is " + std::to_string(code));
    if (check == TMetaNumber::Valid)
        Field.Line16Code = uint32_t(code);
    return true;
}

bool TJsonReader::ReadField(const element &Value, size_t Index)
{
    const std::string where = "field seqNo " + std::to_string(Index + 1);
    object entry;
    if (Value.get(entry) != simdjson::SUCCESS)
        return Fail(TCaptureMetaError::BadValue, where + " is not an object");
    TCaptureField field;
    element member;
    int64_t number = 0;
    if (Member(entry, "seqNo", member)) {
        if (member.get(number) != simdjson::SUCCESS)
            return Fail(TCaptureMetaError::BadValue, where + ": seqNo is not a whole number");
        if (number != int64_t(Index + 1))
            return Fail(TCaptureMetaError::Inconsistent,
                        "the field in place " + std::to_string(Index + 1) + " has seqNo "
                                + std::to_string(number));
    }
    if (Member(entry, "audioSamples", member)) {
        if (member.get(number) != simdjson::SUCCESS)
            return Fail(TCaptureMetaError::BadValue,
                        where + ": audioSamples is not a whole number");
        const TMetaNumber check = CheckAudioFrames(number, Result.Meta.Pcm.SampleRateHz);
        if (check == TMetaNumber::Invalid)
            return Fail(TCaptureMetaError::BadValue,
                        where + ": audioSamples is " + std::to_string(number));
        if (check == TMetaNumber::Valid)
            field.AudioFrames = uint32_t(number);
    }
    if (Member(entry, "vbi", member) && !ReadVbi(member, where, field))
        return false;
    Result.Meta.Fields.push_back(field);
    return true;
}

bool TJsonReader::ReadFields(const object &Root)
{
    element value;
    array fields;
    if (!Member(Root, "fields", value))
        return Fail(TCaptureMetaError::Incomplete, "no fields");
    if (value.get(fields) != simdjson::SUCCESS)
        return Fail(TCaptureMetaError::BadValue, "fields is not a list");
    Result.Meta.Fields.reserve(fields.size());
    size_t index = 0;
    for (const element field : fields)
        if (!ReadField(field, index++))
            return false;
    if (Result.Meta.Fields.empty())
        return Fail(TCaptureMetaError::Incomplete, "the list of fields is empty");
    return true;
}

TCaptureMetaResult TJsonReader::Read()
{
    simdjson::padded_string text;
    if (!Load(text))
        return Result;
    if (text.size() == 0) {
        Fail(TCaptureMetaError::Damaged, "an empty file");
        return Result;
    }
    simdjson::dom::parser parser;
    element root;
    object top;
    if (const simdjson::error_code error = parser.parse(text).get(root)) {
        Fail(TCaptureMetaError::Damaged,
             std::string("neither SQLite nor valid JSON: ") + simdjson::error_message(error));
        return Result;
    }
    if (root.get(top) != simdjson::SUCCESS) {
        Fail(TCaptureMetaError::Damaged, "JSON, but not an object");
        return Result;
    }
    // The rate first: the fields' frames are held against it.
    if (!(ReadPcmParameters(top) && ReadSystem(top) && ReadFields(top)))
        Result.Meta = TCaptureMeta();
    return Result;
}

} // namespace

TCaptureMetaResult ReadCaptureJson(const std::string &Path)
{
    try {
        return TJsonReader(Path).Read();
    } catch (const std::bad_alloc &) {
        return MetaFailure(TCaptureMetaError::CannotOpen, Path, "not enough memory");
    }
}
