// SPDX-License-Identifier: GPL-3.0-or-later
// The window as it starts, the level slider, the meter report, help, home
// page and About.
#include "AppFixture.h"

#include "app/GetExeVersionUnit.h"
#include "controls/ALProgressBar.h"
#include "cx/cxcalc.h"
#include "ostrel_version.h"

#include <QDir>
#include <QGroupBox>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

namespace {

// One control the form is expected to place: its object name, its top-left corner inside the
// central panel, its fixed size, its font pixel size and whether that font is bold.
struct Placement
{
    const char *Name;
    int Left, Top, Width, Height; // Width/Height 0: not fixed by the form
    int FontPixels; // 0: inherited
    bool Bold;
};

} // namespace

// Each control's position, size, font, text and enabled state is compared with the form's values
// at start-up, along with the slider and meter ranges, the tab order, the menus and the version
// text.
TEST_F(AppFixture, WindowStartsWithTheFormsLayoutAndStates)
{
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Ostrel CX Audio Decoder"));
    EXPECT_EQ(Form->centralWidget()->objectName(), QStringLiteral("Panel1"));
    EXPECT_EQ(Form->centralWidget()->size(), QSize(896, 381));
    // Eleven pixels is the font size that controls inherit from the form; the loop below expects
    // it wherever a placement gives FontPixels 0.
    EXPECT_EQ(Form->font().pixelSize(), 11);

    const Placement controls[] = {
            {"InputFileButton", 16, 8, 33, 33, 0, false},
            {"OutPutFileButton", 16, 48, 33, 33, 0, false},
            {"Label1", 64, 8, 0, 0, 13, true},
            {"Label3", 64, 32, 0, 0, 13, true},
            {"Label2", 64, 56, 0, 0, 13, true},
            {"InputFileLabel", 200, 8, 0, 0, 13, true},
            {"WavParamsLabel", 200, 32, 0, 0, 13, true},
            {"OutputFileLabel", 200, 56, 0, 0, 13, true},
            {"ModeGroup", 40, 104, 385, 73, 16, true},
            {"Label4", 152, 208, 0, 0, 16, true},
            {"ALProgressBar1", 42, 248, 330, 17, 0, false},
            {"Label7", 392, 248, 0, 0, 13, false},
            {"Label5", 262, 256, 0, 0, 18, true},
            {"Label6", 248, 280, 0, 0, 15, true},
            {"Label9", 592, 208, 0, 0, 16, true},
            {"LevelBar", 513, 248, 300, 16, 0, false},
            {"Label10", 640, 272, 0, 0, 13, true},
            {"StartButton", 64, 312, 65, 33, 16, true},
            {"DoneLabel", 176, 320, 0, 0, 16, true},
            {"TimeLabel", 288, 320, 0, 0, 16, true},
    };
    // The loop visits every control in the table. Position, font size and boldness are always
    // checked. Size is checked only where the table fixes it.
    for (const Placement &p : controls) {
        // Puts the control's name on any failure message from this iteration.
        SCOPED_TRACE(p.Name);
        QWidget *w = Child<QWidget>(p.Name);
        // This stops the test before a missing child is dereferenced.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->pos(), QPoint(p.Left, p.Top));
        if (p.Width) {
            EXPECT_EQ(w->size(), QSize(p.Width, p.Height));
        }
        // A 0 in the table means the form's 11 pixels. For example, Label7 must be 11 pixels and
        // not bold, and Label5 must be 18 pixels and bold.
        EXPECT_EQ(w->font().pixelSize(), p.FontPixels ? p.FontPixels : 11);
        EXPECT_EQ(w->font().bold(), p.Bold);
    }

    // These are the start-up texts. WavParamsLabel starts empty, and both file labels start with
    // the same placeholder.
    const std::pair<const char *, const char *> texts[] = {
            {"Label1", "Input File"},
            {"Label3", "WAV Parameters"},
            {"Label2", "Output File"},
            {"InputFileLabel", "no file selected"},
            {"WavParamsLabel", ""},
            {"OutputFileLabel", "no file selected"},
            {"Label4", "Expander Action"},
            {"Label7", "dB"},
            {"Label5", "I"},
            {"Label6", "-  0  +"},
            {"Label9", "Reference Level"},
            {"Label10", "-10 dB"},
            {"TimeLabel", "elapsed time: 000.000 sec"},
    };
    for (const auto &[name, text] : texts)
        EXPECT_EQ(Text(name), QString::fromLatin1(text)) << name;

    EXPECT_FALSE(Label("DoneLabel")->isVisible());
    EXPECT_TRUE(Child<QToolButton>("InputFileButton")->isEnabled());
    EXPECT_FALSE(Child<QToolButton>("OutPutFileButton")->isEnabled());
    EXPECT_EQ(Child<QToolButton>("InputFileButton")->iconSize(), QSize(27, 28));
    QPushButton *start = Child<QPushButton>("StartButton");
    EXPECT_EQ(start->text(), QStringLiteral("Start"));
    EXPECT_FALSE(start->isEnabled());

    EXPECT_EQ(Child<QGroupBox>("ModeGroup")->title(), QStringLiteral("Main Processing Mode"));
    EXPECT_EQ(Child<QRadioButton>("ModeItemCX20")->text(), QStringLiteral("CX 20 (Vinyl Discs)"));
    EXPECT_EQ(Child<QRadioButton>("ModeItemCX15")->text(), QStringLiteral("CX 15 (LaserDisc)"));
    // CX20 is the checked radio button at start, and the processing mode must then equal a
    // value-initialized TCXMode.
    EXPECT_TRUE(Child<QRadioButton>("ModeItemCX20")->isChecked());
    EXPECT_EQ(Form->GetProcessingMode(), TCXMode {});

    // The slider counts tenths of a decibel. Its range of -200..0 is -20..0 dB, a single step is
    // 0.1 dB, a page step is 1 dB, and the start value of -100 gives the processor's -10.0 dB.
    QScrollBar *level = Child<QScrollBar>("LevelBar");
    EXPECT_EQ(level->minimum(), -200);
    EXPECT_EQ(level->maximum(), 0);
    EXPECT_EQ(level->value(), -100);
    EXPECT_EQ(level->singleStep(), 1);
    EXPECT_EQ(level->pageStep(), 10);
    EXPECT_EQ(Form->GetCXCalc().Level(), -10.0);

    // The meter spans -20..10 and rests at its minimum, with no position text drawn over it.
    auto *meter = Child<TALProgressBar>("ALProgressBar1");
    EXPECT_EQ(meter->Min(), -20);
    EXPECT_EQ(meter->Max(), 10);
    EXPECT_EQ(meter->Position(), -20);
    EXPECT_FALSE(meter->ShowPosText());

    // Tab order: Start, the slider, the mode group.
    QStringList order;
    // This walks the focus chain from Start. It keeps only widgets that take Tab focus and sit
    // inside the central panel, so menu widgets are skipped. It stops after three names, or when
    // the chain wraps back to Start.
    QWidget *w = start;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && Form->centralWidget()->isAncestorOf(w))
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != start && order.size() < 3);
    EXPECT_EQ(order.join(' ').toStdString(), "StartButton LevelBar ModeItemCX20");

    // Menus with their access keys.
    const std::pair<const char *, const char *> menu[] = {
            {"Open1", "&Open"},
            {"Save1", "&Save"},
            {"Exit2", "E&xit"},
            {"Help2", "&Help F1"},
            {"ShowOstrelCXHomepage1", "&Show Ostrel CX Homepage"},
            {"About1", "&About"},
    };
    for (const auto &[name, text] : menu)
        EXPECT_EQ(Child<QAction>(name)->text(), QString::fromLatin1(text)) << name;
    EXPECT_EQ(Child<QMenu>("Menu")->title(), QStringLiteral("&File"));
    EXPECT_EQ(Child<QMenu>("Help1")->title(), QStringLiteral("&Help"));
    // The File menu holds four actions. The third is a separator whose object name is Exit1, so
    // the Exit2 item is the one with the text.
    const QList<QAction *> file = Child<QMenu>("Menu")->actions();
    ASSERT_EQ(file.size(), 4);
    EXPECT_TRUE(file[2]->isSeparator());
    EXPECT_EQ(file[2]->objectName(), QStringLiteral("Exit1"));

    EXPECT_EQ(Form->GetVersionText(), ProjectVersionText());
    // The timer period is unsigned and must be at least one.
    EXPECT_GE(Form->GetTimerPeriod(), 1u);
}

TEST_F(AppFixture, LevelSliderLabelAndProcessorLevel)
{
    // Captures the current default locale so it can be restored at the end, which keeps the change
    // from reaching later tests.
    const QLocale saved;
    // The C locale gives a '.' decimal separator, so the expected strings can be compared as
    // written.
    QLocale::setDefault(QLocale::c());
    QScrollBar *level = Child<QScrollBar>("LevelBar");
    const std::pair<int, const char *> steps[] = {
            {-200, "-20.0 dB"}, {0, "0.0 dB"},      {-5, "-0.5 dB"},
            {-123, "-12.3 dB"}, {-100, "-10.0 dB"},
    };
    for (const auto &[position, text] : steps) {
        SCOPED_TRACE(position);
        level->setValue(position);
        EXPECT_EQ(Text("Label10"), QString::fromLatin1(text));
        // The processor level is the position divided by ten. For example, -123 gives -12.3 dB,
        // and the label shows one decimal place.
        EXPECT_DOUBLE_EQ(Form->GetCXCalc().Level(), position / 10.0);
    }

    // The user's decimal separator; the page step is one dB.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Under the German locale, position -5 is shown with a comma as "-0,5 dB".
    level->setValue(-5);
    EXPECT_EQ(Text("Label10"), QStringLiteral("-0,5 dB"));
    QLocale::setDefault(QLocale::c());
    // A page step down from -5 subtracts 10, which gives -15. With the C locale back in place, the
    // label reads "-1.5 dB".
    level->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(Text("Label10"), QStringLiteral("-1.5 dB"));
    QLocale::setDefault(saved);
}

TEST_F(AppFixture, ProcessorReportMovesMeterAndLabel)
{
    // This copies the action-report callback that the form installed on its processor. Calling it
    // directly moves the meter and label without any audio.
    const TCXCalc::TActionReportEvent report = Form->GetCXCalc().OnActionReport;
    ASSERT_TRUE(report);
    auto *meter = Child<TALProgressBar>("ALProgressBar1");
    struct Case
    {
        double ActionDb;
        int Meter;
        const char *Label;
    };
    // The meter truncates toward zero and then clamps to -20..10. So -12.34 gives -12, -5.67 gives
    // -5, -0.4 gives 0, -25 gives -20 and 42 gives 10. The label rounds to one decimal: -5.67
    // reads -5.7 and -12.34 reads -12.0.
    const Case cases[] = {
            {3.7, 3, "3.7 dB"},       {-12.34, -12, "-12.0 dB"},
            {-5.67, -5, "-5.7 dB"},   {-0.4, 0, "-0.4 dB"},
            {-25.0, -20, "-25.0 dB"}, {42.0, 10, "42.0 dB"},
            {1e300, 10, nullptr},     {-std::numeric_limits<double>::infinity(), -20, "-INF dB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ActionDb);
        report(c.ActionDb);
        EXPECT_EQ(meter->Position(), c.Meter);
        // For 1e300 only the ending of the label is fixed, because the digits of so large a number
        // are not spelled out here.
        if (c.Label) {
            EXPECT_EQ(Text("Label7"), QString::fromLatin1(c.Label));
        } else {
            EXPECT_TRUE(Text("Label7").endsWith(QStringLiteral(".0 dB")));
        }
    }
    // Not a number leaves the meter where it was.
    report(std::numeric_limits<double>::quiet_NaN());
    // The previous case, minus infinity, left the meter at -20. NaN must not move it, while the
    // label still shows "NAN dB".
    EXPECT_EQ(meter->Position(), -20);
    EXPECT_EQ(Text("Label7"), QStringLiteral("NAN dB"));
}

TEST_F(AppFixture, F1AndHelpMenuOpenTheLocalHelpPage)
{
    // The help page must be a local file addressed with the file scheme.
    const QUrl page = HelpPageUrl();
    EXPECT_TRUE(page.isLocalFile());
    EXPECT_EQ(page.scheme(), QStringLiteral("file"));
    // Under share/ beside the program's bin/, installed and in the build tree alike.
    EXPECT_EQ(page.toLocalFile(),
              QDir::cleanPath(QCoreApplication::applicationDirPath()
                              + "/../share/ostrel-cx-decoder/help/helpostrelcxaudiodecoder.htm"));

    // F1 with different controls focused; other keys do nothing.
    for (const char *name : {"LevelBar", "ModeItemCX15"}) {
        SCOPED_TRACE(name);
        QWidget *control = Child<QWidget>(name);
        control->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), control);
        // Clearing the list first means the size check below counts only the requests made with
        // this control focused.
        Services.ShellRequests.clear();
        QTest::keyClick(control, Qt::Key_F2);
        EXPECT_TRUE(Services.ShellRequests.empty());
        // F1 makes exactly one request, for the same page that the Help menu opens.
        QTest::keyClick(control, Qt::Key_F1);
        ASSERT_EQ(Services.ShellRequests.size(), 1u);
        EXPECT_EQ(Services.ShellRequests[0], page);
    }
    // The key is not consumed: the slider still gets its keys.
    QScrollBar *level = Child<QScrollBar>("LevelBar");
    level->setFocus();
    QTest::keyClick(level, Qt::Key_Right);
    // One Right-arrow step moves the slider from -100 to -99. This shows the slider still handled
    // the key after F1 was processed.
    EXPECT_EQ(level->value(), -99);

    Services.ShellRequests.clear();
    Child<QAction>("Help2")->trigger();
    ASSERT_EQ(Services.ShellRequests.size(), 1u);
    EXPECT_EQ(Services.ShellRequests[0], page);
    // Opening help leaves the input file label untouched.
    EXPECT_EQ(Text("InputFileLabel"), QStringLiteral("no file selected"));

    Child<QAction>("ShowOstrelCXHomepage1")->trigger();
    ASSERT_EQ(Services.ShellRequests.size(), 2u);
    // The home page request follows the help request in order, and it must use https with the
    // project's host and the Compandors page.
    const QUrl home = Services.ShellRequests[1];
    EXPECT_EQ(home.scheme(), QStringLiteral("https"));
    EXPECT_EQ(home.host(), QStringLiteral(OSTREL_HOMEPAGE_HOST));
    EXPECT_EQ(home.path(), QStringLiteral("/Compandors.htm"));
}

TEST(ExeDirectory, CutsAfterTheLastSeparator)
{
    // DirectoryOf keeps everything up to and including the last '/', so a root path keeps "/" and
    // a bare name with no separator gives an empty string.
    EXPECT_EQ(DirectoryOf(QStringLiteral("/opt/tools/decoder")), QStringLiteral("/opt/tools/"));
    EXPECT_EQ(DirectoryOf(QStringLiteral("/decoder")), QStringLiteral("/"));
    EXPECT_EQ(DirectoryOf(QStringLiteral("decoder")), QString());
    // ExeDirectory is the application directory with a trailing separator.
    EXPECT_EQ(ExeDirectory(), QCoreApplication::applicationDirPath() + "/");
}

TEST_F(AppFixture, AboutShowsTheVersionOnceAndEscapeHidesIt)
{
    QAction *about = Child<QAction>("About1");
    about->trigger();
    ASSERT_TRUE(About->isVisible());
    EXPECT_EQ(About->VersionLabel()->text(), QStringLiteral("Version ") + ProjectVersionText());
    // The box is not modal, which is why the level slider can still be moved further down while it
    // is shown.
    EXPECT_FALSE(About->isModal());
    EXPECT_EQ(About->size(), QSize(298, 171));
    // Every text fits the box, however wide the font in use runs.
    for (const QLabel *label : About->findChildren<QLabel *>()) {
        EXPECT_GE(label->x(), 0) << label->objectName().toStdString();
        EXPECT_LE(label->x() + label->width(), 298) << label->objectName().toStdString();
    }
    // Waits until the window is exposed, so that its frame geometry is final before the centre is
    // compared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(About.get()));
    // The box must be centred on the main window, within 2 pixels in each direction.
    const QPoint offCentre = About->frameGeometry().center() - Form->frameGeometry().center();
    EXPECT_LE(std::abs(offCentre.x()), 2);
    EXPECT_LE(std::abs(offCentre.y()), 2);

    // Again while shown: the same single box, same text.
    about->trigger();
    // A second trigger while the box is shown must reuse it, so the form still owns only one
    // TAboutBox.
    EXPECT_EQ(Form->findChildren<TAboutBox *>().size(), 1);
    EXPECT_TRUE(About->isVisible());
    EXPECT_EQ(About->VersionLabel()->text(), QStringLiteral("Version ") + ProjectVersionText());

    // The main window stays usable.
    Child<QScrollBar>("LevelBar")->setValue(-50);
    EXPECT_EQ(Text("Label10"), QStringLiteral("-5.0 dB"));

    // Return and A leave the box open; only Escape hides it.
    QTest::keyClick(About.get(), Qt::Key_Return);
    QTest::keyClick(About.get(), Qt::Key_A);
    EXPECT_TRUE(About->isVisible());
    QTest::keyClick(About.get(), Qt::Key_Escape);
    EXPECT_FALSE(About->isVisible());

    // A hidden box can be shown again by the same action.
    about->trigger();
    EXPECT_TRUE(About->isVisible());
}

TEST_F(AppFixture, SliderShowsAFocusMarkAndShrinkingKeepsStartInView)
{
    QScrollBar *level = Child<QScrollBar>("LevelBar");
    QWidget *panel = Form->centralWidget();
    // The grab area extends 3 pixels beyond the slider on each side, so a focus mark drawn just
    // outside its geometry is still captured.
    const QRect around = level->geometry().adjusted(-3, -3, 3, 3);
    // Pending events are processed first, so the repaint after a focus change is in the picture.
    auto picture = [&] {
        QApplication::processEvents();
        return panel->grab(around).toImage();
    };
    Child<QRadioButton>("ModeItemCX20")->setFocus();
    const QImage unfocused = picture();
    level->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), level);
    const QImage focused = picture();
    EXPECT_NE(focused, unfocused);
    Child<QRadioButton>("ModeItemCX20")->setFocus();
    // When focus moves back to the radio button, the picture must match the unfocused one exactly,
    // so no mark is left behind.
    EXPECT_EQ(picture(), unfocused);

    // After the window shrinks to 300 by 150, the Start button must still lie inside the panel and
    // within its visible region.
    Form->resize(300, 150);
    QApplication::processEvents();
    const QRect start = Child<QPushButton>("StartButton")->geometry();
    EXPECT_TRUE(panel->rect().contains(start));
    EXPECT_TRUE(panel->visibleRegion().contains(start));
}

// A page the system cannot open (no browser, no xdg-open) leaves everything
// as it was: no note, no other window, the same texts; F1 and the menu items
// still ask for it.
TEST_F(AppFixture, APageThatCannotBeOpenedShowsNothing)
{
    // With ShellResult false, every page request is answered as failed.
    Services.ShellResult = false;
    auto shownWindows = [] {
        QSet<QWidget *> shown;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                shown.insert(w);
        return shown;
    };
    // Each label is recorded as name=text, so any label whose text changes shows up in the
    // comparison.
    auto texts = [this] {
        QStringList all;
        for (const QLabel *label : Form->findChildren<QLabel *>())
            all << label->objectName() + QLatin1Char('=') + label->text();
        return all;
    };
    const QSet<QWidget *> windowsBefore = shownWindows();
    const QStringList textsBefore = texts();

    QScrollBar *level = Child<QScrollBar>("LevelBar");
    level->setFocus();
    QTest::keyClick(level, Qt::Key_F1);
    Child<QAction>("Help2")->trigger();
    Child<QAction>("ShowOstrelCXHomepage1")->trigger();
    // Whatever a handler may have left for the event loop runs first.
    QCoreApplication::processEvents();

    // The requests arrive in order: the help page twice, once from F1 and once from the menu, then
    // the home page.
    EXPECT_EQ(Services.ShellRequests,
              (std::vector<QUrl> {HelpPageUrl(), HelpPageUrl(), HomePageUrl()}));
    EXPECT_EQ(shownWindows(), windowsBefore);
    EXPECT_TRUE(Form->findChildren<QMessageBox *>().isEmpty());
    EXPECT_EQ(texts(), textsBefore);
    // No dialog took activation, so the form is still the active window.
    EXPECT_EQ(QApplication::activeWindow(), Form.get());
}
