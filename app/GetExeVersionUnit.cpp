// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/GetExeVersionUnit.h"

#include <QFile>
#include <QList>

std::optional<TFileVersion> ParseVersionRecord(const QByteArray &Record)
{
    // split keeps empty parts, so "1..2.3" has four parts and fails the empty-part check below.
    const QList<QByteArray> parts = Record.trimmed().split('.');
    if (parts.size() != 4)
        return std::nullopt;
    uint32_t numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
        const QByteArray &part = parts[i];
        // Five digits at most keeps toUInt within range before the 0xFFFF test; "65536" passes
        // here and fails that test.
        if (part.isEmpty() || part.size() > 5)
            return std::nullopt;
        for (char c : part) {
            if (c < '0' || c > '9')
                return std::nullopt;
        }
        // Leading zeros are accepted: "007" gives 7.
        const uint32_t value = part.toUInt();
        if (value > 0xFFFF)
            return std::nullopt;
        numbers[i] = value;
    }
    return TFileVersion {(numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3]};
}

QString FormatFileVersion(const TFileVersion &Version)
{
    // With that example, FileVersionLS >> 16 is 2, giving "0.8.2"; the low half of FileVersionLS
    // is dropped.
    return QStringLiteral("%1.%2.%3")
            .arg(Version.FileVersionMS >> 16)
            .arg(Version.FileVersionMS & 0xFFFF)
            .arg(Version.FileVersionLS >> 16);
}

QString GetExeVersion(const QString &RecordPath)
{
    QFile record(RecordPath);
    if (!record.open(QIODevice::ReadOnly))
        return QString::fromLatin1(kUnknownVersionText);
    // A sane record is a few bytes; refuse to slurp anything large.
    const std::optional<TFileVersion> version = ParseVersionRecord(record.read(64));
    if (!version)
        return QString::fromLatin1(kUnknownVersionText);
    return FormatFileVersion(*version);
}

std::optional<TVersionStrings> ParseVersionStrings(const QByteArray &Record)
{
    TVersionStrings strings;
    const std::pair<const char *, QString *> fields[] = {
            {"FileVersion", &strings.FileVersion}, {"ProductVersion", &strings.ProductVersion},
            {"ProductName", &strings.ProductName}, {"InternalName", &strings.InternalName},
            {"CompanyName", &strings.CompanyName},
    };
    for (const QByteArray &line : Record.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // This skips lines without a colon and lines whose name would be empty because the colon
        // comes first.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        for (const auto &[field, value] : fields) {
            // When a name appears twice, the later line wins. Trimming the value also drops a
            // trailing carriage return.
            if (name == field)
                *value = QString::fromUtf8(line.mid(colon + 1).trimmed());
        }
    }
    for (const auto &[field, value] : fields) {
        // A field given with a blank value counts as missing and fails the whole record.
        if (value->isEmpty())
            return std::nullopt;
    }
    return strings;
}

std::optional<TVersionStrings> GetExeVersionStrings(const QString &RecordPath)
{
    QFile record(RecordPath);
    // An unopenable record gives an empty result here, not kUnknownVersionText as GetExeVersion
    // does.
    if (!record.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Only the first 4096 bytes are read, so lines beyond them are never seen.
    return ParseVersionStrings(record.read(4096));
}
