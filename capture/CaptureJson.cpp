// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureJson.h"

#include "base/LockedFile.h"
#include "base/QuoteName.h"
#include "base/SystemReason.h"
#include "capture/MetaValues.h"

#include <simdjson.h>

#include <cerrno>
#include <new>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace ondemand = simdjson::ondemand;

// Far above the metadata of a ten-hour capture (about 0.8 GB).
constexpr uint64_t kMaxJsonBytes = uint64_t(2) << 30;

// The file's bytes with the parser's zero padding behind them, in an
// anonymous mapping that asks for transparent huge pages: on a virtual
// machine each first touch of a 4 KiB page costs microseconds, and for the
// 80 MB of an hour's metadata that was half the read (1.0 s of CPU against
// 0.5 s with huge pages, on this 2-core machine under load).
class TJsonText
{
public:
    // Non-copyable because it owns the mapping: a copy would unmap the same memory twice.
    TJsonText() = default;
    ~TJsonText() { Release(); }
    TJsonText(const TJsonText &) = delete;
    TJsonText &operator=(const TJsonText &) = delete;

    // Room for Bytes and the padding; false when there is no memory.
    bool Allocate(size_t Bytes)
    {
        // Frees a previous mapping first, so Allocate may be called more than once on the same
        // object.
        Release();
        // For an 80 MB file the room is 80 MB plus the padding. An anonymous mapping starts
        // zero-filled, so the padding behind the bytes read is already zero.
        const size_t room = Bytes + simdjson::SIMDJSON_PADDING;
        void *map
                = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            return false;
        ::madvise(map, room, MADV_HUGEPAGE); // a wish: without it, small pages
        Data = static_cast<char *>(map);
        Size = Bytes;
        Room = room;
        return true;
    }
    char *data() const { return Data; }
    size_t size() const { return Size; }
    // The room beyond Size tells simdjson that the padding is present, so it need not copy the
    // text into a padded buffer of its own.
    simdjson::padded_string_view View() const
    {
        return simdjson::padded_string_view(Data, Size, Room);
    }

private:
    void Release()
    {
        // Data is set to null afterwards, so the destructor after an earlier Release, or a second
        // Allocate, does not unmap again.
        if (Data)
            ::munmap(Data, Room);
        Data = nullptr;
    }

    char *Data = nullptr;
    // Size counts the file's bytes; Room is Size plus the padding and is the length given to
    // munmap.
    size_t Size = 0, Room = 0;
};

// One read of one file in one pass, keys in any order (the tool chain's
// files list them alphabetically: the fields before the audio parameters
// whose rate they are held against): the first error met.
class TJsonReader
{
public:
    explicit TJsonReader(const std::string &Path)
        : Path(Path)
    { }

    TCaptureMetaResult Read();

private:
    // Only the first error is kept. It always returns false, so callers can return its result
    // directly.
    bool Fail(TCaptureMetaError Error, const std::string &Detail);
    // What the parser found: the file is damaged.
    bool Damage(simdjson::error_code Error);
    // A value of the wrong type or beyond 64 bits: What; anything else is damage.
    bool ValueFail(simdjson::error_code Error, const std::string &What);
    // Locks the file shared, checks its size and reads every byte into Text; any failure is
    // recorded and returns false.
    bool Load(TJsonText &Text);

    bool ReadPcmParameters(ondemand::value &Value);
    bool ReadSystem(ondemand::value &Value);
    bool ReadFields(ondemand::value &Value);
    // Index is the field's 0-based place in the array. The text of errors and seqNo count from
    // Index + 1.
    bool ReadField(ondemand::value &Value, size_t Index);
    bool ReadVbi(ondemand::value &Value, const std::string &Where, TCaptureField &Field);
    // After the pass: what must be there is, and the fields' audio frames
    // are held against the rate.
    bool Complete();
    bool Failed() const { return !Result.Ok(); }

    const std::string Path;
    TCaptureMetaResult Result;
    // Each flag is set when its root key is met. Read uses them to refuse a key given twice, and
    // Complete uses them to refuse a key never given.
    bool HasPcm = false, HasVideo = false, HasFields = false;
    // Kept apart from the fields because the audio parameters may come after the fields, so the
    // samples can only be checked against the rate in Complete. Entry i belongs to
    // Result.Meta.Fields[i].
    std::vector<std::optional<int64_t>> AudioSamples; // per field, as given
};

bool TJsonReader::Fail(TCaptureMetaError Error, const std::string &Detail)
{
    if (!Failed())
        Result = MetaFailure(Error, Path, Detail);
    return false;
}

bool TJsonReader::Damage(simdjson::error_code Error)
{
    return Fail(TCaptureMetaError::Damaged,
                std::string("neither SQLite nor valid JSON: ") + simdjson::error_message(Error));
}

bool TJsonReader::ValueFail(simdjson::error_code Error, const std::string &What)
{
    // A value of the wrong type or too large for 64 bits is a bad value; every other parser error
    // means the JSON text itself is broken.
    if (Error == simdjson::INCORRECT_TYPE || Error == simdjson::NUMBER_OUT_OF_RANGE)
        return Fail(TCaptureMetaError::BadValue, What);
    return Damage(Error);
}

bool TJsonReader::Load(TJsonText &Text)
{
    const int fd = OpenLockedRegularFile(Path, O_RDONLY, TLockMode::Shared);
    if (fd < 0) {
        Result = MetaOpenFailure(Path, errno);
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
    // kMaxJsonBytes is 2 << 30, that is 2147483648 bytes. The size is checked before any memory is
    // reserved for it.
    if (uint64_t(st.st_size) > kMaxJsonBytes) {
        ::close(fd);
        return Fail(TCaptureMetaError::Damaged,
                    std::to_string(st.st_size) + " bytes: too large for capture metadata");
    }
    if (!Text.Allocate(size_t(st.st_size))) {
        ::close(fd);
        return Fail(TCaptureMetaError::CannotOpen, "not enough memory");
    }
    size_t done = 0;
    // pread may return fewer bytes than asked for, so reading goes on from done. EINTR is retried,
    // and 0 means the file ended before the size fstat reported.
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

bool TJsonReader::ReadPcmParameters(ondemand::value &Value)
{
    ondemand::object pcm;
    if (const auto error = Value.get_object().get(pcm))
        return ValueFail(error, "pcmAudioParameters is not an object");
    TPcmAudioParameters &params = Result.Meta.Pcm;
    int64_t bits = 0;
    bool hasBits = false, hasSigned = false, hasEndian = false, hasRate = false;
    // Builds texts such as "pcmAudioParameters.bits is not a whole number", sent through ValueFail
    // so broken JSON is still reported as damage.
    const auto wrongType = [this](simdjson::error_code Error, const char *Key, const char *Type) {
        return ValueFail(Error, std::string("pcmAudioParameters.") + Key + " is not " + Type);
    };
    // Keys other than the four read here are passed over without checks.
    for (auto member : pcm) {
        ondemand::field field;
        if (const auto error = std::move(member).get(field))
            return Damage(error);
        ondemand::value &value = field.value();
        if (field.key() == "bits") {
            // A fractional value such as 16.5 is refused by get_int64 with INCORRECT_TYPE, and so
            // is reported as a bad value.
            if (const auto error = value.get_int64().get(bits))
                return wrongType(error, "bits", "a whole number");
            hasBits = true;
        } else if (field.key() == "isSigned") {
            if (const auto error = value.get_bool().get(params.IsSigned))
                return wrongType(error, "isSigned", "true or false");
            hasSigned = true;
        } else if (field.key() == "isLittleEndian") {
            if (const auto error = value.get_bool().get(params.IsLittleEndian))
                return wrongType(error, "isLittleEndian", "true or false");
            hasEndian = true;
        } else if (field.key() == "sampleRate") {
            if (const auto error = value.get_double().get(params.SampleRateHz))
                return wrongType(error, "sampleRate", "a number");
            hasRate = true;
        }
    }
    // Each key is checked after the loop because the keys may come in any order. Only the first
    // missing key, in the order listed, is reported.
    for (const auto &[given, key] :
         {std::pair {hasBits, "bits"}, std::pair {hasSigned, "isSigned"},
          std::pair {hasEndian, "isLittleEndian"}, std::pair {hasRate, "sampleRate"}})
        if (!given)
            return Fail(TCaptureMetaError::Incomplete,
                        std::string("pcmAudioParameters.") + key + " is not given");
    // Checked on the 64-bit value before narrowing, as in the SQLite reader, so 2^32 + 16 cannot
    // become 16.
    if (bits < 1 || bits > 64)
        return Fail(TCaptureMetaError::BadValue,
                    "pcmAudioParameters: " + std::to_string(bits) + " bits a sample");
    params.Bits = uint32_t(bits);
    if (const std::optional<std::string> wrong = CheckPcmParameters(params))
        return Fail(TCaptureMetaError::BadValue, "pcmAudioParameters: " + *wrong);
    return true;
}

bool TJsonReader::ReadSystem(ondemand::value &Value)
{
    ondemand::object video;
    if (const auto error = Value.get_object().get(video))
        return ValueFail(error, "videoParameters is not an object");
    // Both keys are collected first. A given system is used whatever its place in the object, and
    // isSourcePal only when system is missing.
    std::optional<std::string> system;
    std::optional<bool> pal;
    for (auto member : video) {
        ondemand::field field;
        if (const auto error = std::move(member).get(field))
            return Damage(error);
        ondemand::value &value = field.value();
        if (field.key() == "system") {
            std::string_view name;
            if (const auto error = value.get_string().get(name))
                return ValueFail(error, "videoParameters.system is not a text");
            system = std::string(name);
        } else if (field.key() == "isSourcePal") {
            bool isPal = false;
            if (const auto error = value.get_bool().get(isPal))
                return ValueFail(error, "videoParameters.isSourcePal is not true or false");
            pal = isPal;
        }
    }
    if (system) {
        const std::optional<TVideoSystem> parsed = ParseVideoSystem(*system);
        if (!parsed)
            return Fail(TCaptureMetaError::BadValue,
                        "videoParameters.system is \"" + QuoteName(*system) + "\"");
        Result.Meta.System = *parsed;
        return true;
    }
    // Files older than the "system" key knew only these two.
    if (pal) {
        Result.Meta.System = *pal ? TVideoSystem::PAL : TVideoSystem::NTSC;
        return true;
    }
    return Fail(TCaptureMetaError::Incomplete,
                "videoParameters gives neither system nor isSourcePal");
}

bool TJsonReader::ReadVbi(ondemand::value &Value, const std::string &Where, TCaptureField &Field)
{
    ondemand::object vbi;
    if (const auto error = Value.get_object().get(vbi))
        return ValueFail(error, Where + ": vbi is not an object");
    // Set as soon as a vbi object is present, even one without vbiData.
    Result.Meta.HasVbi = true;
    for (auto member : vbi) {
        ondemand::field field;
        if (const auto error = std::move(member).get(field))
            return Damage(error);
        if (field.key() != "vbiData")
            continue;
        const std::string notThree
                = Where + ": vbi.vbiData is not a list of the three lines' codes";
        ondemand::array codes;
        if (const auto error = field.value().get_array().get(codes))
            return ValueFail(error, notThree);
        size_t count = 0;
        // Stays -1 only when the list is empty, and that case fails the count check below before
        // the value is used.
        int64_t line16 = -1;
        for (auto element : codes) {
            ondemand::value code;
            if (const auto error = std::move(element).get(code))
                return Damage(error);
            if (count++ == 0)
                if (const auto error = code.get_int64().get(line16))
                    return ValueFail(error, Where + ": the line-16 code is not a whole number");
        }
        // The list must hold exactly three codes: [1, 2] and [1, 2, 3, 4] are both refused.
        if (count != 3)
            return Fail(TCaptureMetaError::BadValue, notThree);
        const TMetaNumber check = CheckVbiCode(line16);
        if (check == TMetaNumber::Invalid)
            return Fail(TCaptureMetaError::BadValue,
                        Where + ": the line-16 code is " + std::to_string(line16));
        // Resetting first means that when vbiData appears more than once for a field, the last one
        // decides, even if it is unknown.
        Field.Line16Code.reset();
        if (check == TMetaNumber::Valid)
            Field.Line16Code = uint32_t(line16);
    }
    return true;
}

bool TJsonReader::ReadField(ondemand::value &Value, size_t Index)
{
    // Index 0 gives "field seqNo 1", matching the numbering from 1 that the files use.
    const std::string where = "field seqNo " + std::to_string(Index + 1);
    ondemand::object entry;
    if (const auto error = Value.get_object().get(entry))
        return ValueFail(error, where + " is not an object");
    TCaptureField field;
    std::optional<int64_t> samples;
    for (auto member : entry) {
        ondemand::field pair;
        if (const auto error = std::move(member).get(pair))
            return Damage(error);
        ondemand::value &value = pair.value();
        // seqNo may be left out. When given it must equal the place: the third entry (Index 2)
        // with seqNo 4 gives "the field in place 3 has seqNo 4".
        if (pair.key() == "seqNo") {
            int64_t seqNo = 0;
            if (const auto error = value.get_int64().get(seqNo))
                return ValueFail(error, where + ": seqNo is not a whole number");
            if (seqNo != int64_t(Index + 1))
                return Fail(TCaptureMetaError::Inconsistent,
                            "the field in place " + std::to_string(Index + 1) + " has seqNo "
                                    + std::to_string(seqNo));
        } else if (pair.key() == "audioSamples") {
            int64_t count = 0;
            if (const auto error = value.get_int64().get(count))
                return ValueFail(error, where + ": audioSamples is not a whole number");
            // Only the raw number is kept here; it is checked against the rate in Complete.
            samples = count;
        } else if (pair.key() == "vbi") {
            if (!ReadVbi(value, where, field))
                return false;
        }
    }
    // Both lists grow together, so AudioSamples[i] always belongs to Fields[i].
    Result.Meta.Fields.push_back(field);
    AudioSamples.push_back(samples);
    return true;
}

bool TJsonReader::ReadFields(ondemand::value &Value)
{
    ondemand::array fields;
    if (const auto error = Value.get_array().get(fields))
        return ValueFail(error, "fields is not a list");
    size_t index = 0;
    // A second "fields" key is refused in Read before this runs, so the list is never filled
    // twice.
    for (auto element : fields) {
        ondemand::value field;
        if (const auto error = std::move(element).get(field))
            return Damage(error);
        if (!ReadField(field, index++))
            return false;
    }
    return true;
}

bool TJsonReader::Complete()
{
    // The checks come in this order, and only the first missing part is reported.
    if (!HasPcm)
        return Fail(TCaptureMetaError::Incomplete,
                    "no pcmAudioParameters: a capture without analog audio");
    if (!HasVideo)
        return Fail(TCaptureMetaError::Incomplete, "no videoParameters");
    if (!HasFields)
        return Fail(TCaptureMetaError::Incomplete, "no fields");
    std::vector<TCaptureField> &fields = Result.Meta.Fields;
    if (fields.empty())
        return Fail(TCaptureMetaError::Incomplete, "the list of fields is empty");
    for (size_t i = 0; i < fields.size(); ++i) {
        // A field without audioSamples keeps AudioFrames empty.
        if (!AudioSamples[i])
            continue;
        const int64_t samples = *AudioSamples[i];
        const TMetaNumber check = CheckAudioFrames(samples, Result.Meta.Pcm.SampleRateHz);
        // A failure names the field by its number from 1, the same as ReadField does.
        if (check == TMetaNumber::Invalid)
            return Fail(TCaptureMetaError::BadValue,
                        "field seqNo " + std::to_string(i + 1) + ": audioSamples is "
                                + std::to_string(samples));
        if (check == TMetaNumber::Valid)
            fields[i].AudioFrames = uint32_t(samples);
    }
    return true;
}

TCaptureMetaResult TJsonReader::Read()
{
    TJsonText text;
    if (!Load(text))
        return Result;
    // An empty file gets its own message instead of the parser's error.
    if (text.size() == 0) {
        Fail(TCaptureMetaError::Damaged, "an empty file");
        return Result;
    }
    ondemand::parser parser;
    ondemand::document document;
    ondemand::object root;
    // The text is borrowed through View, so text must outlive the parser and document; both are
    // locals of this function.
    if (const auto error = parser.iterate(text.View()).get(document)) {
        Damage(error);
        return Result;
    }
    // INCORRECT_TYPE here means the whole text is valid JSON but its root is an array, number or
    // other non-object.
    if (const auto error = document.get_object().get(root)) {
        if (error == simdjson::INCORRECT_TYPE)
            Fail(TCaptureMetaError::Damaged, "JSON, but not an object");
        else
            Damage(error);
        return Result;
    }
    for (auto member : root) {
        ondemand::field field;
        if (const auto error = std::move(member).get(field)) {
            Damage(error);
            break;
        }
        ondemand::value &value = field.value();
        // A key is marked as seen before it is read, so a second "pcmAudioParameters",
        // "videoParameters" or "fields" key is refused before it can overwrite anything.
        for (const auto &[key, seen] :
             {std::pair {"pcmAudioParameters", &HasPcm}, std::pair {"videoParameters", &HasVideo},
              std::pair {"fields", &HasFields}}) {
            if (field.key() != key)
                continue;
            if (*seen)
                Fail(TCaptureMetaError::Inconsistent, std::string(key) + " is given twice");
            *seen = true;
        }
        if (Failed())
            break;
        // The Read* methods report through Result; the check just below stops the pass at their
        // first error.
        if (field.key() == "pcmAudioParameters")
            ReadPcmParameters(value);
        else if (field.key() == "videoParameters")
            ReadSystem(value);
        else if (field.key() == "fields")
            ReadFields(value);
        if (Failed())
            break;
    }
    // The parser stops at the root's end; more is damage it does not report.
    const char *rest = nullptr;
    // current_location succeeds only while bytes are left after the root object's closing brace,
    // as in "{...} x".
    if (!Failed() && document.current_location().get(rest) == simdjson::SUCCESS)
        Fail(TCaptureMetaError::Damaged, "more after the end of the JSON object");
    // Complete runs only after a clean pass, when all the keys have been met and the sample rate
    // is known.
    if (!Failed())
        Complete();
    // On any error the fields read so far are dropped, so a failed read never returns part of
    // them.
    if (Failed())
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
