// Jobs run from the window: start, the per-block pump, abort, the end states.
#include "AppFixture.h"

#include "cx/cxcalc.h"
#include "wav/WavFileIn.h"
#include "wav/WavFileOut.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QRegularExpression>
#include <QTimer>

#include "controls/ALProgressBar.h"

#include <csignal>
#include <sys/resource.h>

namespace {

constexpr uint32_t kFrames = 10000; // blocks of 4410, 4410 and 1180 frames at 44100 Hz
constexpr uint32_t kBlockFrames = 4410;
const TPcmFormat kStereo16 {4, 2, 1};

TWavLayout Stereo16(uint32_t Frames, uint16_t Channels = 2)
{
    TWavLayout layout;
    layout.Channels = Channels;
    layout.Data = Stereo16Tone(Frames);
    if (Channels == 1)
        layout.Data.truncate(Frames * 2);
    return layout;
}

} // namespace

class JobFixture : public AppFixture
{
protected:
    // Chooses a fresh input and output; Start is then enabled.
    void Prepare(const TWavLayout &Layout)
    {
        Input = WriteWav(QStringLiteral("in%1.wav").arg(++Jobs), Layout);
        Output = Path(QStringLiteral("out%1.wav").arg(Jobs));
        ChooseInput(Input);
        ChooseOutput(Output);
        ASSERT_TRUE(Child<QPushButton>("StartButton")->isEnabled());
    }

    // Runs Action once, inside the first pump of the job started next.
    void InFirstPump(std::function<void()> Action)
    {
        QTimer::singleShot(0, Form.get(), std::move(Action));
    }

    // The ends every finished or aborted job shares.
    void ExpectIdleAfterJob()
    {
        QPushButton *start = Child<QPushButton>("StartButton");
        EXPECT_EQ(start->text(), QStringLiteral("Start"));
        EXPECT_FALSE(start->isEnabled());
        EXPECT_FALSE(IsRed(start));
        EXPECT_FALSE(Child<QToolButton>("OutPutFileButton")->isEnabled());
        EXPECT_FALSE(Label("InputFileLabel")->isEnabled());
        EXPECT_FALSE(Label("OutputFileLabel")->isEnabled());
        EXPECT_EQ(Text("InputFileLabel"), Input);
        EXPECT_EQ(Text("OutputFileLabel"), Output);
        EXPECT_TRUE(Child<QGroupBox>("ModeGroup")->isEnabled());
        EXPECT_TRUE(Child<QToolButton>("InputFileButton")->isEnabled());
        EXPECT_TRUE(Child<QAction>("Open1")->isEnabled());
        EXPECT_TRUE(Child<QAction>("Save1")->isEnabled());
        EXPECT_TRUE(Label("DoneLabel")->isVisible());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^elapsed time: (0|[1-9][0-9]*) msec$"))
                            .match(Text("TimeLabel"))
                            .hasMatch())
                << Text("TimeLabel").toStdString();
        EXPECT_FALSE(Form->GetWavIn().IsOpen());
        EXPECT_FALSE(Form->GetWavOut().IsOpen());
        EXPECT_FALSE(Form->IsRunning());
        EXPECT_TRUE(Form->IsAborted());
    }

    static void ExpectHead(const QByteArray &File, uint32_t DataBytes)
    {
        ASSERT_EQ(File.size(), 44 + static_cast<qsizetype>(DataBytes));
        EXPECT_EQ(File.left(4), QByteArray("RIFF"));
        EXPECT_EQ(GetLe32(File, 4), 36 + DataBytes);
        EXPECT_EQ(File.mid(36, 4), QByteArray("data"));
        EXPECT_EQ(GetLe32(File, 40), DataBytes);
    }

    QString Input;
    QString Output;
    int Jobs = 0;
};

TEST_F(JobFixture, JobRunsToDoneWithTheDecodedDataAndEndsIdle)
{
    const TWavLayout layout = Stereo16(kFrames);
    Prepare(layout);
    int pumps = 0;
    QString labelDuringJob;
    std::function<void()> watch = [&] {
        ++pumps;
        if (pumps == 1)
            labelDuringJob = Text("DoneLabel");
        if (Form->IsJobActive())
            QTimer::singleShot(0, Form.get(), watch);
    };
    InFirstPump(watch);
    PressStart();

    EXPECT_EQ(labelDuringJob, QStringLiteral("Working"));
    // Three data blocks and the end pass, one pump each.
    EXPECT_EQ(pumps, 4);
    EXPECT_EQ(Text("DoneLabel"), QStringLiteral("Done"));
    EXPECT_FALSE(IsRed(Label("DoneLabel")));
    ExpectIdleAfterJob();

    const QByteArray file = ReadBytes(Output);
    ExpectHead(file, kFrames * 4);
    EXPECT_EQ(file.left(36).mid(8), BuildWav(layout).left(36).mid(8));
    EXPECT_TRUE(file.mid(44) == ReferenceDecode(layout.Data, kStereo16, 44100, kBlockFrames, 1))
            << "decoded data differ";

    // The meter and its label show the processor's last report (the end pass).
    const double action = Form->GetCXCalc().GetAction();
    auto *meter = Child<TALProgressBar>("ALProgressBar1");
    EXPECT_EQ(meter->Position(), std::clamp(static_cast<int>(std::trunc(action)), -20, 10));
    EXPECT_TRUE(Text("Label7").endsWith(QStringLiteral(" dB")));
    EXPECT_NE(Text("Label7"), QStringLiteral("dB"));

    // Same input again and a new output: Start is back.
    ChooseInput(Input);
    EXPECT_EQ(Text("OutputFileLabel"), Output);
    EXPECT_FALSE(Child<QPushButton>("StartButton")->isEnabled());
    ChooseOutput(Path(QStringLiteral("again.wav")));
    EXPECT_TRUE(Child<QPushButton>("StartButton")->isEnabled());
    EXPECT_EQ(meter->Position(), -20);
}

TEST_F(JobFixture, AbortInTheFirstBlockWritesThatBlockAsAValidFile)
{
    const TWavLayout layout = Stereo16(kFrames);
    Prepare(layout);
    QPushButton *start = Child<QPushButton>("StartButton");
    bool sawRunning = false;
    InFirstPump([&] {
        sawRunning = start->text() == QStringLiteral("Abort") && IsRed(start);
        QTest::mouseClick(start, Qt::LeftButton);
        // The abort shows at once, while the job still finishes its block.
        EXPECT_TRUE(Form->IsJobActive());
        EXPECT_EQ(start->text(), QStringLiteral("Start"));
        EXPECT_FALSE(start->isEnabled());
    });
    PressStart();

    EXPECT_TRUE(sawRunning);
    EXPECT_EQ(Text("DoneLabel"), QStringLiteral("aborted"));
    ExpectIdleAfterJob();
    const QByteArray file = ReadBytes(Output);
    ExpectHead(file, kBlockFrames * 4);
    EXPECT_TRUE(file.mid(44)
                == ReferenceDecode(layout.Data.left(kBlockFrames * 4), kStereo16, 44100,
                                   kBlockFrames, 1));
}

TEST_F(JobFixture, MonoInputStopsWithAnErrorAndTheSecondPressEndsIt)
{
    const TWavLayout layout = Stereo16(1000, 1);
    Prepare(layout);
    PressStart();

    QPushButton *start = Child<QPushButton>("StartButton");
    EXPECT_EQ(Text("DoneLabel"), QStringLiteral("Error: Input file must have 2 audio channels"));
    EXPECT_TRUE(IsRed(Label("DoneLabel")));
    EXPECT_EQ(start->text(), QStringLiteral("Abort"));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_TRUE(Form->IsRunning());
    EXPECT_EQ(Text("TimeLabel"), QString());
    // The files of the stopped job cannot be swapped under it.
    EXPECT_FALSE(Child<QToolButton>("InputFileButton")->isEnabled());
    ExpectHead(ReadBytes(Output), 0);

    PressStart();
    EXPECT_EQ(start->text(), QStringLiteral("Start"));
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(Form->IsRunning());
    EXPECT_FALSE(Form->GetWavIn().IsOpen());
    EXPECT_FALSE(Form->GetWavOut().IsOpen());
    EXPECT_TRUE(Child<QToolButton>("InputFileButton")->isEnabled());
    EXPECT_EQ(Text("DoneLabel"), QStringLiteral("Error: Input file must have 2 audio channels"));
    ExpectHead(ReadBytes(Output), 0);
}

TEST_F(JobFixture, EightBitStereoIsRefusedInRed)
{
    TWavLayout layout;
    layout.BitsPerSample = 8;
    layout.Data = QByteArray(2000, '\x80');
    Prepare(layout);
    PressStart();
    EXPECT_EQ(Text("DoneLabel"),
              QStringLiteral("Error: Input file must have 16, 24 or 32 bit samples"));
    EXPECT_TRUE(IsRed(Label("DoneLabel")));
    ExpectHead(ReadBytes(Output), 0);
}

TEST_F(JobFixture, ModeAndLevelChangedDuringAJobReachTheProcessorBeforeTheNextBlock)
{
    const TWavLayout layout = Stereo16(kFrames);
    Prepare(layout);
    InFirstPump([&] {
        QRadioButton *cx15 = Child<QRadioButton>("ModeItemCX15");
        QTest::mouseClick(cx15, Qt::LeftButton, {}, QPoint(4, cx15->height() / 2));
        Child<QScrollBar>("LevelBar")->setValue(-150);
    });
    PressStart();

    EXPECT_EQ(Text("DoneLabel"), QStringLiteral("Done"));
    EXPECT_EQ(Form->GetProcessingMode(), 2u);
    const QByteArray expected = ReferenceDecode(layout.Data, kStereo16, 44100, kBlockFrames, 1,
                                                [](int Block, TCXCalc &Calc) {
                                                    if (Block == 1) {
                                                        Calc.SetMode(2);
                                                        Calc.SetLevel(-15.0);
                                                    }
                                                });
    EXPECT_TRUE(ReadBytes(Output).mid(44) == expected);
    // Not the same as a job in CX 20 throughout.
    EXPECT_FALSE(expected == ReferenceDecode(layout.Data, kStereo16, 44100, kBlockFrames, 1));
}

TEST_F(JobFixture, TheSelectedModeIsReadAtStart)
{
    const TWavLayout layout = Stereo16(kFrames);
    Prepare(layout);
    QRadioButton *cx15 = Child<QRadioButton>("ModeItemCX15");
    QTest::mouseClick(cx15, Qt::LeftButton, {}, QPoint(4, cx15->height() / 2));
    EXPECT_EQ(Form->GetProcessingMode(), 2u);
    EXPECT_EQ(Form->GetCXCalc().GetMode(), 2);
    PressStart();
    EXPECT_TRUE(ReadBytes(Output).mid(44)
                == ReferenceDecode(layout.Data, kStereo16, 44100, kBlockFrames, 2));
}

TEST_F(JobFixture, FileCommandsAreOffDuringAJob)
{
    Prepare(Stereo16(kFrames));
    InFirstPump([&] {
        EXPECT_FALSE(Child<QToolButton>("InputFileButton")->isEnabled());
        EXPECT_FALSE(Child<QToolButton>("OutPutFileButton")->isEnabled());
        EXPECT_FALSE(Child<QAction>("Open1")->isEnabled());
        EXPECT_FALSE(Child<QAction>("Save1")->isEnabled());
        EXPECT_TRUE(Child<QAction>("Exit2")->isEnabled());
        EXPECT_TRUE(Child<QScrollBar>("LevelBar")->isEnabled());
        // A call that still arrives is refused without a dialog.
        Form->FileOpenInExecute();
        Form->FileOpenOutExecute();
    });
    const size_t openBefore = Services.OpenRequests.size();
    const size_t saveBefore = Services.SaveRequests.size();
    PressStart();
    EXPECT_EQ(Services.OpenRequests.size(), openBefore);
    EXPECT_EQ(Services.SaveRequests.size(), saveBefore);
    EXPECT_EQ(Text("DoneLabel"), QStringLiteral("Done"));
}

TEST_F(JobFixture, ClosingDuringAJobAbortsWritesAValidFileThenCloses)
{
    const TWavLayout layout = Stereo16(kFrames);
    Prepare(layout);
    bool stillShownAfterClose = false;
    InFirstPump([&] {
        Child<QAction>("Exit2")->trigger();
        stillShownAfterClose = Form->isVisible() && Form->IsJobActive();
    });
    PressStart();

    EXPECT_TRUE(stillShownAfterClose);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Text("DoneLabel"), QStringLiteral("aborted"));
    ExpectHead(ReadBytes(Output), kBlockFrames * 4);
}

TEST_F(JobFixture, OutputThatCannotBeWrittenInFullIsReportedInRedAndStaysValid)
{
    Prepare(Stereo16(kFrames));
    // A file size limit stands in for a full disk: the second block is cut short.
    const qint64 limitBytes = 44 + kBlockFrames * 4 + 1000;
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(limitBytes);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    PressStart();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(Text("DoneLabel"),
              QStringLiteral("Error: Output file incomplete: not all data could be written"));
    EXPECT_TRUE(IsRed(Label("DoneLabel")));
    ExpectIdleAfterJob();
    // The head describes exactly the data the file holds.
    const QByteArray file = ReadBytes(Output);
    ASSERT_EQ(file.size(), limitBytes);
    ExpectHead(file, static_cast<uint32_t>(limitBytes - 44));
}

TEST_F(JobFixture, TitleShowsTheProgressAndIsRestoredWhenTheJobEnds)
{
    const QString plain = QStringLiteral("Ostrel CX Audio Decoder");
    QStringList titles;
    QObject::connect(Form.get(), &QWidget::windowTitleChanged, Form.get(),
                     [&](const QString &Title) { titles << Title; });
    struct Case
    {
        const char *What;
        uint16_t Channels;
        bool AbortAtOnce;
        QStringList Titles;
    };
    // Blocks of 4410, 4410 and 1180 frames: 44.1 %, 88.2 % and all of the data.
    const Case cases[] = {
            {"to the end",
             2,
             false,
             {"44 % - " + plain, "88 % - " + plain, "100 % - " + plain, plain}},
            {"aborted", 2, true, {"44 % - " + plain, plain}},
            {"refused before the first block", 1, false, {}},
    };
    QStringList outputs;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        titles.clear();
        Prepare(Stereo16(kFrames, c.Channels));
        outputs << Output;
        if (c.AbortAtOnce)
            InFirstPump([&] { PressStart(); });
        PressStart();
        if (Form->IsRunning())
            PressStart(); // ends the refused job
        EXPECT_EQ(titles, c.Titles);
        EXPECT_EQ(Form->windowTitle(), plain);
    }
    // Files a job wrote to are the user's: quitting keeps them.
    Form->close();
    for (const QString &output : outputs)
        EXPECT_TRUE(QFileInfo::exists(output)) << output.toStdString();
}

TEST_F(JobFixture, EnterAndReturnPressTheFocusedStartAndAbort)
{
    QPushButton *start = Child<QPushButton>("StartButton");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        Prepare(Stereo16(kFrames));
        // With the focus elsewhere the key does not start anything.
        QScrollBar *level = Child<QScrollBar>("LevelBar");
        level->setFocus();
        QTest::keyClick(level, key);
        EXPECT_EQ(Text("DoneLabel"), QString());
        EXPECT_EQ(start->text(), QStringLiteral("Start"));

        start->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), start);
        bool abortFocused = false;
        InFirstPump([&] {
            abortFocused = QApplication::focusWidget() == start
                    && start->text() == QStringLiteral("Abort");
            QTest::keyClick(start, key);
        });
        QTest::keyClick(start, key);
        EXPECT_TRUE(abortFocused);
        EXPECT_EQ(Text("DoneLabel"), QStringLiteral("aborted"));
        ExpectHead(ReadBytes(Output), kBlockFrames * 4);
        ExpectIdleAfterJob();
    }
}
