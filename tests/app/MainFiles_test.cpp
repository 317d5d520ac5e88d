// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the input and the output file: the checks, the texts and when
// Start becomes possible.
#include "AppFixture.h"

#include "app/ElidedText.h"
#include "wav/WavFileIn.h"
#include "wav/WavFileOut.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMimeData>

#include <functional>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// In the table, each case has exactly one of Message and Params set: a refusal prefix or the
// parameter text of an accepted file.
struct InputCase
{
    const char *What;
    TWavLayout Layout;
    const char *Message; // red text before the path; nullptr when accepted
    const char *Params; // WavParamsLabel when accepted
};

// Every layout gets 64 zero data bytes, so cases differ only in their header fields; all other
// fields keep the TWavLayout defaults.
TWavLayout Layout(uint16_t Tag, uint16_t Channels, uint32_t Rate, uint16_t Bits)
{
    TWavLayout layout;
    layout.FormatTag = Tag;
    layout.Channels = Channels;
    layout.SampleRate = Rate;
    layout.BitsPerSample = Bits;
    layout.Data = Bytes(64, 0);
    return layout;
}

// Starts from a layout the window accepts (PCM, stereo, 44100 Hz, 16 bit) and applies one change,
// so each refusal has a single cause; non-capturing lambdas convert to the function pointer.
TWavLayout Broken(void (*Change)(TWavLayout &))
{
    TWavLayout layout = Layout(1, 2, 44100, 16);
    Change(layout);
    return layout;
}

} // namespace

TEST_F(AppFixture, InputCheckShowsEachMessageInRedAndLeavesTheFileAlone)
{
    // "3 channels at 22050 Hz" expects the channel message, so the channel check is reached before
    // the rate check; tag 3 is refused at 64 bits but accepted at 32.
    const InputCase cases[] = {
            {"not RIFF", Broken([](TWavLayout &s) { s.RiffId = "RIFX"; }),
             "No RIFF File: ", nullptr},
            {"not WAVE", Broken([](TWavLayout &s) { s.WaveId = "AVI "; }),
             "No WAV File: ", nullptr},
            {"no fmt", Broken([](TWavLayout &s) { s.WithFmt = false; }),
             "No fmt chunk in WAV File: ", nullptr},
            {"no data", Broken([](TWavLayout &s) { s.WithData = false; }),
             "No data chunk in WAV File: ", nullptr},
            {"64-bit float", Layout(3, 2, 44100, 64), "Not supported audio format: ", nullptr},
            {"extensible tag", Layout(65534, 2, 48000, 16),
             "Not supported audio format: ", nullptr},
            {"3 channels at 22050 Hz", Layout(1, 3, 22050, 16),
             "Not supported number of audio channels: ", nullptr},
            {"22050 Hz", Layout(1, 2, 22050, 16), "Not supported sampling rate: ", nullptr},
            {"mono 16-bit", Layout(1, 1, 44100, 16), nullptr, "fs = 44100  ch = 1   16 bit/sample"},
            {"8-bit stereo", Layout(1, 2, 48000, 8), nullptr, "fs = 48000  ch = 2   8 bit/sample"},
            {"32-bit float", Layout(3, 2, 96000, 32), nullptr,
             "fs = 96000  ch = 2   32 bit/sample"},
    };
    // Each case writes its own file, so a file from an earlier case never stands in for the
    // current one.
    int index = 0;
    for (const InputCase &c : cases) {
        SCOPED_TRACE(c.What);
        const QString path = WriteWav(QStringLiteral("in%1.wav").arg(index++), c.Layout);
        // The bytes before the choice are compared at the end of the loop, to show that checking
        // only reads the file.
        const Bytes before = ReadBytes(path);
        ChooseInput(path);

        QLabel *input = Label("InputFileLabel");
        // A refusal shows the prefix followed by the full path in red, leaves the parameter label
        // empty and keeps the reader closed.
        if (c.Message) {
            EXPECT_EQ(input->text(), QString::fromLatin1(c.Message) + path);
            EXPECT_TRUE(IsRed(input));
            EXPECT_EQ(Text("WavParamsLabel"), QString());
            EXPECT_FALSE(Form->GetWavIn().IsOpen());
        } else {
            EXPECT_EQ(input->text(), path);
            EXPECT_FALSE(IsRed(input));
            EXPECT_EQ(Text("WavParamsLabel"), QString::fromLatin1(c.Params));
            EXPECT_TRUE(Form->GetWavIn().IsOpen());
            EXPECT_TRUE(Child<QToolButton>("OutPutFileButton")->isEnabled());
        }
        EXPECT_EQ(ReadBytes(path), before);
    }
}

TEST_F(AppFixture, MissingInputCannotBeOpenedAndCancelResetsTheTexts)
{
    const QString missing = Path(QStringLiteral("gone.wav"));
    ChooseInput(missing);
    EXPECT_EQ(Text("InputFileLabel"), QStringLiteral("Cannot open: ") + missing);
    EXPECT_TRUE(IsRed(Label("InputFileLabel")));
    // A file that cannot be opened leaves nothing to decode, so the output button stays disabled.
    EXPECT_FALSE(Child<QToolButton>("OutPutFileButton")->isEnabled());

    // A cancelled choice still turns the message back to the normal colour
    // and empties the status texts.
    ChooseInput(std::nullopt);
    EXPECT_FALSE(IsRed(Label("InputFileLabel")));
    EXPECT_EQ(Text("TimeLabel"), QString());
    EXPECT_EQ(Text("DoneLabel"), QString());
    EXPECT_EQ(Text("WavParamsLabel"), QString());
    // A cancelled dialog does not clear the remembered input name, even for a file that failed to
    // open.
    EXPECT_EQ(Form->GetInputName(), missing);
}

// After the dialog, "processing..." is shown and the event queue pumped once,
// so that the text is painted and the window's other handlers may run, before
// the file is opened; a cancelled dialog pumps nothing.
TEST_F(AppFixture, ProcessingIsPaintedInOnePumpBeforeTheInputIsChecked)
{
    QLabel *input = Label("InputFileLabel");
    int processingPaints = 0;
    // The filter returns false, so the label still paints; it only counts paints that happen while
    // the label shows "processing...".
    struct TPaintCounter : QObject
    {
        std::function<void()> OnPaint;
        bool eventFilter(QObject *, QEvent *Event) override
        {
            if (Event->type() == QEvent::Paint)
                OnPaint();
            return false;
        }
    } counter;
    counter.OnPaint = [&] {
        if (input->text() == QStringLiteral("processing..."))
            ++processingPaints;
    };
    input->installEventFilter(&counter);

    // Each run posts the next: one pump runs exactly one of them.
    QStringList seen;
    bool watching = true;
    // The flag ends the chain of self-posting calls, and it is cleared right after trigger
    // returns, so only pumps run inside the menu handler add entries to seen.
    std::function<void()> watch = [&] {
        if (!watching)
            return;
        seen << input->text();
        QMetaObject::invokeMethod(qApp, watch, Qt::QueuedConnection);
    };
    auto choose = [&](const std::optional<QString> &Answer) {
        // Draining first means that no paint or event from the previous case is counted in this
        // one.
        QCoreApplication::processEvents(); // nothing of the window left pending
        processingPaints = 0;
        seen.clear();
        watching = true;
        // Posted before the trigger, so the watcher is already waiting when the handler pumps; a
        // handler that pumps once records exactly one text.
        QMetaObject::invokeMethod(qApp, watch, Qt::QueuedConnection);
        Services.OpenAnswers.push_back(Answer);
        Child<QAction>("Open1")->trigger();
        watching = false;
        // This drains the last posted watcher, which now returns without recording anything.
        QCoreApplication::processEvents();
    };

    const QString good = WriteWav(QStringLiteral("good.wav"), Layout(1, 2, 44100, 16));
    const QString missing = Path(QStringLiteral("missing.wav"));
    struct TCase
    {
        const char *What;
        std::optional<QString> Answer;
        QString Shown; // the label after the choice
        QStringList Seen; // what the pumps saw
    };
    // A cancelled choice pumps nothing and leaves the label as the previous case left it.
    const TCase cases[] = {
            {"accepted", good, good, {"processing..."}},
            {"cannot be opened", missing, "Cannot open: " + missing, {"processing..."}},
            {"accepted again", good, good, {"processing..."}},
            {"cancelled", std::nullopt, good, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        choose(c.Answer);
        EXPECT_EQ(seen, c.Seen);
        EXPECT_EQ(processingPaints > 0, !c.Seen.isEmpty()) << processingPaints;
        EXPECT_EQ(input->text(), c.Shown);
    }
}

TEST_F(AppFixture, DialogsCarryTheirTitlesFiltersAndProposals)
{
    QAction *save = Child<QAction>("Save1");
    // Before any input, File > Save proposes "input_dec.wav".
    save->trigger();
    ASSERT_EQ(Services.SaveRequests.size(), 1u);
    const TFileDialogSettings &saveDialog = Services.SaveRequests.back();
    EXPECT_EQ(saveDialog.Title, QStringLiteral("save to file"));
    EXPECT_EQ(saveDialog.FileName, QStringLiteral("input_dec.wav"));
    EXPECT_EQ(saveDialog.DefaultExt, QStringLiteral("wav"));
    ASSERT_EQ(saveDialog.Filters.size(), 2);
    EXPECT_TRUE(saveDialog.Filters[0].startsWith(QStringLiteral("WAV sound files [*.wav] (")));
    EXPECT_TRUE(saveDialog.Filters[1].startsWith(QStringLiteral("all files [*.*] (")));

    ChooseInput(std::nullopt);
    ASSERT_EQ(Services.OpenRequests.size(), 1u);
    const TFileDialogSettings &openDialog = Services.OpenRequests.back();
    EXPECT_EQ(openDialog.Title, QStringLiteral("Read from file"));
    EXPECT_EQ(openDialog.FileName, QStringLiteral("input.wav"));
    EXPECT_EQ(openDialog.DefaultExt, QStringLiteral("wav"));
    ASSERT_EQ(openDialog.Filters.size(), 2);
    EXPECT_TRUE(openDialog.Filters[0].startsWith(QStringLiteral("WAV sound files (")));
    EXPECT_TRUE(openDialog.Filters[1].startsWith(QStringLiteral("all files (*.*) (")));

    // The proposal follows the chosen name, also one that cannot be opened.
    const QString dir = QString::fromStdString(Dir.Path().string());
    // The name has exactly 240 characters and no extension; it gets the fixed proposal
    // "output.wav", while the name one character shorter still gets "_dec" appended, so the length
    // at which the proposal switches lies between the two.
    const QString longName
            = dir + QLatin1Char('/') + QString(240 - dir.size() - 1, QLatin1Char('x'));
    // This also stops the test if the folder path is so long that the count of x characters would
    // not be positive.
    ASSERT_EQ(longName.size(), 240);
    // Only the last extension of the file name is replaced: "take.1.wav" becomes "take.1_dec.wav",
    // while the dot in "old.rec" is left alone and "take" just gets "_dec".
    const std::pair<QString, QString> proposals[] = {
            {dir + "/side1.wav", dir + "/side1_dec.wav"},
            {dir + "/take.1.wav", dir + "/take.1_dec.wav"},
            {dir + "/old.rec/take", dir + "/old.rec/take_dec"},
            {longName, QStringLiteral("output.wav")},
            {longName.chopped(1), longName.chopped(1) + "_dec"},
    };
    for (const auto &[input, proposal] : proposals) {
        SCOPED_TRACE(input.toStdString());
        ChooseInput(input);
        save->trigger();
        EXPECT_EQ(Services.SaveRequests.back().FileName, proposal);
        // The dialog starts from the last chosen input.
        ChooseInput(std::nullopt);
        // The Open dialog starts from the last chosen name, even when that file could not be
        // opened.
        EXPECT_EQ(Services.OpenRequests.back().FileName, input);
    }
}

// The window reads and writes regular files only: a FIFO, a device or a
// folder chosen as input or output is refused at once with the usual texts
// (opening a FIFO would wait for a writer or a reader, and the window with
// it), and stays what it was.
TEST_F(AppFixture, OnlyRegularFilesAreTakenAsInputOrOutput)
{
    const QString fifo = Path(QStringLiteral("pipe.wav"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString folder = Path(QStringLiteral("folder.wav"));
    ASSERT_TRUE(QDir().mkdir(folder));
    QStringList others {fifo, folder};
    // A private null device, where this user may make one.
    const QString device = Path(QStringLiteral("null.wav"));
    // mknod may fail for an ordinary user; in that case the device is left out of the loop.
    if (::mknod(device.toLocal8Bit().constData(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        others << device;
    // lstat returns only the file type bits, or 0 if the entry is gone; comparing them before and
    // after shows that no entry was replaced by a regular file.
    auto kind = [](const QString &Name) {
        struct stat st
        {
        };
        return ::lstat(Name.toLocal8Bit().constData(), &st) == 0 ? st.st_mode & S_IFMT : 0u;
    };

    for (const QString &other : others) {
        SCOPED_TRACE(other.toStdString());
        const unsigned before = kind(other);
        ChooseInput(other);
        EXPECT_EQ(Text("InputFileLabel"), QStringLiteral("Cannot open: ") + other);
        EXPECT_TRUE(IsRed(Label("InputFileLabel")));
        EXPECT_FALSE(Form->GetWavIn().IsOpen());

        // A good input is chosen each round so that the output button is enabled and the output
        // check is reached.
        ChooseInput(WriteWav(QStringLiteral("in.wav"), Layout(1, 2, 44100, 16)));
        // The path exists, so the overwrite question comes first; answering yes lets the file-kind
        // refusal be the one shown.
        Services.ConfirmAnswers.push_back(true); // it exists: the question comes first
        ChooseOutput(other);
        EXPECT_EQ(Text("OutputFileLabel"), QStringLiteral("Cannot access: ") + other);
        EXPECT_TRUE(IsRed(Label("OutputFileLabel")));
        EXPECT_FALSE(Form->GetWavOut().IsOpen());
        EXPECT_FALSE(Child<QPushButton>("StartButton")->isEnabled());
        EXPECT_EQ(kind(other), before);
    }
}

TEST_F(AppFixture, OverwriteIsConfirmedAndCancelKeepsTheFile)
{
    const QString input = WriteWav(QStringLiteral("in.wav"), Layout(1, 2, 44100, 16));
    const QString output = Path(QStringLiteral("out.wav"));
    ASSERT_TRUE(WriteBytes(output, AsBytes("precious")));
    ChooseInput(input);

    // A "no" resets the output label to "no file selected", clears the name and leaves the old
    // bytes in place.
    Services.ConfirmAnswers.push_back(false);
    ChooseOutput(output);
    ASSERT_EQ(Services.ConfirmRequests.size(), 1u);
    EXPECT_EQ(Services.ConfirmRequests[0].first, QStringLiteral("Confirm"));
    EXPECT_EQ(Services.ConfirmRequests[0].second, QStringLiteral("OK to overwrite out.wav ?"));
    EXPECT_EQ(ReadBytes(output), AsBytes("precious"));
    EXPECT_EQ(Text("OutputFileLabel"), QStringLiteral("no file selected"));
    EXPECT_EQ(Form->GetOutputName(), QString());
    EXPECT_FALSE(Form->GetWavOut().IsOpen());
    EXPECT_FALSE(Child<QPushButton>("StartButton")->isEnabled());

    Services.ConfirmAnswers.push_back(true);
    ChooseOutput(output);
    // Confirming truncates the file to zero bytes at the moment of the choice, before Start is
    // pressed.
    EXPECT_EQ(QFileInfo(output).size(), 0);
    EXPECT_EQ(Text("OutputFileLabel"), output);
    EXPECT_EQ(Form->GetOutputName(), output);
    EXPECT_TRUE(Child<QPushButton>("StartButton")->isEnabled());

    // Cancelling the save dialog afterwards disables Start again but keeps
    // the label and the writer.
    ChooseOutput(std::nullopt);
    EXPECT_FALSE(Child<QPushButton>("StartButton")->isEnabled());
    EXPECT_EQ(Text("OutputFileLabel"), output);
    // After a cancelled save dialog, the output name is the dialog's proposal beside the input,
    // while the label still shows the earlier file.
    EXPECT_EQ(Form->GetOutputName(), Path(QStringLiteral("in_dec.wav")));
}

TEST_F(AppFixture, OutputThatIsTheInputOrCannotBeCreatedIsRefusedInRed)
{
    const QString input = WriteWav(QStringLiteral("in.wav"), Layout(1, 2, 44100, 16));
    const Bytes before = ReadBytes(input);
    ChooseInput(input);

    // The input itself: refused before any question, the capture untouched.
    ChooseOutput(input);
    // The file exists, yet no overwrite question is asked: the output that equals the input is
    // refused first.
    EXPECT_TRUE(Services.ConfirmRequests.empty());
    EXPECT_EQ(Text("OutputFileLabel"), QStringLiteral("Cannot access: ") + input);
    EXPECT_TRUE(IsRed(Label("OutputFileLabel")));
    EXPECT_EQ(ReadBytes(input), before);
    EXPECT_FALSE(Child<QPushButton>("StartButton")->isEnabled());

    // Also after the input was rejected and closed.
    const QString rejected = WriteWav(QStringLiteral("fast.wav"), Layout(1, 2, 22050, 16));
    const Bytes rejectedBytes = ReadBytes(rejected);
    ChooseInput(rejected);
    // The rejected input is closed, but saving onto its path still leaves its bytes unchanged.
    Services.ConfirmAnswers.push_back(true);
    Services.SaveAnswers.push_back(rejected);
    Child<QAction>("Save1")->trigger();
    EXPECT_EQ(ReadBytes(rejected), rejectedBytes);

    // The parent folder does not exist, so the file cannot be created and the refusal is shown in
    // red.
    const QString nowhere = Path(QStringLiteral("missing/out.wav"));
    ChooseInput(input);
    ChooseOutput(nowhere);
    EXPECT_EQ(Text("OutputFileLabel"), QStringLiteral("Cannot access: ") + nowhere);
    EXPECT_TRUE(IsRed(Label("OutputFileLabel")));
    EXPECT_FALSE(Form->GetWavOut().IsOpen());
    EXPECT_FALSE(Child<QPushButton>("StartButton")->isEnabled());

    // A later success turns the label back to the normal colour.
    ChooseOutput(Path(QStringLiteral("ok.wav")));
    EXPECT_FALSE(IsRed(Label("OutputFileLabel")));
    EXPECT_TRUE(Child<QPushButton>("StartButton")->isEnabled());
}

TEST_F(AppFixture, StartNeedsAnOpenInputAndAnOpenOutput)
{
    const QString input = WriteWav(QStringLiteral("in.wav"), Layout(1, 2, 44100, 16));
    const QString other = WriteWav(QStringLiteral("other.wav"), Layout(1, 2, 48000, 16));
    QPushButton *start = Child<QPushButton>("StartButton");

    ChooseInput(input);
    EXPECT_FALSE(start->isEnabled());
    ChooseOutput(Path(QStringLiteral("out.wav")));
    EXPECT_TRUE(start->isEnabled());

    // The same input again keeps the output and Start.
    ChooseInput(input);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(Text("OutputFileLabel"), Path(QStringLiteral("out.wav")));

    // The same name again, now unreadable: nothing to decode, Start goes off.
    ASSERT_TRUE(QFile::remove(input));
    ChooseInput(input);
    EXPECT_TRUE(Text("InputFileLabel").startsWith(QStringLiteral("Cannot open: ")));
    EXPECT_FALSE(start->isEnabled());

    // A new input resets the output choice.
    ChooseOutput(Path(QStringLiteral("out2.wav")));
    ChooseInput(other);
    EXPECT_EQ(Text("OutputFileLabel"), QStringLiteral("no file selected"));
    EXPECT_FALSE(start->isEnabled());
}

TEST_F(AppFixture, LongPathsAreCutInTheMiddleKeepingTheFileName)
{
    // Two captures whose paths differ only at the end, far beyond the label.
    QString folder = QString::fromStdString(Dir.Path().string());
    for (int i = 0; i < 3; ++i)
        folder += QStringLiteral("/a-rather-long-folder-name-of-an-archive-of-captures-%1").arg(i);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString side1 = folder + QStringLiteral("/Side 1.wav");
    const QString side2 = folder + QStringLiteral("/Side 2.wav");
    ASSERT_TRUE(WriteBytes(side1, BuildWav(Layout(1, 2, 44100, 16))));
    // A few bytes that are not a RIFF header, so that this input is refused with a message in
    // front of the long path.
    ASSERT_TRUE(WriteBytes(side2, Bytes {0x6e, 0x6f, 0x74, 0x20, 0x77, 0x61, 0x76}));

    QLabel *input = Label("InputFileLabel");
    QLabel *output = Label("OutputFileLabel");
    const QRect inputPlace = input->geometry();
    const QRect outputPlace = output->geometry();
    // The shown text must differ from the full text, contain an ellipsis, keep its first eight
    // characters and its end, and fit the label's content width; the tooltip carries the full
    // text.
    auto expectCut = [](QLabel *Label, const QString &Full, const QString &End) {
        const QString shown = Label->text();
        EXPECT_NE(shown, Full);
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(End)) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(Full.left(8))) << shown.toStdString();
        EXPECT_LE(Label->fontMetrics().horizontalAdvance(shown), Label->contentsRect().width());
        EXPECT_EQ(Label->toolTip(), Full);
    };

    ChooseInput(side1);
    expectCut(input, side1, QStringLiteral("/Side 1.wav"));
    // A short output followed by a cancel makes the save dialog propose "Side 1_dec.wav" beside
    // the long input.
    ChooseOutput(Path(QStringLiteral("short.wav")));
    ChooseOutput(std::nullopt);
    EXPECT_EQ(Services.SaveRequests.back().FileName, folder + QStringLiteral("/Side 1_dec.wav"));
    Services.SaveAnswers.push_back(folder + QStringLiteral("/Side 1_dec.wav"));
    Child<QAction>("Save1")->trigger();
    expectCut(output, folder + QStringLiteral("/Side 1_dec.wav"),
              QStringLiteral("/Side 1_dec.wav"));
    // Both paths share the long folder, but the kept file names make the two labels differ.
    EXPECT_NE(input->text(), output->text());

    // A red message keeps its start and the file name too.
    ChooseInput(side2);
    EXPECT_TRUE(IsRed(input));
    expectCut(input, QStringLiteral("No RIFF File: ") + side2, QStringLiteral("/Side 2.wav"));
    EXPECT_TRUE(input->text().startsWith(QStringLiteral("No RIFF File: ")));

    // What fits is shown as it is, without a tooltip.
    ChooseOutput(std::nullopt);
    EXPECT_EQ(output->text(), QStringLiteral("no file selected"));
    EXPECT_TRUE(output->toolTip().isEmpty());
    const QString shortInput = WriteWav(QStringLiteral("in.wav"), Layout(1, 2, 44100, 16));
    ChooseInput(shortInput);
    EXPECT_EQ(input->text(), shortInput);
    EXPECT_TRUE(input->toolTip().isEmpty());

    // Cutting changes only the text, never the labels' geometry.
    EXPECT_EQ(input->geometry(), inputPlace);
    EXPECT_EQ(output->geometry(), outputPlace);
}

TEST(ElideMiddle, CutsTheFoldersBeforeTheFileName)
{
    // A fixed pixel size and weight make the widths depend only on the font, not on the window or
    // the screen.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    font.setBold(true);
    const QFontMetrics metrics(font);
    const QString folders = QStringLiteral("/home/user/captures/2024/a-long-folder-of-vinyl-discs");
    struct Case
    {
        QString Text;
        int Width;
        QString End; // the shown text ends so; empty: Text unchanged
    };
    const Case cases[] = {
            {folders + "/Side 1.wav", 2000, QString()},
            {folders + "/Side 1.wav", 200, QStringLiteral("/Side 1.wav")},
            {"Cannot open: " + folders + "/Side 2.wav", 200, QStringLiteral("/Side 2.wav")},
            // No room for the whole name: cut like any text, the end still shows.
            {folders + "/an-unusually-long-file-name-that-alone-overflows.wav", 120,
             QStringLiteral(".wav")},
            {QStringLiteral("no-folder-but-a-name-too-long-for-the-room.wav"), 100,
             QStringLiteral(".wav")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text.toStdString() + " in " + std::to_string(c.Width));
        const QString shown = ElideMiddle(c.Text, metrics, c.Width);
        EXPECT_LE(metrics.horizontalAdvance(shown), c.Width);
        if (c.End.isEmpty()) {
            EXPECT_EQ(shown, c.Text);
            continue;
        }
        EXPECT_TRUE(shown.contains(QChar(0x2026)));
        EXPECT_TRUE(shown.endsWith(c.End)) << shown.toStdString();
        // Besides the end, the first character of the text is always kept.
        EXPECT_EQ(shown.front(), c.Text.front());
    }
}

TEST_F(AppFixture, AnOutputTheConfirmationCreatedStaysThroughAChangeOfMind)
{
    const QString input = WriteWav(QStringLiteral("in.wav"), Layout(1, 2, 44100, 16));
    const QString fresh = Path(QStringLiteral("fresh.wav"));
    const QString second = Path(QStringLiteral("second.wav"));
    ChooseInput(input);

    ChooseOutput(fresh);
    // Choosing a new output creates it as an empty file at once.
    ASSERT_TRUE(QFileInfo::exists(fresh));
    EXPECT_EQ(QFileInfo(fresh).size(), 0);
    // A cancelled dialog chooses nothing else: the output stays.
    ChooseOutput(std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(fresh));

    // The same name again is now a file that exists: the question comes.
    Services.ConfirmAnswers.push_back(true);
    ChooseOutput(fresh);
    ASSERT_EQ(Services.ConfirmRequests.size(), 1u);
    // The question names only the file, not its folder.
    EXPECT_EQ(Services.ConfirmRequests[0].second, QStringLiteral("OK to overwrite fresh.wav ?"));
    EXPECT_TRUE(Form->GetWavOut().IsOpen());

    // Another output: the first one stays where the user made it.
    ChooseOutput(second);
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_EQ(Form->GetOutputName(), second);

    // Closing the window leaves both, and the input untouched.
    const Bytes before = ReadBytes(input);
    Form->close();
    // About is reset before Form, in the same order the fixture's members would be destroyed.
    About.reset();
    Form.reset();
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_EQ(ReadBytes(input), before);
}

TEST_F(AppFixture, ARefusalKeepsItsWholeMessageWhileThePathIsCut)
{
    QString folder = QString::fromStdString(Dir.Path().string());
    for (int i = 0; i < 2; ++i)
        folder += QStringLiteral("/Test records %1 - tracking force, anti-skating and cartridges")
                          .arg(i);
    ASSERT_TRUE(QDir().mkpath(folder));
    // A file name that alone is wider than what the message leaves.
    const QString name = QStringLiteral("03 Edge and stylus pressure, left and right, with the "
                                        "sweep from 20 Hz up to 20 kHz.wav");
    const QString slow = folder + QLatin1Char('/') + name;
    ASSERT_TRUE(WriteBytes(slow, BuildWav(Layout(1, 2, 22050, 16))));
    const QString unwritable = folder + QStringLiteral("/missing folder/") + name;

    struct Case
    {
        QLabel *Label;
        QString Message;
        QString Path;
        std::function<void()> Choose;
    };
    // One refusal of an input and one of an output; each Choose lambda captures the fixture by
    // reference and makes its own choice.
    const Case cases[] = {
            {Label("InputFileLabel"), QStringLiteral("Not supported sampling rate: "), slow,
             [&] { ChooseInput(slow); }},
            {Label("OutputFileLabel"), QStringLiteral("Cannot access: "), unwritable,
             [&] {
                 ChooseInput(WriteWav(QStringLiteral("in.wav"), Layout(1, 2, 44100, 16)));
                 ChooseOutput(unwritable);
             }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Message.toStdString());
        c.Choose();
        const QString shown = c.Label->text();
        EXPECT_TRUE(IsRed(c.Label));
        EXPECT_TRUE(shown.startsWith(c.Message)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral(".wav"))) << shown.toStdString();
        EXPECT_LE(c.Label->fontMetrics().horizontalAdvance(shown), c.Label->contentsRect().width());
        // The tooltip holds the whole message followed by the full path.
        EXPECT_EQ(c.Label->toolTip(), c.Message + c.Path);
    }
}

// What a user sees of an input choice, and what it makes possible.
struct TInputState
{
    QString Input, InputTip, Params, Output;
    bool InputRed, OutputButton, Start, Preview, ReaderOpen;
    QString Name;
    // The defaulted comparison checks every field, so a difference in any one of them fails the
    // comparison.
    bool operator==(const TInputState &) const = default;
};

// Reads everything by child name, so windows built in different ways can be compared field by
// field.
static TInputState InputStateOf(const TForm1 &Form)
{
    auto label
            = [&](const char *Name) { return Form.findChild<QLabel *>(QString::fromLatin1(Name)); };
    const QLabel *input = label("InputFileLabel");
    return {input->text(),
            input->toolTip(),
            label("WavParamsLabel")->text(),
            label("OutputFileLabel")->text(),
            input->palette().color(QPalette::Active, QPalette::WindowText) == QColor(255, 0, 0),
            Form.findChild<QToolButton *>(QStringLiteral("OutPutFileButton"))->isEnabled(),
            Form.findChild<QPushButton *>(QStringLiteral("StartButton"))->isEnabled(),
            Form.findChild<QAction *>(QStringLiteral("Preview1"))->isEnabled(),
            Form.GetWavIn().IsOpen(),
            Form.GetInputName()};
}

// Sends the drag-enter first and the drop only if that is accepted, as a real drag would; false
// does not tell which of the two refused.
static bool DropOn(QWidget *Target, const QList<QUrl> &Urls)
{
    QMimeData data;
    data.setUrls(Urls);
    const QPoint at = Target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &drop);
    return drop.isAccepted();
}

TEST_F(AppFixture, AFileArgumentAndADroppedFileAreTakenAsFileOpenTakesThem)
{
    const QString good = WriteWav(QStringLiteral("good.wav"), Layout(1, 2, 48000, 24));
    const QString mono = WriteWav(QStringLiteral("mono.wav"), Layout(1, 1, 44100, 16));
    const QString slow = WriteWav(QStringLiteral("slow.wav"), Layout(1, 2, 22050, 16));
    const QString notWav = Path(QStringLiteral("notes.wav"));
    ASSERT_TRUE(WriteBytes(notWav, Bytes {0x6e, 0x6f, 0x74, 0x65}));
    const QString missing = Path(QStringLiteral("missing.wav"));

    for (const QString &path : {good, mono, slow, notWav, missing}) {
        SCOPED_TRACE(path.toStdString());
        // The reference: File > Open in a window of its own.
        TFakePlatformServices services;
        TForm1 byDialog(services);
        services.OpenAnswers.push_back(path);
        byDialog.findChild<QAction *>(QStringLiteral("Open1"))->trigger();
        const TInputState expected = InputStateOf(byDialog);
        EXPECT_EQ(expected.Name, path);

        TForm1 byArgument(services);
        // OpenInputFile returns true even for the missing file and the one that is not a WAV: it
        // reports that the file was taken, not that it opened.
        EXPECT_TRUE(byArgument.OpenInputFile(path));
        EXPECT_EQ(InputStateOf(byArgument), expected);

        TForm1 byDrop(services);
        byDrop.show();
        EXPECT_TRUE(DropOn(&byDrop, {QUrl::fromLocalFile(path)}));
        EXPECT_EQ(InputStateOf(byDrop), expected);
        EXPECT_TRUE(services.OpenRequests.size() == 1) << "only the reference asked a dialog";
    }

    // A relative argument is the file in the current folder, shown as the
    // dialog would give it, and the proposed output lands beside it.
    const QString before = QDir::currentPath();
    // The working folder is restored right after the call, so only this argument is resolved
    // against the private folder; the label then shows the absolute path.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(Dir.Path().string())));
    EXPECT_TRUE(Form->OpenInputFile(QStringLiteral("good.wav")));
    QDir::setCurrent(before);
    EXPECT_EQ(Text("InputFileLabel"), good);
    ChooseOutput(std::nullopt);
    EXPECT_EQ(Services.SaveRequests.back().FileName, Path(QStringLiteral("good_dec.wav")));
}

TEST_F(AppFixture, ADropOfSomethingElseOrDuringAJobChangesNothing)
{
    const QString good = WriteWav(QStringLiteral("good.wav"), Layout(1, 2, 44100, 16));
    const QString other = WriteWav(QStringLiteral("other.wav"), Layout(1, 2, 44100, 16));
    const TInputState idle = InputStateOf(*Form);
    // An empty list, a URL that is not a local file, and two files at once are each refused.
    EXPECT_FALSE(DropOn(Form.get(), {}));
    EXPECT_FALSE(DropOn(Form.get(), {QUrl(QStringLiteral("https://example.org/a.wav"))}));
    EXPECT_FALSE(DropOn(Form.get(), {QUrl::fromLocalFile(good), QUrl::fromLocalFile(other)}));
    EXPECT_EQ(InputStateOf(*Form), idle);

    // A job that stopped on a refusal holds its files until the second press.
    const QString mono = WriteWav(QStringLiteral("mono.wav"), Layout(1, 1, 44100, 16));
    ChooseInput(mono);
    ChooseOutput(Path(QStringLiteral("out.wav")));
    // The job started on the mono input keeps running, which is what makes the drop and the
    // argument below be refused.
    PressStart();
    ASSERT_TRUE(Form->IsRunning());
    EXPECT_FALSE(DropOn(Form.get(), {QUrl::fromLocalFile(good)}));
    EXPECT_FALSE(Form->OpenInputFile(good));
    EXPECT_EQ(Form->GetInputName(), mono);
    // The second press ends the job, and only then is a drop taken again.
    PressStart();
    EXPECT_TRUE(DropOn(Form.get(), {QUrl::fromLocalFile(good)}));
    EXPECT_EQ(Form->GetInputName(), good);
}
