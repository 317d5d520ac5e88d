// SPDX-License-Identifier: GPL-3.0-or-later
// The preview: its pull device read as an audio sink reads it, and the window
// opened from the main window, without any audio device.
#include "AppFixture.h"

#include "app/Preview.h"
#include "app/PreviewDevice.h"
#include "controls/ALProgressBar.h"
#include "support/ReferenceDecode.h"
#include "support/TestSignal.h"

#include <QKeySequence>
#include <QMediaDevices>
#include <QMenuBar>
#include <QPointer>
#include <QSlider>
#include <QTimer>

#include <cstring>
#include <filesystem>

namespace {

constexpr uint32_t Rate = 44100;
constexpr uint32_t Frames = Rate * 8; // longer than the lead-in
constexpr uint32_t BlockFrames = Rate * TPreviewSource::BlockMs / 1000;

// Reads Count frames of 16-bit stereo as a sink would, in pieces of odd sizes
// that do not match the blocks (a piece may end inside a frame).
Bytes Pull(TPreviewDevice &Device, size_t Count)
{
    Bytes out(Count * 4);
    size_t got = 0;
    const qint64 pieces[] = {1001, 7, 4096, 333};
    for (int i = 0; got < out.size(); ++i) {
        const qint64 want = std::min<qint64>(pieces[i % 4], qint64(out.size() - got));
        const qint64 n = Device.read(reinterpret_cast<char *>(out.data() + got), want);
        EXPECT_EQ(n % 4, 0);
        if (n <= 0 && want >= 4)
            break;
        got += size_t(std::max<qint64>(n, 0));
    }
    out.resize(got);
    return out;
}

class PreviewDeviceTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        Data = Stereo16(Frames, Rate);
        Opened = OpenWindowInput(Write("in.wav", BuildWav({.Data = Data})));
        ASSERT_TRUE(Opened->Source && Source.Open(*Opened->Source));
        Device.SetSampleFormat(TPreviewDevice::TSampleFormat::Int16);
        ASSERT_TRUE(Device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    }

    Bytes Decoded(double LevelDb, TCXMode Mode = TCXMode::CX20) const
    {
        return ReferenceDecode(Data, {.Mode = Mode, .LevelDb = LevelDb, .SampleRate = Rate});
    }

    Bytes Data;
    std::unique_ptr<TOpenedInput> Opened;
    TPreviewSource Source;
    TPreviewDevice Device {Source};
};

// 16-bit samples for the sink are the WAV data bytes themselves: the decoded
// stream at a position is the decoded file's bytes there.
TEST_F(PreviewDeviceTest, DecodedBytesAreTheDecodedFilesFromThePosition)
{
    const Bytes whole = Decoded(-10.0);
    for (const uint64_t frame : {uint64_t(0), uint64_t(Rate * 6 + 17)}) {
        SCOPED_TRACE(frame);
        Device.Seek(frame);
        EXPECT_EQ(Device.Position(), frame);
        const Bytes got = Pull(Device, Frames - frame);
        EXPECT_EQ(got, Slice(whole, frame * 4));
    }
}

TEST_F(PreviewDeviceTest, FloatSamplesCarryTheSameValues)
{
    Device.SetSampleFormat(TPreviewDevice::TSampleFormat::Float32);
    const Bytes whole = Decoded(-10.0);
    Device.Seek(Rate * 7);
    std::vector<float> got(BlockFrames * 3 * 2);
    ASSERT_EQ(Device.read(reinterpret_cast<char *>(got.data()), qint64(got.size() * 4)),
              qint64(got.size() * 4));
    for (size_t i = 0; i < got.size(); ++i) {
        const size_t at = Rate * 7 * 4 + i * 2;
        const int16_t expected = int16_t(whole.at(at) | whole.at(at + 1) << 8);
        ASSERT_EQ(got[i], float(expected) / 32768.0f) << "sample " << i;
    }
}

// A/B keeps the position: after a switch inside a block the next frame is
// the other stream's same frame.
TEST_F(PreviewDeviceTest, ABSwitchKeepsThePosition)
{
    const Bytes whole = Decoded(-10.0);
    const uint64_t from = Rate * 6;
    Device.Seek(from);
    struct TStep
    {
        TPreviewStream Stream;
        size_t Frames;
    };
    const TStep steps[] = {{TPreviewStream::Decoded, 1000},
                           {TPreviewStream::Original, 37},
                           {TPreviewStream::Decoded, BlockFrames * 2},
                           {TPreviewStream::Original, 5000}};
    uint64_t at = from;
    for (const TStep &s : steps) {
        SCOPED_TRACE(at);
        Device.SetStream(s.Stream);
        const Bytes got = Pull(Device, s.Frames);
        const Bytes &expected = s.Stream == TPreviewStream::Original ? Data : whole;
        EXPECT_EQ(got, Slice(expected, at * 4, s.Frames * 4));
        at += s.Frames;
        EXPECT_EQ(Device.Position(), at);
    }
}

// A level or mode change made while a block is being handed out leaves that
// block as it was and acts from the next one.
TEST_F(PreviewDeviceTest, SettingsActFromTheNextBlock)
{
    struct TCase
    {
        const char *Name;
        double LevelDb;
        TCXMode Mode;
    };
    const Bytes before = Decoded(-10.0);
    for (const TCase &c :
         {TCase {"level", -3.0, TCXMode::CX20}, TCase {"mode", -10.0, TCXMode::CX15}}) {
        SCOPED_TRACE(c.Name);
        const Bytes after = Decoded(c.LevelDb, c.Mode);
        Source.SetLevel(-10.0);
        Source.SetMode(TCXMode::CX20);
        const uint64_t from = Rate * 6;
        Device.Seek(from);
        Pull(Device, BlockFrames / 2);
        Source.SetLevel(c.LevelDb);
        Source.SetMode(c.Mode);
        const Bytes rest = Pull(Device, BlockFrames / 2 + BlockFrames * 10);
        EXPECT_EQ(Slice(rest, 0, BlockFrames * 2),
                  Slice(before, (from + BlockFrames / 2) * 4, BlockFrames * 2));
        EXPECT_EQ(Slice(rest, BlockFrames * 2),
                  Slice(after, (from + BlockFrames) * 4, BlockFrames * 40));
        EXPECT_NE(Slice(rest, BlockFrames * 2),
                  Slice(before, (from + BlockFrames) * 4, BlockFrames * 40));
    }
}

TEST_F(PreviewDeviceTest, EndOfTheFile)
{
    const uint64_t from = Frames - BlockFrames * 2 - 100;
    Device.Seek(from);
    const Bytes got = Pull(Device, Frames);
    EXPECT_EQ(got.size(), (Frames - from) * 4);
    EXPECT_TRUE(Device.Finished());
    char more[64];
    EXPECT_EQ(Device.read(more, sizeof more), 0);
    EXPECT_EQ(Device.bytesAvailable(), 0);
    EXPECT_EQ(Device.Position(), Frames);

    // Seeking again plays again.
    Device.Seek(from);
    EXPECT_FALSE(Device.Finished());
    EXPECT_EQ(Pull(Device, 100).size(), 400u);
}

// The meter follows what was played: the sink's byte count maps back to the
// frame and to the action of that frame's block.
TEST_F(PreviewDeviceTest, PlayedBytesMapToFrameAndBlockAction)
{
    const uint64_t from = Rate * 5;
    Device.Seek(from);
    std::vector<double> actions;
    for (int i = 0; i < 20; ++i) {
        // A whole block read: the action is still that block's.
        Pull(Device, BlockFrames);
        actions.push_back(Device.ActionDb());
    }
    EXPECT_NE(actions.front(), actions.back());
    for (const int block : {0, 7, 19}) {
        SCOPED_TRACE(block);
        const qint64 byte = qint64(block) * BlockFrames * 4 + 40;
        const TPreviewDevice::TPlayed played = Device.PlayedAt(byte);
        EXPECT_EQ(played.Frame, from + uint64_t(block) * BlockFrames + 10);
        EXPECT_EQ(played.ActionDb, actions[size_t(block)]);
    }
}

} // namespace

// The window side, opened from the main window; no test here needs an
// audio device, and none is used (the output is replaced by a null device).
class PreviewWindowTest : public AppFixture
{
protected:
    QAction *PreviewAction() const { return Child<QAction>("Preview1"); }

    // Chooses an input and opens the preview through F5, with no audio output.
    TPreviewWindow *OpenPreview(const TWavLayout &Layout)
    {
        Input = WriteWav(QStringLiteral("in.wav"), Layout);
        ChooseInput(Input);
        EXPECT_TRUE(PreviewAction()->isEnabled());
        QTest::keyClick(Form.get(), Qt::Key_F5);
        TPreviewWindow *preview = Form->GetPreview();
        EXPECT_NE(preview, nullptr);
        if (preview) {
            preview->OutputDevice = [] { return QAudioDevice(); };
            // The offscreen platform leaves the opener active.
            QApplication::setActiveWindow(preview);
            EXPECT_TRUE(QTest::qWaitForWindowActive(preview));
        }
        return preview;
    }

    template<typename T> static T *In(QWidget *Window, const char *Name)
    {
        T *child = Window->findChild<T *>(QString::fromLatin1(Name));
        EXPECT_NE(child, nullptr) << Name;
        return child;
    }

    QString Input;
};

TEST_F(PreviewWindowTest, ToolsMenuSitsBetweenFileAndHelpWithPreviewOnF5)
{
    QStringList titles;
    for (QAction *menu : Form->menuBar()->actions())
        titles << menu->text();
    EXPECT_EQ(titles, QStringList({"&File", "&Tools", "&Help"}));
    EXPECT_EQ(PreviewAction()->text(), QStringLiteral("&Preview..."));
    EXPECT_EQ(PreviewAction()->shortcut(), QKeySequence(Qt::Key_F5));
}

TEST_F(PreviewWindowTest, PreviewNeedsAPlayableInputAndNoJob)
{
    EXPECT_FALSE(PreviewAction()->isEnabled());
    QTest::keyClick(Form.get(), Qt::Key_F5);
    EXPECT_EQ(Form->GetPreview(), nullptr);

    struct TCase
    {
        const char *Name;
        TWavLayout Layout;
        bool Enabled;
    };
    const TCase cases[] = {
            {"stereo", {.Data = Stereo16(1000)}, true},
            {"mono", {.Channels = 1, .Data = Bytes(2000)}, false},
            {"16-bit in 8-byte frames", {.BlockAlign = 8, .Data = Bytes(2000)}, false},
            {"broken head", {.Data = Bytes(400), .WithFmt = false}, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ChooseInput(WriteWav(QStringLiteral("%1.wav").arg(c.Name), c.Layout));
        EXPECT_EQ(PreviewAction()->isEnabled(), c.Enabled);
    }

    // During a job: disabled, and an open preview closes.
    ChooseInput(WriteWav(QStringLiteral("long.wav"), {.Data = Stereo16(Rate * 2)}));
    QTest::keyClick(Form.get(), Qt::Key_F5);
    QPointer<TPreviewWindow> preview = Form->GetPreview();
    ASSERT_NE(preview, nullptr);
    ChooseOutput(Path(QStringLiteral("out.wav")));
    bool enabledInJob = true;
    bool previewInJob = true;
    QTimer::singleShot(0, Form.get(), [&] {
        enabledInJob = PreviewAction()->isEnabled();
        previewInJob = preview && preview->isVisible();
    });
    PressStart();
    EXPECT_FALSE(enabledInJob);
    EXPECT_FALSE(previewInJob);
    EXPECT_TRUE(PreviewAction()->isEnabled());
}

// Without an output device Play says so and plays nothing; the window stays
// usable for looking: the position moves, the time and the meter follow.
TEST_F(PreviewWindowTest, WithoutAnOutputDeviceItSaysSoAndStillShowsThePosition)
{
    TPreviewWindow *preview = OpenPreview({.Data = Stereo16(Frames)});
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(preview->IsOpen());
    QTest::keyClick(preview, Qt::Key_Space);
    EXPECT_FALSE(preview->IsPlaying());
    EXPECT_EQ(In<QLabel>(preview, "StatusLabel")->text(), QStringLiteral("No audio output device"));
    EXPECT_TRUE(IsRed(In<QLabel>(preview, "StatusLabel")));
    QTest::mouseClick(In<QPushButton>(preview, "PlayButton"), Qt::LeftButton);
    EXPECT_FALSE(preview->IsPlaying());

    auto *slider = In<QSlider>(preview, "PositionSlider");
    EXPECT_EQ(slider->maximum(), int(Frames * 1000ull / Rate));
    const QString startTime = In<QLabel>(preview, "TimeLabel")->text();
    EXPECT_EQ(startTime, QStringLiteral("0:00.0 / 0:08.0"));
    slider->setValue(6500);
    EXPECT_EQ(preview->Device().Position(), Rate * 13 / 2);
    EXPECT_EQ(In<QLabel>(preview, "TimeLabel")->text(), QStringLiteral("0:06.5 / 0:08.0"));
    // The meter shows the action of the block at the position.
    const double action = preview->Device().ActionDb();
    EXPECT_GT(action, -20.0);
    EXPECT_EQ(In<TALProgressBar>(preview, "Meter")->Position(), int32_t(std::trunc(action)));
}

// The main window's level and mode reach the preview at once.
TEST_F(PreviewWindowTest, FollowsTheMainWindowsLevelAndMode)
{
    TPreviewWindow *preview = OpenPreview({.Data = Stereo16(Frames)});
    ASSERT_NE(preview, nullptr);
    In<QSlider>(preview, "PositionSlider")->setValue(6000);
    const double before = preview->Device().ActionDb();

    Child<QScrollBar>("LevelBar")->setValue(-175);
    EXPECT_EQ(preview->GetSource().LevelDb(), -17.5);
    EXPECT_NE(In<QLabel>(preview, "SettingsLabel")->text().indexOf(QStringLiteral("-17.5 dB")), -1);
    // A lower reference level makes the detector see more: the action rises.
    EXPECT_GT(preview->Device().ActionDb(), before);
    EXPECT_EQ(preview->Device().Position(), Rate * 6);

    QTest::mouseClick(Child<QRadioButton>("ModeItemCX15"), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(preview->GetSource().Mode(), TCXMode::CX15);
    EXPECT_NE(In<QLabel>(preview, "SettingsLabel")->text().indexOf(QStringLiteral("CX 15")), -1);
}

TEST_F(PreviewWindowTest, ABButtonSwitchesTheStream)
{
    TPreviewWindow *preview = OpenPreview({.Data = Stereo16(2000)});
    ASSERT_NE(preview, nullptr);
    auto *ab = In<QPushButton>(preview, "ABButton");
    EXPECT_EQ(preview->Device().Stream(), TPreviewStream::Decoded);
    QTest::mouseClick(ab, Qt::LeftButton);
    EXPECT_EQ(preview->Device().Stream(), TPreviewStream::Original);
    EXPECT_EQ(In<QLabel>(preview, "StreamLabel")->text(),
              QStringLiteral("A: the capture as it is"));
    QTest::mouseClick(ab, Qt::LeftButton);
    EXPECT_EQ(preview->Device().Stream(), TPreviewStream::Decoded);
}

// Real playback, where a sound server offers an output (a desktop, or a
// null sink started by hand); skipped on machines without one, such as CI.
TEST_F(PreviewWindowTest, PlaysIntoTheDefaultOutputWhereThereIsOne)
{
    if (QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "no audio output device";
    TPreviewWindow *preview = OpenPreview({.Data = Stereo16(Rate * 3)});
    ASSERT_NE(preview, nullptr);
    preview->OutputDevice = [] { return QMediaDevices::defaultAudioOutput(); };
    In<QSlider>(preview, "PositionSlider")->setValue(1000);
    QTest::keyClick(preview, Qt::Key_Space);
    auto *status = In<QLabel>(preview, "StatusLabel");
    ASSERT_TRUE(preview->IsPlaying()) << status->text().toStdString();
    EXPECT_EQ(status->text(), QStringLiteral("Playing"));
    auto *slider = In<QSlider>(preview, "PositionSlider");
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->value() > 1300; }, 3000));
    QTest::keyClick(preview, Qt::Key_Space);
    EXPECT_FALSE(preview->IsPlaying());
    EXPECT_EQ(status->text(), QStringLiteral("Stopped"));
    QTest::keyClick(preview, Qt::Key_Space);
    EXPECT_EQ(status->text(), QStringLiteral("Playing"));
    QTest::mouseClick(In<QPushButton>(preview, "ABButton"), Qt::LeftButton);
    EXPECT_TRUE(preview->IsPlaying());
    // Played to the end, it stops by itself at the end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !preview->IsPlaying(); }, 5000));
    EXPECT_EQ(slider->value(), slider->maximum());
    EXPECT_EQ(In<QPushButton>(preview, "PlayButton")->text(), QStringLiteral("Play"));
    EXPECT_EQ(status->text(), QStringLiteral("Stopped"));
}

// A capture of three hours (a sparse file: the disk holds only its head),
// the position jumping to a click in the slider, Escape closing the window.
TEST_F(PreviewWindowTest, HoursReadAsHoursAClickJumpsThereAndEscapeCloses)
{
    constexpr uint64_t hours3 = uint64_t(Rate) * 3 * 3600;
    Bytes head = Slice(BuildWav({.Data = Bytes(4)}), 0, 44);
    const uint32_t dataBytes = uint32_t(hours3 * 4);
    std::memcpy(head.data() + 4, Le32(36 + dataBytes).data(), 4);
    std::memcpy(head.data() + 40, Le32(dataBytes).data(), 4);
    Input = Path(QStringLiteral("three hours.wav"));
    ASSERT_TRUE(WriteBytes(Input, head));
    std::filesystem::resize_file(Input.toStdString(), 44 + uint64_t(dataBytes));
    ChooseInput(Input);
    QTest::keyClick(Form.get(), Qt::Key_F5);
    QPointer<TPreviewWindow> preview = Form->GetPreview();
    ASSERT_NE(preview, nullptr);
    preview->OutputDevice = [] { return QAudioDevice(); };
    QApplication::setActiveWindow(preview);
    ASSERT_TRUE(QTest::qWaitForWindowActive(preview));

    auto *time = In<QLabel>(preview, "TimeLabel");
    EXPECT_EQ(time->text(), QStringLiteral("0:00:00.0 / 3:00:00.0"));

    // A click three quarters along the groove: the position goes there
    // (2:15:00 give or take the handle's width), not 10 s on.
    auto *slider = In<QSlider>(preview, "PositionSlider");
    const QPoint at(slider->width() * 3 / 4, slider->height() / 2);
    QTest::mouseClick(slider, Qt::LeftButton, {}, at);
    const double fraction = double(preview->Device().Position()) / double(hours3);
    EXPECT_NEAR(fraction, 0.75, 0.05);
    EXPECT_TRUE(time->text().startsWith(QStringLiteral("2:"))) << time->text().toStdString();
    EXPECT_TRUE(time->text().endsWith(QStringLiteral(" / 3:00:00.0")));
    EXPECT_EQ(slider->value(), int(preview->Device().Position() * 1000 / Rate));

    // A short capture keeps minutes.
    QTest::keyClick(preview, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(preview.isNull()) << "Escape closes the preview";
    ChooseInput(WriteWav(QStringLiteral("short.wav"), {.Data = Stereo16(Rate * 2)}));
    // The closed preview left no window active; F5 goes to the active one.
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    QTest::keyClick(Form.get(), Qt::Key_F5);
    ASSERT_NE(Form->GetPreview(), nullptr);
    EXPECT_EQ(In<QLabel>(Form->GetPreview(), "TimeLabel")->text(),
              QStringLiteral("0:00.0 / 0:02.0"));
}
