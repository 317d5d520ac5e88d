// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PreviewDevice.h"
#include "cx/cxmode.h"
#include "decode/PreviewSource.h"
#include "open/InputAcceptance.h"

#include <QAudio>
#include <QAudioDevice>
#include <QWidget>

#include <functional>
#include <memory>

class QAudioSink;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class TALProgressBar;

// The text shown when no audio can be played.
inline constexpr char SNoAudioOutput[] = "No audio output device";

// Listening before a decode: plays the chosen capture from any position,
// as it is (A) or decoded (B), with the mode and level that the opening
// window pushes in (SetMode, SetLevel) acting from the next 20 ms block.
//
// Audio goes to the default output through a QAudioSink pulling from a
// TPreviewDevice. Without an output device, or when the sink fails, the
// window says so and still shows the position, the time and the expander
// action at the position.
class TPreviewWindow : public QWidget
{
    Q_OBJECT

public:
    // Asked of the sink (PulseAudio granted 64 ms): smaller buffers
    // underran on a busy machine. With the 20 ms blocks a change is heard
    // within about 100 ms plus what the sound server adds.
    static constexpr int SinkBufferMs = 100;

    TPreviewWindow(const QString &InputPath, TCXMode Mode, double LevelDb,
                   QWidget *Parent = nullptr);
    ~TPreviewWindow() override;

    // The output device, asked at every Play; tests replace it.
    std::function<QAudioDevice()> OutputDevice;

    bool IsOpen() const { return Source.IsOpen(); }
    void SetMode(TCXMode Mode);
    void SetLevel(double Db);

    void Play();
    void Stop();
    void PlayStopClick();
    void ABClick();
    bool IsPlaying() const { return Sink != nullptr; }
    // Moves to Ms into the capture, playing or not.
    void SetPositionMs(qint64 Ms);

    TPreviewDevice &Device() { return *FDevice; }
    const TPreviewSource &GetSource() const { return Source; }

private:
    void SinkStateChanged(QAudio::State State);
    void ShowNoOutput();
    // Errors in a red that reads on the palette in use; false: its own text colour.
    void ShowStatusInRed(bool Red);
    // Position slider, time and meter from the device: what is playing
    // (by the sink's count) or, when stopped, the next block.
    void ShowPlaying();
    // What the sink has played, by its own count (needs Sink).
    TPreviewDevice::TPlayed PlayedNow() const;
    void ShowAt(uint64_t Frame, double ActionDb);
    // "position / length" in the time label.
    void ShowTime(uint64_t Frame);
    void ShowStream();
    void ShowSettings();
    void SliderChanged(int Ms);
    void SeekTo(uint64_t Frame);

    std::unique_ptr<TOpenedInput> Opened; // the capture, read through its own source
    TPreviewSource Source;
    std::unique_ptr<TPreviewDevice> FDevice;
    QAudioSink *Sink = nullptr; // child while playing
    QSlider *PositionSlider = nullptr;
    QLabel *TimeLabel = nullptr;
    QPushButton *PlayButton = nullptr;
    QPushButton *ABButton = nullptr;
    QLabel *StreamLabel = nullptr;
    TALProgressBar *Meter = nullptr;
    QLabel *ActionLabel = nullptr;
    QLabel *SettingsLabel = nullptr;
    QLabel *StatusLabel = nullptr;
    QTimer *Follow = nullptr;
    bool Restarting = false; // the sink's stop during a seek is not the end
    bool MovingSlider = false; // set while the window moves the slider itself
};
