// SPDX-License-Identifier: GPL-3.0-or-later
// Jobs run from the window: start, the per-block pump, abort, the end states.
#include "AppFixture.h"

#include "app/FloatFormat.h"
#include "support/ReferenceDecode.h"
#include "support/TestSignal.h"

#include "cx/cxcalc.h"
#include "wav/WavFileIn.h"
#include "wav/WavFileOut.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QLocale>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QTimer>

#include "controls/ALProgressBar.h"
#include "controls/Contrast.h"

#include <csignal>
#include <string_view>
#include <sys/resource.h>

namespace {

constexpr uint32_t kFrames = 10000; // blocks of 4410, 4410 and 1180 frames at 44100 Hz
constexpr uint32_t kBlockFrames = 4410;

TWavLayout ToneLayout(uint32_t Frames, uint16_t Channels = 2)
{
    TWavLayout layout;
    layout.Channels = Channels;
    layout.Data = Stereo16(Frames);
    if (Channels == 1)
        layout.Data.resize(Frames * 2);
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

    static void ExpectHead(const Bytes &File, uint32_t DataBytes)
    {
        ASSERT_EQ(File.size(), 44 + size_t(DataBytes));
        EXPECT_EQ(Slice(File, 0, 4), AsBytes("RIFF"));
        EXPECT_EQ(GetLe32(File, 4), 36 + DataBytes);
        EXPECT_EQ(Slice(File, 36, 4), AsBytes("data"));
        EXPECT_EQ(GetLe32(File, 40), DataBytes);
    }

    QString Input;
    QString Output;
    int Jobs = 0;
};

TEST_F(JobFixture, JobRunsToDoneWithTheDecodedDataAndEndsIdle)
{
    const TWavLayout layout = ToneLayout(kFrames);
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

    const Bytes file = ReadBytes(Output);
    ExpectHead(file, kFrames * 4);
    EXPECT_EQ(Slice(file, 8, 28), Slice(BuildWav(layout), 8, 28));
    EXPECT_TRUE(
            Slice(file, 44)
            == ReferenceDecode(layout.Data, {.Mode = TCXMode::CX20, .PieceFrames = kBlockFrames}))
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

// The meter and Label7 take every block's action at once, though the screen
// follows only at the display's rate; when the job ends the screen shows the
// last block's values, not the last ones painted during the job.
TEST_F(JobFixture, MeterAndLabelHoldEveryBlocksActionAndShowTheLastAtTheEnd)
{
    // Two seconds of the test signal, whose level swells and falls: the
    // action differs from block to block.
    Prepare(ToneLayout(88200));
    auto *meter = Child<TALProgressBar>("ALProgressBar1");
    QLabel *label7 = Label("Label7");
    const QChar point = QLocale().decimalPoint().front();
    auto meterOf = [](double ActionDb) {
        return std::clamp(static_cast<int>(std::trunc(ActionDb)), -20, 10);
    };
    auto labelOf = [point](double ActionDb) {
        return FormatFixed(ActionDb, 2, 1, point) + QStringLiteral(" dB");
    };

    int pumps = 0;
    QStringList labels;
    std::function<void()> watch = [&] {
        if (!Form->IsJobActive())
            return;
        ++pumps;
        const double action = Form->GetCXCalc().GetAction();
        EXPECT_EQ(meter->Position(), meterOf(action)) << "pump " << pumps;
        EXPECT_EQ(label7->text(), labelOf(action)) << "pump " << pumps;
        labels << label7->text();
        QTimer::singleShot(0, Form.get(), watch);
    };
    InFirstPump(watch);
    PressStart();

    ASSERT_EQ(Text("DoneLabel"), QStringLiteral("Done"));
    EXPECT_EQ(pumps, 21); // twenty data blocks and the end pass
    ASSERT_FALSE(labels.isEmpty());
    ASSERT_GT(labels.removeDuplicates(), 0) << "the fixture must move the action";
    ASSERT_GT(labels.size(), 2);
    const double action = Form->GetCXCalc().GetAction();
    EXPECT_EQ(meter->Position(), meterOf(action));
    EXPECT_EQ(label7->text(), labelOf(action));

    // What the screen holds, before the event loop runs again, against what
    // the window draws there now (a neighbour label overlaps the meter).
    const QImage screen = Form->screen()->grabWindow(Form->winId()).toImage();
    for (QWidget *control : {static_cast<QWidget *>(meter), static_cast<QWidget *>(label7)}) {
        SCOPED_TRACE(control->objectName().toStdString());
        const QRect area(control->mapTo(Form.get(), QPoint(0, 0)), control->size());
        const QImage shown = screen.copy(area).convertToFormat(QImage::Format_RGB32);
        const QImage drawn = Form->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shown == drawn);
    }
}

TEST_F(JobFixture, AbortInTheFirstBlockWritesThatBlockAsAValidFile)
{
    const TWavLayout layout = ToneLayout(kFrames);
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
    const Bytes file = ReadBytes(Output);
    ExpectHead(file, kBlockFrames * 4);
    EXPECT_TRUE(Slice(file, 44)
                == ReferenceDecode(Slice(layout.Data, 0, kBlockFrames * 4),
                                   {.Mode = TCXMode::CX20, .PieceFrames = kBlockFrames}));
}

TEST_F(JobFixture, MonoInputStopsWithAnErrorAndTheSecondPressKeepsBothFilesOpen)
{
    const TWavLayout layout = ToneLayout(1000, 1);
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
    EXPECT_FALSE(Child<QAction>("Save1")->isEnabled());
    ExpectHead(ReadBytes(Output), 0);

    PressStart();
    EXPECT_EQ(start->text(), QStringLiteral("Start"));
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(Form->IsRunning());
    EXPECT_TRUE(Form->GetWavIn().IsOpen());
    EXPECT_TRUE(Form->GetWavOut().IsOpen());
    EXPECT_TRUE(Child<QToolButton>("InputFileButton")->isEnabled());
    EXPECT_EQ(Text("DoneLabel"), QStringLiteral("Error: Input file must have 2 audio channels"));
    ExpectHead(ReadBytes(Output), 0);

    // Another output alone makes Start possible again; the first output
    // keeps its valid empty file.
    const QString next = Path(QStringLiteral("next.wav"));
    Services.SaveAnswers.push_back(next);
    Child<QAction>("Save1")->trigger();
    EXPECT_EQ(Text("OutputFileLabel"), next);
    EXPECT_TRUE(start->isEnabled());
    ExpectHead(ReadBytes(Output), 0);

    // The job runs on the input still open and says the same.
    PressStart();
    EXPECT_EQ(Text("DoneLabel"), QStringLiteral("Error: Input file must have 2 audio channels"));
    EXPECT_TRUE(Form->IsRunning());
    ExpectHead(ReadBytes(next), 0);
    EXPECT_EQ(ReadBytes(Input), BuildWav(layout));
}

// Samples the job cannot decode as two channels, refused in red: 8-bit, and
// frames whose size is two samples of another width (which the codec, going
// by the frame size, would read as that width).
TEST_F(JobFixture, StereoItCannotDecodeIsRefusedInRed)
{
    const QString wrongFrame = QStringLiteral(
            "Error: Input file frame size (block align) does not match 2 channels of its samples");
    const struct
    {
        const char *Name;
        uint16_t Bits, Align;
        QString Text;
    } cases[] = {
            {"8-bit", 8, 2, QStringLiteral("Error: Input file must have 16, 24 or 32 bit samples")},
            {"16-bit in 8-byte frames", 16, 8, wrongFrame},
            {"24-bit in 4-byte frames", 24, 4, wrongFrame},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TWavLayout layout;
        layout.BitsPerSample = c.Bits;
        layout.BlockAlign = c.Align;
        layout.Data = Bytes(2000, 0x80);
        Prepare(layout);
        PressStart();
        EXPECT_EQ(Text("DoneLabel"), c.Text);
        EXPECT_TRUE(IsRed(Label("DoneLabel")));
        ExpectHead(ReadBytes(Output), 0);
        PressStart(); // ends the halted job
    }
}

TEST_F(JobFixture, ModeAndLevelChangedDuringAJobReachTheProcessorBeforeTheNextBlock)
{
    const TWavLayout layout = ToneLayout(kFrames);
    Prepare(layout);
    InFirstPump([&] {
        QRadioButton *cx15 = Child<QRadioButton>("ModeItemCX15");
        QTest::mouseClick(cx15, Qt::LeftButton, {}, QPoint(4, cx15->height() / 2));
        Child<QScrollBar>("LevelBar")->setValue(-150);
    });
    PressStart();

    EXPECT_EQ(Form->GetProcessingMode(), TCXMode::CX15);
    uint64_t clipped = 0;
    const Bytes expected = ReferenceDecode(layout.Data,
                                           {.Mode = TCXMode::CX20,
                                            .PieceFrames = kBlockFrames,
                                            .BeforePiece =
                                                    [](int Block, TCXCalc &Calc) {
                                                        if (Block == 1) {
                                                            Calc.SetMode(TCXMode::CX15);
                                                            Calc.SetLevel(-15.0);
                                                        }
                                                    },
                                            .Clipped = &clipped});
    EXPECT_TRUE(Slice(ReadBytes(Output), 44) == expected);
    // -15 dB makes this signal louder than full scale in places: said in red.
    ASSERT_GT(clipped, 0u);
    EXPECT_EQ(Text("DoneLabel"), QStringLiteral("Done, %1 samples clipped").arg(clipped));
    EXPECT_TRUE(IsRed(Label("DoneLabel")));
    // Not the same as a job in CX 20 throughout.
    EXPECT_FALSE(
            expected
            == ReferenceDecode(layout.Data, {.Mode = TCXMode::CX20, .PieceFrames = kBlockFrames}));
}

TEST_F(JobFixture, TheSelectedModeIsReadAtStart)
{
    const TWavLayout layout = ToneLayout(kFrames);
    Prepare(layout);
    QRadioButton *cx15 = Child<QRadioButton>("ModeItemCX15");
    QTest::mouseClick(cx15, Qt::LeftButton, {}, QPoint(4, cx15->height() / 2));
    EXPECT_EQ(Form->GetProcessingMode(), TCXMode::CX15);
    EXPECT_EQ(Form->GetCXCalc().GetMode(), TCXMode::CX15);
    PressStart();
    EXPECT_TRUE(
            Slice(ReadBytes(Output), 44)
            == ReferenceDecode(layout.Data, {.Mode = TCXMode::CX15, .PieceFrames = kBlockFrames}));
}

TEST_F(JobFixture, FileCommandsAreOffDuringAJob)
{
    Prepare(ToneLayout(kFrames));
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
    const TWavLayout layout = ToneLayout(kFrames);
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
    Prepare(ToneLayout(kFrames));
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
    const Bytes file = ReadBytes(Output);
    ASSERT_EQ(static_cast<qint64>(file.size()), limitBytes);
    ExpectHead(file, static_cast<uint32_t>(limitBytes - 44));
    // The long error and the time are both readable: no shared pixels, both
    // inside the window.
    const QLabel *done = Label("DoneLabel");
    const QLabel *time = Label("TimeLabel");
    const QRect doneText(
            done->pos(),
            QSize(done->fontMetrics().horizontalAdvance(done->text()), done->height()));
    const QRect timeText(
            time->pos(),
            QSize(time->fontMetrics().horizontalAdvance(time->text()), time->height()));
    EXPECT_FALSE(doneText.intersects(timeText));
    EXPECT_TRUE(time->parentWidget()->rect().contains(timeText));
}

TEST_F(JobFixture, FilesRefusedAfterAJobAreRedNotGrey)
{
    Prepare(ToneLayout(kFrames));
    PressStart();
    ASSERT_FALSE(Label("InputFileLabel")->isEnabled());
    ASSERT_FALSE(Label("OutputFileLabel")->isEnabled());

    ChooseInput(Path(QStringLiteral("missing.wav")));
    EXPECT_EQ(Text("InputFileLabel"), QStringLiteral("Cannot open: ") + Path("missing.wav"));
    EXPECT_TRUE(IsRed(Label("InputFileLabel")));
    EXPECT_TRUE(Label("InputFileLabel")->isEnabled());

    ChooseInput(Input);
    const QString unwritable = Path(QStringLiteral("no/such/folder/out.wav"));
    ChooseOutput(unwritable);
    EXPECT_EQ(Text("OutputFileLabel"), QStringLiteral("Cannot access: ") + unwritable);
    EXPECT_TRUE(IsRed(Label("OutputFileLabel")));
    EXPECT_TRUE(Label("OutputFileLabel")->isEnabled());
}

// The caption is the window's name throughout: a job to its end, an aborted
// one and one refused before its first block never change it.
TEST_F(JobFixture, CaptionStaysTheWindowsNameDuringAJob)
{
    const QString caption = QStringLiteral("Ostrel CX Audio Decoder");
    QStringList changes;
    QObject::connect(Form.get(), &QWidget::windowTitleChanged, Form.get(),
                     [&](const QString &Title) { changes << Title; });
    struct Case
    {
        const char *What;
        uint16_t Channels;
        bool AbortAtOnce;
    };
    const Case cases[] = {
            {"to the end", 2, false},
            {"aborted", 2, true},
            {"refused before the first block", 1, false},
    };
    QStringList outputs;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        changes.clear();
        Prepare(ToneLayout(kFrames, c.Channels));
        outputs << Output;
        QStringList captionsInPumps;
        std::function<void()> watch = [&] {
            if (!Form->IsJobActive())
                return;
            captionsInPumps << Form->windowTitle();
            if (c.AbortAtOnce)
                PressStart();
            else
                QTimer::singleShot(0, Form.get(), watch);
        };
        InFirstPump(watch);
        PressStart();
        if (Form->IsRunning())
            PressStart(); // ends the refused job
        EXPECT_TRUE(changes.isEmpty()) << changes.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(Form->windowTitle(), caption);
        const int blocks = c.Channels != 2 ? 0 : c.AbortAtOnce ? 1 : 4;
        EXPECT_EQ(captionsInPumps, QStringList(blocks, caption));
    }
    // Files a job wrote to are the user's: quitting keeps them.
    Form->close();
    for (const QString &output : outputs)
        EXPECT_TRUE(QFileInfo::exists(output)) << output.toStdString();
}

// Heads that disagree with their file: a streamed WAV (sizes 0xFFFFFFFF, as
// ffmpeg, sox and cxdecode -o - write them) is decoded to the end of the
// file; a data chunk that ends inside a frame gives whole
// frames only; a data size that says too little is kept (the window decodes
// what its head gives).
TEST_F(JobFixture, HeadsThatDisagreeWithTheirFile)
{
    const TWavLayout layout = ToneLayout(kFrames);
    const Bytes decoded
            = ReferenceDecode(layout.Data, {.Mode = TCXMode::CX20, .PieceFrames = kBlockFrames});
    struct Case
    {
        const char *What;
        Bytes File;
        uint32_t DecodedFrames;
    };
    Bytes streamed = BuildWav(layout);
    for (int i : {4, 5, 6, 7, 40, 41, 42, 43})
        streamed[size_t(i)] = 0xFF;
    TWavLayout cut = layout;
    cut.Data.insert(cut.Data.end(), {0x12, 0x34});
    TWavLayout undercounted = layout;
    undercounted.DataSize = kBlockFrames * 4;
    const Case cases[] = {
            {"streamed", streamed, kFrames},
            {"a data chunk that ends inside a frame", BuildWav(cut), kFrames},
            {"a data size that says too little", BuildWav(undercounted), kBlockFrames},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        Input = Path(QStringLiteral("in%1.wav").arg(++Jobs));
        Output = Path(QStringLiteral("out%1.wav").arg(Jobs));
        ASSERT_TRUE(WriteBytes(Input, c.File));
        ChooseInput(Input);
        ChooseOutput(Output);
        PressStart();
        EXPECT_EQ(Text("DoneLabel"), QStringLiteral("Done"));
        ExpectIdleAfterJob();
        const Bytes file = ReadBytes(Output);
        ExpectHead(file, c.DecodedFrames * 4);
        EXPECT_TRUE(Slice(file, 44) == Slice(decoded, 0, c.DecodedFrames * 4));
    }
}

TEST_F(JobFixture, EnterAndReturnPressTheFocusedStartAndAbort)
{
    QPushButton *start = Child<QPushButton>("StartButton");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        Prepare(ToneLayout(kFrames));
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

namespace {

// A desktop palette with its faces, texts and highlight.
QPalette DesktopPalette(QColor Face, QColor Text, QColor Highlight)
{
    QPalette palette(Face, Face);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::BrightText})
        palette.setColor(role, Text);
    palette.setColor(QPalette::Base, RelativeLuminance(Face) < 0.18 ? Face.darker(120) : Qt::white);
    palette.setColor(QPalette::Highlight, Highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// The colours Picture holds where Drawn holds Color exactly: what the style
// painted behind the letters or the arrow, taken from Bare, the same control
// in the same state without them.
QList<QColor> Behind(const QImage &Drawn, const QImage &Bare, const QColor &Color)
{
    QSet<QRgb> seen;
    QList<QColor> faces;
    const QImage drawn = Drawn.convertToFormat(QImage::Format_RGB32);
    const QImage bare = Bare.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixel(x, y) == Color.rgb() && bare.pixel(x, y) != Color.rgb()) {
                const QRgb face = bare.pixel(x, y);
                if (!seen.contains(face)) {
                    seen.insert(face);
                    faces.append(QColor::fromRgb(face));
                }
            }
    return faces;
}

} // namespace

// The red of Abort and of a refusal, and the arrows of the file buttons, on
// what Fusion really paints behind them, in every state a button shows while
// enabled (normal, hovered, focused, pressed and their combinations), under
// light, dark and grey palettes: each at least 4.5:1, the red still a red.
TEST_F(JobFixture, AbortRefusalsAndArrowsReadInEveryButtonState)
{
    const QString styleBefore = QApplication::style()->name();
    QApplication::setStyle(QStringLiteral("Fusion"));
    ASSERT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));
    const QPalette paletteBefore = QApplication::palette();
    const QColor blue(0x30, 0x8C, 0xC6), darkBlue(0x2A, 0x82, 0xDA);
    struct TCase
    {
        const char *Name;
        QPalette Palette;
    };
    const TCase cases[] = {
            {"Fusion light", QApplication::style()->standardPalette()},
            {"white", DesktopPalette(Qt::white, Qt::black, blue)},
            {"silver", DesktopPalette(QColor(0xC0, 0xC0, 0xC0), Qt::black, blue)},
            {"mid grey", DesktopPalette(QColor(0x80, 0x80, 0x80), Qt::black, blue)},
            {"grey", DesktopPalette(QColor(0x60, 0x60, 0x60), Qt::white, darkBlue)},
            {"Fusion dark", DesktopPalette(QColor(0x35, 0x35, 0x35), Qt::white, darkBlue)},
            {"blue-grey dark",
             DesktopPalette(QColor(0x31, 0x36, 0x3B), QColor(0xEF, 0xF0, 0xF1),
                            QColor(0x3D, 0xAE, 0xE9))},
            {"black", DesktopPalette(Qt::black, Qt::white, darkBlue)},
    };
    QPushButton *start = Child<QPushButton>("StartButton");
    QScrollBar *level = Child<QScrollBar>("LevelBar");
    QLabel *input = Label("InputFileLabel");
    QWidget *panel = Form->centralWidget();
    auto expectReadable = [](const QColor &Shown, const QList<QColor> &Faces, bool Red) {
        ASSERT_FALSE(Faces.isEmpty()) << "nothing drawn in " << Shown.name().toStdString();
        if (Red) {
            EXPECT_TRUE(IsRedColor(Shown)) << Shown.name().toStdString();
        }
        for (const QColor &face : Faces) {
            EXPECT_GE(ContrastRatio(Shown, face), 4.5)
                    << Shown.name().toStdString() << " on " << face.name().toStdString();
        }
    };
    // Each combination of hovered (1), focused (2) and pressed (4).
    auto setState = [&](QAbstractButton *Button, unsigned State) {
        Button->setAttribute(Qt::WA_UnderMouse, State & 1);
        if (State & 2)
            Button->setFocus(Qt::TabFocusReason);
        else
            level->setFocus(Qt::TabFocusReason);
        Button->setDown(State & 4);
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QApplication::setPalette(c.Palette);
        QCoreApplication::processEvents(); // the change reaches the widgets posted

        // A refusal on the window's face.
        ChooseInput(WriteWav(QStringLiteral("slow.wav"), {.SampleRate = 22050, .Data = Bytes(40)}));
        ASSERT_TRUE(input->text().startsWith(QStringLiteral("Not supported sampling rate: ")));
        {
            SCOPED_TRACE("refusal");
            const QColor red = input->palette().color(QPalette::Active, QPalette::WindowText);
            const QImage drawn = panel->grab(input->geometry()).toImage();
            const QString text = input->text();
            input->setText(QString());
            const QImage bare = panel->grab(input->geometry()).toImage();
            input->setText(text);
            expectReadable(red, Behind(drawn, bare, red), true);
        }

        // The arrows, once both buttons are enabled.
        Prepare(ToneLayout(1000, 1));
        for (const char *name : {"InputFileButton", "OutPutFileButton"}) {
            QToolButton *button = Child<QToolButton>(name);
            ASSERT_TRUE(button->isEnabled());
            const QIcon icon = button->icon();
            const QImage glyph = icon.pixmap(27, 28).toImage();
            // The arrow points right: left of the input's document, right of the output's.
            const QColor arrow
                    = glyph.pixelColor(std::string_view(name) == "InputFileButton" ? 0 : 26, 14);
            for (const unsigned state : {0u, 1u, 4u, 5u}) {
                SCOPED_TRACE(testing::Message() << name << " state " << state);
                setState(button, state);
                const QImage drawn = button->grab().toImage();
                button->setIcon(QIcon());
                const QImage bare = button->grab().toImage();
                button->setIcon(icon);
                expectReadable(arrow, Behind(drawn, bare, arrow), false);
            }
            setState(button, 0);
        }

        // Abort stays up, red, after a refused job.
        PressStart();
        ASSERT_EQ(start->text(), QStringLiteral("Abort"));
        ASSERT_TRUE(start->isEnabled());
        QImage normal;
        for (unsigned state = 0; state < 8; ++state) {
            SCOPED_TRACE(testing::Message() << "Abort state " << state);
            setState(start, state);
            const QColor red = start->palette().color(QPalette::Active, QPalette::ButtonText);
            const QImage drawn = start->grab().toImage();
            start->setText(QString());
            const QImage bare = start->grab().toImage();
            start->setText(QStringLiteral("Abort"));
            expectReadable(red, Behind(drawn, bare, red), true);
            // Each state is one the style paints differently (on a black
            // face hovering and pressing, which lighten and darken it, show nothing).
            if (state == 0) {
                normal = bare;
            } else if (state == 2
                       || (c.Palette.color(QPalette::Button) != Qt::black
                           && (state == 1 || state == 4))) {
                EXPECT_NE(bare, normal);
            }
        }
        setState(start, 0);
        PressStart();
    }
    QApplication::setPalette(paletteBefore);
    QApplication::setStyle(styleBefore);
}
