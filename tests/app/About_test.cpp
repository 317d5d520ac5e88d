// The version record and its text.
#include "AppFixture.h"

#include "app/GetExeVersionUnit.h"
#include "ostrel_version.h"

#include <gtest/gtest.h>

TEST(GetExeVersion, RecordTextGivesThreeNumbers)
{
    struct Case
    {
        const char *Record;
        const char *Text; // nullptr: not a record
    };
    const Case cases[] = {
            {"0.8.2.0", "0.8.2"},
            {"1.10.0.7\n", "1.10.0"},
            {" 65535.0.65535.65535 ", "65535.0.65535"},
            {"007.08.2.0", "7.8.2"},
            {"0.8.2", nullptr},
            {"0.8.2.0.1", nullptr},
            {"0.8.65536.0", nullptr},
            {"0.8.-2.0", nullptr},
            {"0.8..0", nullptr},
            {"a.b.c.d", nullptr},
            {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Record);
        const std::optional<TFileVersion> version = ParseVersionRecord(QByteArray(c.Record));
        ASSERT_EQ(version.has_value(), c.Text != nullptr);
        if (version) {
            EXPECT_EQ(FormatFileVersion(*version), QString::fromLatin1(c.Text));
        }
    }
    // The packing a version resource uses: two 16-bit numbers per word.
    const std::optional<TFileVersion> packed = ParseVersionRecord("1.2.3.4");
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->FileVersionMS, 0x00010002u);
    EXPECT_EQ(packed->FileVersionLS, 0x00030004u);
}

TEST(GetExeVersion, ReadsTheBuiltInRecordAndSurvivesAMissingOne)
{
    EXPECT_EQ(GetExeVersion(), ProjectVersionText());
    // The built-in record is the whole project version.
    EXPECT_TRUE(QStringLiteral(OSTREL_VERSION_STRING).startsWith(GetExeVersion() + '.'));
    EXPECT_EQ(GetExeVersion(QStringLiteral(":/version/missing")), QStringLiteral("unknown"));
    EXPECT_EQ(GetExeVersion(QStringLiteral(":/glyphs/input-file.xpm")), QStringLiteral("unknown"));
}
