// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Preview.h"

#include "app/FloatFormat.h"
#include "app/ReadableText.h"
#include "controls/ALProgressBar.h"
#include "controls/Contrast.h"
#include "controls/TColor.h"
#include "open/AcceptanceTexts.h"

#include <QApplication>
#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMediaDevices>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Often enough for the meter and the slider to look continuous.
constexpr int FollowMs = 40;

// m:ss.t, or h:mm:ss.t when Hours (a capture of an hour or more, so that
// the position and the length read alike).
QString TimeText(uint64_t Frame, uint32_t Rate, bool Hours)
{
    // Works in whole tenths of a second, and a zero Rate gives zero instead of dividing by it;
    // 132300 frames at 44100 Hz give 30 tenths, shown as "0:03.0".
    const uint64_t tenths = Rate ? Frame * 10 / Rate : 0;
    const QString seconds = QStringLiteral("%1.%2")
                                    .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
                                    .arg(tenths % 10);
    // Without Hours the minutes are not wrapped at 60, so they keep counting past the hour.
    if (!Hours)
        return QStringLiteral("%1:%2").arg(tenths / 600).arg(seconds);
    // For example, 37000 tenths give 1 hour, 61 % 60 = 1 minute and 3700 % 60 = 40 seconds, which
    // reads "1:01:40.0".
    return QStringLiteral("%1:%2:%3")
            .arg(tenths / 36000)
            .arg(tenths / 600 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds);
}

// A click in the groove moves the position there, as media players do,
// instead of a page step toward it.
class TJumpToClickStyle : public QProxyStyle
{
public:
    // Answers the hint that names the mouse buttons which set the value directly; the left button
    // is given, and every other hint goes to the base style.
    int styleHint(StyleHint Hint, const QStyleOption *Option, const QWidget *Widget,
                  QStyleHintReturn *Return) const override
    {
        if (Hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(Hint, Option, Widget, Return);
    }
};

// Formats through FormatFixed with the locale's decimal separator, falling back to '.' when the
// locale gives none.
QString Db(double Value)
{
    const QString point = QLocale().decimalPoint();
    return FormatFixed(Value, 3, 1, point.isEmpty() ? QLatin1Char('.') : point.front())
            + QStringLiteral(" dB");
}

} // namespace

// Builds and wires the controls, then opens the capture through the window's acceptance; on
// failure it shows the reason in red and disables playing and seeking, otherwise it sets the
// slider's millisecond range and shows the first position.
TPreviewWindow::TPreviewWindow(const QString &InputPath, TCXMode Mode, double LevelDb,
                               QWidget *Parent)
    : QWidget(Parent, Qt::Window)
    , OutputDevice([] { return QMediaDevices::defaultAudioOutput(); })
{
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QStringLiteral("Preview - ") + InputPath.section(QLatin1Char('/'), -1));

    PositionSlider = new QSlider(Qt::Horizontal, this);
    PositionSlider->setObjectName(QStringLiteral("PositionSlider"));
    // Without a base the proxy follows the application's style.
    auto *jumpStyle = new TJumpToClickStyle;
    // setStyle leaves the style unowned, so the slider is made its parent and deletes it.
    jumpStyle->setParent(PositionSlider);
    PositionSlider->setStyle(jumpStyle);
    TimeLabel = new QLabel(this);
    TimeLabel->setObjectName(QStringLiteral("TimeLabel"));
    PlayButton = new QPushButton(QStringLiteral("Play"), this);
    PlayButton->setObjectName(QStringLiteral("PlayButton"));
    ABButton = new QPushButton(QStringLiteral("A/B"), this);
    ABButton->setObjectName(QStringLiteral("ABButton"));
    StreamLabel = new QLabel(this);
    StreamLabel->setObjectName(QStringLiteral("StreamLabel"));
    Meter = new TALProgressBar(this);
    Meter->setObjectName(QStringLiteral("Meter"));
    Meter->setFixedSize(330, 17);
    Meter->BeginLoading();
    // The meter spans -20 to 10 and starts at its bottom until the first action is shown.
    Meter->SetMax(10);
    Meter->SetMin(-20);
    Meter->SetPosition(-20);
    Meter->SetShowPosText(false);
    Meter->EndLoading();
    ActionLabel = new QLabel(this);
    ActionLabel->setObjectName(QStringLiteral("ActionLabel"));
    SettingsLabel = new QLabel(this);
    SettingsLabel->setObjectName(QStringLiteral("SettingsLabel"));
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setWordWrap(true);
    // Space belongs to Play/Stop, not to whichever button has the focus.
    PlayButton->setFocusPolicy(Qt::NoFocus);
    ABButton->setFocusPolicy(Qt::NoFocus);
    // The arrow keys move the position; a window without a focused control
    // would not see its shortcuts either.
    PositionSlider->setFocus();

    auto *layout = new QVBoxLayout(this);
    auto *position = new QHBoxLayout;
    position->addWidget(PositionSlider, 1);
    position->addWidget(TimeLabel);
    layout->addLayout(position);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(PlayButton);
    buttons->addWidget(ABButton);
    buttons->addWidget(StreamLabel, 1);
    layout->addLayout(buttons);
    auto *meter = new QHBoxLayout;
    meter->addWidget(new QLabel(QStringLiteral("Expander Action"), this));
    meter->addWidget(Meter);
    meter->addWidget(ActionLabel, 1);
    layout->addLayout(meter);
    layout->addWidget(SettingsLabel);
    layout->addWidget(StatusLabel);

    // Polls the sink while playing, so the slider, time and meter follow what is heard; Play
    // starts it and Stop stops it.
    Follow = new QTimer(this);
    Follow->setInterval(FollowMs);
    connect(Follow, &QTimer::timeout, this, &TPreviewWindow::ShowPlaying);
    connect(PlayButton, &QPushButton::clicked, this, &TPreviewWindow::PlayStopClick);
    connect(ABButton, &QPushButton::clicked, this, &TPreviewWindow::ABClick);
    connect(PositionSlider, &QSlider::valueChanged, this, &TPreviewWindow::SliderChanged);
    // During a drag valueChanged only updates the time, and a release may not change the value
    // again, so the release itself delivers the seek.
    connect(PositionSlider, &QSlider::sliderReleased, this,
            [this] { SliderChanged(PositionSlider->value()); });
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, this, &TPreviewWindow::PlayStopClick);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    // Mode and level reach the source before it opens, so its first block already uses them.
    Source.SetMode(Mode);
    Source.SetLevel(LevelDb);
    // Through the window's own acceptance, with a reader of its own.
    Opened = OpenWindowInput(QFile::encodeName(InputPath).toStdString());
    // Opened is declared before Source, so the reader it holds outlives the source that reads from
    // it.
    if (Opened->Source)
        Source.Open(*Opened->Source);
    // The device exists even when the source failed, because ShowStream and later calls
    // dereference it.
    FDevice = std::make_unique<TPreviewDevice>(Source);
    // Unbuffered: bytes read ahead into a buffer would miss a later A/B switch.
    FDevice->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    ShowStream();
    ShowSettings();
    if (!Source.IsOpen()) {
        // When the acceptance gives no reason, the generic text is used; the path follows either
        // one.
        const char *text = Opened->WindowText ? Opened->WindowText : SCannotOpen;
        StatusLabel->setText(QString::fromUtf8(text) + InputPath);
        ShowStatusInRed(true);
        PlayButton->setEnabled(false);
        ABButton->setEnabled(false);
        PositionSlider->setEnabled(false);
        return;
    }
    const uint32_t rate = Source.SampleRate();
    // The slider counts milliseconds, capped to int; 441000 frames at 44100 Hz give 10000 ms, with
    // arrow keys stepping 1 s and page keys 10 s.
    PositionSlider->setRange(
            0, int(std::min<uint64_t>(Source.TotalFrames() * 1000 / rate, uint64_t(INT32_MAX))));
    PositionSlider->setSingleStep(1000);
    PositionSlider->setPageStep(10000);
    // Fills the slider, time and meter with the action of the first block.
    SeekTo(0);
    StatusLabel->setText(
            QStringLiteral("The expander runs from %1 s before the position, so that it has "
                           "settled when the position is heard.")
                    .arg(TPreviewSource::LeadInMs / 1000));
    // The device is checked at opening so the notice shows before Play; Play asks again, so a
    // device added later is found.
    if (OutputDevice().isNull())
        ShowNoOutput();
}

TPreviewWindow::~TPreviewWindow()
{
    // The sink pulls from the device: it stops before the device goes.
    Stop();
}

void TPreviewWindow::SetMode(TCXMode Mode)
{
    Source.SetMode(Mode);
    ShowSettings();
    // Stopped, the meter shows the action at the position with the new mode.
    if (!IsPlaying() && Source.IsOpen())
        SeekTo(FDevice->Position());
}

void TPreviewWindow::SetLevel(double Db)
{
    Source.SetLevel(Db);
    ShowSettings();
    // Same as SetMode: a stopped window reseeks so the meter reflects the new level.
    if (!IsPlaying() && Source.IsOpen())
        SeekTo(FDevice->Position());
}

void TPreviewWindow::ShowSettings()
{
    // Any mode other than CX15 is labelled CX 20.
    SettingsLabel->setText((Source.Mode() == TCXMode::CX15 ? QStringLiteral("CX 15 (LaserDisc)")
                                                           : QStringLiteral("CX 20 (Vinyl Discs)"))
                           + QStringLiteral(", reference level ") + Db(Source.LevelDb()));
}

void TPreviewWindow::ShowStream()
{
    StreamLabel->setText(FDevice->Stream() == TPreviewStream::Original
                                 ? QStringLiteral("A: the capture as it is")
                                 : QStringLiteral("B: decoded"));
}

void TPreviewWindow::ABClick()
{
    // The device reads unbuffered, so its next read already serves the other stream.
    FDevice->SetStream(FDevice->Stream() == TPreviewStream::Original ? TPreviewStream::Decoded
                                                                     : TPreviewStream::Original);
    ShowStream();
}

void TPreviewWindow::PlayStopClick()
{
    if (IsPlaying())
        Stop();
    else
        Play();
}

void TPreviewWindow::ShowNoOutput()
{
    StatusLabel->setText(QString::fromUtf8(SNoAudioOutput));
    ShowStatusInRed(true);
}

void TPreviewWindow::ShowStatusInRed(bool Red)
{
    // Starts from the application's palette for the label, so false restores the normal colours; a
    // face is filled only when the readable red needs one.
    QPalette palette = QApplication::palette(StatusLabel);
    std::optional<QColor> face;
    if (Red) {
        const TReadableText red = ReadableOnFace(
                Qt::red, palette.color(QPalette::Active, QPalette::Window), kStepsThatKeepTheHue);
        palette.setColor(QPalette::WindowText, red.Text);
        face = red.Face;
        if (face)
            palette.setColor(QPalette::Window, *face);
    }
    StatusLabel->setPalette(palette);
    StatusLabel->setAutoFillBackground(face.has_value());
}

void TPreviewWindow::Play()
{
    if (IsPlaying() || !Source.IsOpen())
        return;
    const QAudioDevice output = OutputDevice();
    if (output.isNull()) {
        ShowNoOutput();
        return;
    }
    // Asks for stereo float first and falls back to Int16 when the device refuses; the device is
    // told the same format so its bytes match what the sink expects.
    QAudioFormat format;
    format.setSampleRate(int(Source.SampleRate()));
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    FDevice->SetSampleFormat(TPreviewDevice::TSampleFormat::Float32);
    if (!output.isFormatSupported(format)) {
        format.setSampleFormat(QAudioFormat::Int16);
        FDevice->SetSampleFormat(TPreviewDevice::TSampleFormat::Int16);
    }
    // From the end, play starts again at the beginning.
    const uint64_t from = FDevice->Finished() ? 0 : FDevice->Position();
    // Seeking again resets the device at the chosen frame before the sink starts reading.
    SeekTo(from);

    Sink = new QAudioSink(output, format, this);
    // bytesForDuration takes microseconds: at 48000 Hz float stereo, 100 ms is 4800 frames of 8
    // bytes, 38400 bytes.
    Sink->setBufferSize(format.bytesForDuration(SinkBufferMs * 1000));
    connect(Sink, &QAudioSink::stateChanged, this, &TPreviewWindow::SinkStateChanged);
    Sink->start(FDevice.get());
    // A sink that fails to start is removed through Stop before the notice is shown.
    if (Sink->error() != QAudio::NoError) {
        Stop();
        ShowNoOutput();
        return;
    }
    ShowStatusInRed(false);
    StatusLabel->setText(QStringLiteral("Playing"));
    PlayButton->setText(QStringLiteral("Stop"));
    Follow->start();
}

void TPreviewWindow::Stop()
{
    if (!Sink)
        return;
    // What was heard last is where play resumes.
    const uint64_t heard = PlayedNow().Frame;
    ShowPlaying();
    Follow->stop();
    QAudioSink *sink = Sink;
    // Sink is cleared and disconnected first, so IsPlaying is false and the stop's own state
    // change is ignored; deleteLater because Stop can run inside the sink's signal.
    Sink = nullptr;
    sink->disconnect(this);
    sink->stop();
    sink->deleteLater();
    PlayButton->setText(QStringLiteral("Play"));
    StatusLabel->setText(QStringLiteral("Stopped"));
    // The device has read ahead by the sink's buffer, so it goes back to what was heard; a
    // finished device stays finished so the next Play starts at 0.
    if (!FDevice->Finished())
        SeekTo(std::min(heard, FDevice->Position()));
}

void TPreviewWindow::SinkStateChanged(QAudio::State State)
{
    // The stop and start of a seek while playing are neither the end nor a failure.
    if (Restarting || !Sink)
        return;
    // Idle with a finished device is the capture's end; Stop skips its seek then, so the end
    // position is shown here.
    if (State == QAudio::IdleState && FDevice->Finished()) {
        Stop();
        ShowAt(Source.TotalFrames(), FDevice->ActionDb());
    } else if (State == QAudio::StoppedState && Sink->error() != QAudio::NoError) {
        Stop();
        ShowNoOutput();
    }
}

void TPreviewWindow::SetPositionMs(qint64 Ms)
{
    // Clamped to the slider's range; the resulting valueChanged performs the seek through
    // SliderChanged.
    PositionSlider->setValue(int(std::clamp<qint64>(Ms, 0, PositionSlider->maximum())));
}

void TPreviewWindow::SliderChanged(int Ms)
{
    // MovingSlider stops ShowAt's own moves of the slider from seeking again.
    if (MovingSlider || !Source.IsOpen())
        return;
    // Milliseconds to frames: 1500 ms at 44100 Hz is frame 66150.
    const uint64_t frame = uint64_t(Ms) * Source.SampleRate() / 1000;
    // While dragging only the time follows; the seek comes on release.
    if (PositionSlider->isSliderDown()) {
        ShowTime(frame);
        return;
    }
    if (!IsPlaying()) {
        SeekTo(frame);
        return;
    }
    // The sink's buffered audio belongs to the old position: start it anew.
    Restarting = true;
    Sink->stop();
    SeekTo(frame);
    Sink->start(FDevice.get());
    Restarting = false;
}

void TPreviewWindow::SeekTo(uint64_t Frame)
{
    FDevice->Seek(Frame);
    ShowAt(FDevice->Position(), FDevice->ActionDb());
}

TPreviewDevice::TPlayed TPreviewWindow::PlayedNow() const
{
    // The sink's played microseconds become frames and then bytes, which the device maps to the
    // frame and action heard; 500000 µs at 48000 Hz is 24000 frames.
    const qint64 frames = qint64(double(Sink->processedUSecs()) * Source.SampleRate() / 1e6);
    return FDevice->PlayedAt(frames * FDevice->BytesPerFrame());
}

void TPreviewWindow::ShowPlaying()
{
    if (!Sink)
        return;
    const TPreviewDevice::TPlayed played = PlayedNow();
    ShowAt(played.Frame, played.ActionDb);
}

void TPreviewWindow::ShowTime(uint64_t Frame)
{
    const uint32_t rate = Source.SampleRate();
    // Both times use hours once the capture lasts an hour or more, so the position and the length
    // read alike.
    const bool hours = Source.TotalFrames() >= uint64_t(rate) * 3600;
    TimeLabel->setText(TimeText(Frame, rate, hours) + QStringLiteral(" / ")
                       + TimeText(Source.TotalFrames(), rate, hours));
}

void TPreviewWindow::ShowAt(uint64_t Frame, double ActionDb)
{
    const uint32_t rate = Source.SampleRate();
    // While the user drags, the thumb stays under the pointer and only the time follows.
    if (!PositionSlider->isSliderDown()) {
        MovingSlider = true;
        PositionSlider->setValue(int(std::min<uint64_t>(Frame * 1000 / rate, INT32_MAX)));
        MovingSlider = false;
    }
    ShowTime(Frame);
    // A NaN action leaves the meter as it was; other values are truncated and clamped to ±1000 so
    // the cast to int cannot overflow.
    if (!std::isnan(ActionDb))
        Meter->SetPosition(int32_t(std::clamp(std::trunc(ActionDb), -1000.0, 1000.0)));
    ActionLabel->setText(Db(ActionDb));
}
