// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FakePlatformServices.h"
#include "app/About.h"
#include "app/Main.h"
#include "ostrel_version.h"
#include "support/TempDir.h"
#include "support/WavBuilder.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using namespace testkit;

// Failure messages show texts as text.
inline void PrintTo(const QString &Text, std::ostream *Out)
{
    *Out << '"' << Text.toStdString() << '"';
}

// The version the window shows: the project version's first three numbers.
inline QString ProjectVersionText()
{
    // The three numbers come from the OSTREL_VERSION_MAJOR, _MINOR and _PATCH macros joined by
    // dots, so major 0, minor 8 and patch 2 give "0.8.2"; the About tests compare GetExeVersion
    // against this text.
    return QStringLiteral("%1.%2.%3")
            .arg(OSTREL_VERSION_MAJOR)
            .arg(OSTREL_VERSION_MINOR)
            .arg(OSTREL_VERSION_PATCH);
}

// A shown, active decoder window with scripted dialogs and a private folder.
class AppFixture : public ::testing::Test
{
protected:
    // Each test gets its own window: the About box is made with the form as its argument and
    // handed to the form before the window is shown and activated.
    void SetUp() override
    {
        // A fatal failure inside SetUp stops the test before its body runs, so no check works with
        // an empty folder path that every Path call would build on.
        ASSERT_FALSE(Dir.Path().empty());
        Form = std::make_unique<TForm1>(Services);
        About = std::make_unique<TAboutBox>(Form.get());
        Form->SetAboutBox(About.get());
        Form->show();
        Form->activateWindow();
        // The later mouse clicks go to a window that is active; if it never becomes active, setup
        // fails here instead of the clicks going astray.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }

    // Joins the name onto the private folder, so nested names such as "missing/out.wav" land below
    // it too.
    QString Path(const QString &Name) const
    {
        return QString::fromStdString(Dir / Name.toStdString());
    }

    static bool WriteBytes(const QString &Path, const Bytes &Content)
    {
        return WriteFile(Path.toStdString(), Content);
    }
    static Bytes ReadBytes(const QString &Path) { return ReadFile(Path.toStdString()); }

    // A failed write is only a non-fatal failure; the path is still returned, so the test goes on
    // and fails at its own checks.
    QString WriteWav(const QString &Name, const TWavLayout &Layout)
    {
        const QString path = Path(Name);
        EXPECT_TRUE(WriteBytes(path, BuildWav(Layout)));
        return path;
    }

    // findChild searches the whole form by objectName; a missing child is reported with its name
    // and nullptr is returned.
    template<typename T> T *Child(const char *Name) const
    {
        T *child = Form->findChild<T *>(QString::fromLatin1(Name));
        EXPECT_NE(child, nullptr) << Name;
        return child;
    }
    QLabel *Label(const char *Name) const { return Child<QLabel>(Name); }
    QString Text(const char *Name) const { return Label(Name)->text(); }

    // The user's path through the two file buttons; nullopt answers Cancel.
    void ChooseInput(const std::optional<QString> &Answer)
    {
        // The answer is queued before the click so that the dialog the click opens pops exactly
        // this one.
        Services.OpenAnswers.push_back(Answer);
        QTest::mouseClick(Child<QToolButton>("InputFileButton"), Qt::LeftButton);
    }
    void ChooseOutput(const std::optional<QString> &Answer)
    {
        Services.SaveAnswers.push_back(Answer);
        QTest::mouseClick(Child<QToolButton>("OutPutFileButton"), Qt::LeftButton);
    }
    void PressStart() { QTest::mouseClick(Child<QPushButton>("StartButton"), Qt::LeftButton); }

    // A red as the window draws it for a palette: pure in hue, no paler than
    // #FF8080 and no darker than #800000.
    static bool IsRedColor(const QColor &Color)
    {
        // Example: (200, 90, 90) passes, because green equals blue, red is at least 128 and 2 × 90
        // = 180 ≤ 200; (127, 0, 0) fails on red, and (255, 0, 10) fails because green and blue
        // differ.
        return Color.green() == Color.blue() && Color.red() >= 128
                && Color.green() * 2 <= Color.red();
    }
    static bool IsRed(const QWidget *Control)
    {
        // Buttons are checked by their ButtonText role and every other widget by WindowText, so
        // the role is chosen by whether the control is a QAbstractButton.
        const QPalette::ColorRole role = qobject_cast<const QAbstractButton *>(Control)
                ? QPalette::ButtonText
                : QPalette::WindowText;
        return IsRedColor(Control->palette().color(QPalette::Active, role));
    }

    // Members are destroyed in reverse order: About, then Form, then Services, which the form was
    // given, and last Dir, so the files outlive the window.
    TTempDir Dir;
    TFakePlatformServices Services;
    std::unique_ptr<TForm1> Form;
    std::unique_ptr<TAboutBox> About;
};
