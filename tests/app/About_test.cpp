// SPDX-License-Identifier: GPL-3.0-or-later
// The version record and its text; the About box.
#include "AppFixture.h"

#include "app/About.h"
#include "app/GetExeVersionUnit.h"
#include "ostrel_version.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QSet>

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
    // The About box says what cxdecode --version says.
    EXPECT_EQ(GetExeVersion(), QStringLiteral(OSTREL_RELEASE_VERSION));
    // The built-in record is the whole project version.
    EXPECT_TRUE(QStringLiteral(OSTREL_VERSION_STRING).startsWith(GetExeVersion() + '.'));
    EXPECT_EQ(GetExeVersion(QStringLiteral(":/version/missing")), QStringLiteral("unknown"));
    EXPECT_EQ(GetExeVersion(QStringLiteral(":/glyphs/input-file.xpm")), QStringLiteral("unknown"));
}

// Each label takes its text's size and stays at its place, growing to the
// right; only a text that would run past the box's inner edge (the lowered
// bevel) is centred in the box instead, so that none is cut.
TEST(AboutBox, LabelsSizeToTheirTextAndGrowToTheRight)
{
    struct TPlace
    {
        const char *Name;
        QPoint TopLeft;
    };
    const TPlace places[] = {
            {"ProductName", {35, 16}},
            {"Version", {112, 56}},
            {"Copyright", {48, 88}},
            {"EMail", {64, 128}},
    };
    auto expectPlaced = [](const QLabel *Label, QPoint TopLeft) {
        SCOPED_TRACE(Label->objectName().toStdString() + " " + Label->text().toStdString());
        EXPECT_EQ(Label->size(), Label->sizeHint());
        EXPECT_EQ(Label->y(), TopLeft.y());
        const QRect inside = Label->parentWidget()->contentsRect();
        if (TopLeft.x() + Label->width() <= inside.right() + 1) {
            EXPECT_EQ(Label->x(), TopLeft.x());
        } else {
            EXPECT_EQ(Label->x(), (Label->parentWidget()->width() - Label->width()) / 2);
            EXPECT_GE(Label->x(), inside.left());
        }
    };
    TAboutBox box;
    for (const TPlace &p : places)
        expectPlaced(box.findChild<QLabel *>(QString::fromLatin1(p.Name)), p.TopLeft);

    // The version text, set later, grows its label to the right as far as
    // it fits, and no further.
    QLabel *version = box.VersionLabel();
    const int inner = version->parentWidget()->contentsRect().right() + 1;
    for (const char *text :
         {"Version 0.8.2", "Version 65535.0.65535", "Version 65535.65535.65535"}) {
        box.SetVersionText(QString::fromLatin1(text));
        ASSERT_EQ(version->text(), QString::fromLatin1(text));
        expectPlaced(version, {112, 56});
    }
    EXPECT_LE(
            112 + QFontMetrics(version->font()).horizontalAdvance(QStringLiteral("Version 0.8.2")),
            inner)
            << "the usual version grows from its place";
    EXPECT_GT(version->sizeHint().width() + 112, inner) << "the last text is one that must move";
}

TEST(AboutBox, TextIsBlackOnLightPalettesAndThePalettesTextOnDarkOnes)
{
    const QPalette saved = QApplication::palette();
    auto palette = [](QColor Window, QColor Text) {
        QPalette p = QApplication::palette();
        p.setColor(QPalette::Window, Window);
        p.setColor(QPalette::WindowText, Text);
        return p;
    };
    struct Case
    {
        const char *What;
        QPalette Palette;
        QColor Text;
    };
    const Case cases[] = {
            {"light", palette(QColor(0xef, 0xef, 0xef), QColor(0x30, 0x30, 0x30)), Qt::black},
            {"dark", palette(QColor(0x20, 0x21, 0x24), QColor(0xe8, 0xea, 0xed)),
             QColor(0xe8, 0xea, 0xed)},
            {"dark blue", palette(QColor(0x10, 0x18, 0x40), QColor(0xff, 0xff, 0xcc)),
             QColor(0xff, 0xff, 0xcc)},
    };
    auto textColors = [](const TAboutBox &Box) {
        QSet<QRgb> colors;
        for (const QLabel *label : Box.findChildren<QLabel *>())
            colors << label->palette().color(QPalette::Active, QPalette::WindowText).rgb();
        return colors;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        QApplication::setPalette(c.Palette);
        TAboutBox box;
        EXPECT_EQ(textColors(box), QSet<QRgb> {c.Text.rgb()});
    }
    // A box made under a light palette follows a switch to a dark one.
    QApplication::setPalette(cases[0].Palette);
    TAboutBox box;
    QApplication::setPalette(cases[1].Palette);
    QApplication::processEvents();
    EXPECT_EQ(textColors(box), QSet<QRgb> {cases[1].Text.rgb()});
    QApplication::setPalette(saved);
}

TEST(GetExeVersion, TheRecordCarriesProductCompanyAndInternalName)
{
    const std::optional<TVersionStrings> built = GetExeVersionStrings();
    ASSERT_TRUE(built);
    // Both follow the project version, as the tools' version does.
    EXPECT_EQ(built->FileVersion, QStringLiteral(OSTREL_VERSION_STRING));
    EXPECT_EQ(built->ProductVersion,
              QStringLiteral("%1.%2").arg(OSTREL_VERSION_MAJOR).arg(OSTREL_VERSION_MINOR));
    EXPECT_EQ(built->ProductName, QStringLiteral("Ostrel CX Decoder"));
    EXPECT_EQ(built->InternalName, QStringLiteral("Ostrel CX Decoder"));
    EXPECT_EQ(built->CompanyName, QStringLiteral(OSTREL_COMPANY_NAME));
    // The same record the tools' --help ends with.
    EXPECT_EQ(ParseVersionStrings(OSTREL_VERSION_RECORD)->CompanyName, built->CompanyName);

    // Order is free, unknown names are skipped; a missing or empty one fails.
    const std::optional<TVersionStrings> reordered = ParseVersionStrings(
            "CompanyName: Maker\nComments: x\nInternalName: I\nProductName: P\n"
            "ProductVersion: 1.2\nFileVersion: 1.2.3.4");
    ASSERT_TRUE(reordered);
    EXPECT_EQ(reordered->CompanyName, QStringLiteral("Maker"));
    EXPECT_EQ(reordered->ProductVersion, QStringLiteral("1.2"));
    EXPECT_FALSE(ParseVersionStrings("FileVersion: 1.2.3.4\nProductVersion: 1.2\n"));
    EXPECT_FALSE(ParseVersionStrings("FileVersion: 1\nProductVersion: 1\nProductName: P\n"
                                     "InternalName: I\nCompanyName:\n"));
    EXPECT_FALSE(GetExeVersionStrings(QStringLiteral(":/version/missing")));
}
