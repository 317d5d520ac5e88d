// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The program's version record stands in for a version resource: the build
// writes the project version ("major.minor.patch.tweak") into a resource that
// is compiled into the program.

// File version as a version resource stores it: each word holds two 16-bit
// numbers, the more significant one in the upper half.
struct TFileVersion
{
    uint32_t FileVersionMS = 0;
    uint32_t FileVersionLS = 0;
};

// Parses "a.b.c.d" (four decimal numbers 0..65535, surrounding white space
// allowed). Empty for anything else.
std::optional<TFileVersion> ParseVersionRecord(const QByteArray &Record);

// "a.b.c": the fourth number is not shown; no leading zeros.
QString FormatFileVersion(const TFileVersion &Version);

// The record's strings, by the names a version resource gives them.
struct TVersionStrings
{
    QString FileVersion; // "0.8.2.0"
    QString ProductVersion; // "0.8"
    QString ProductName;
    QString InternalName;
    QString CompanyName;
};

// Parses "Name: value" lines; unknown names are skipped. Empty unless every
// one of the five names is present with a value.
std::optional<TVersionStrings> ParseVersionStrings(const QByteArray &Record);

// The running program's version strings, read from the record at RecordPath;
// empty when it is missing or incomplete.
std::optional<TVersionStrings> GetExeVersionStrings(const QString &RecordPath
                                                    = QStringLiteral(":/version/strings"));

// Text shown when the record is missing or unreadable.
inline constexpr const char *kUnknownVersionText = "unknown";

// The running program's version text ("0.8.2" for version 0.8.2.0), read from
// the record at RecordPath; kUnknownVersionText when that fails.
QString GetExeVersion(const QString &RecordPath = QStringLiteral(":/version/fileversion"));
