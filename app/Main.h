// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PlatformServices.h"
#include "cx/cxmode.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>

#include "controls/TColor.h"

namespace Ui {
class TForm1;
}
class QButtonGroup;
class QCloseEvent;
class QKeyEvent;
class QUrl;
class TAboutBox;
class TPreviewWindow;
class TCXCalc;
class TWavFileIn;
class TWavFileOut;

// Folder part of Path up to and including its last '/'; empty without one.
QString DirectoryOf(const QString &Path);
// Folder of the running executable, with its trailing '/'.
QString ExeDirectory();
// The local help page beside the executable, as a file:// URL.
QUrl HelpPageUrl();
// The product's home page (host from the build setting OSTREL_HOMEPAGE_HOST).
QUrl HomePageUrl();

// The decoder window. It owns the reader, the writer and the CX processor,
// lets the user choose an input and an output file, and runs a decode job
// inside the Start button's click, pumping the event queue once per block so
// that Abort, the level slider and the mode group act between blocks.
//
// While a job runs (Running), the commands that would replace its files are
// disabled: the two file buttons and File > Open / Save. Closing the window
// during a job aborts it; the job finishes the block in hand, writes a valid
// file, and the window closes when the job has returned.
//
// Dialogs, the overwrite question and the shell's "open" go through Services,
// which must outlive the window.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm1(TPlatformServices &Services, QWidget *Parent = nullptr);
    ~TForm1() override;

    // The About box that About1Click shows; not owned. Null: About does nothing.
    void SetAboutBox(TAboutBox *Box) { AboutBox = Box; }

    // Handlers, named after their controls.
    void InputFileButtonClick() { FileOpenInExecute(); }
    void Open1Click() { FileOpenInExecute(); }
    void OutPutFileButtonClick() { FileOpenOutExecute(); }
    void Save1Click() { FileOpenOutExecute(); }
    void StartButtonClick();
    void Exit1Click();
    void Help2Click() { ShowHelp(); }
    void ShowOstrelCXHomepage1Click();
    void About1Click();
    void LevelBarChange();
    void ModeGroupClick();
    // Tools > Preview (F5): a preview window for the chosen input, following
    // the mode and the level. Enabled with an accepted input and no job.
    void Preview1Click();

    // Chooses, opens and checks the input; every problem becomes a red text.
    void FileOpenInExecute();
    // The same acceptance for a path that came without the dialog (the
    // program's argument, a dropped file): what File > Open does after the
    // dialog returned Path. False, and nothing changes, while a job runs.
    bool OpenInputFile(const QString &Path);
    // Proposes a name, asks before overwriting and creates the output.
    void FileOpenOutExecute();

    // Read access for checks.
    bool IsRunning() const { return Running; }
    bool IsAborted() const { return Aborted; }
    // True while RunJob is on the stack (the block loop and its pumps).
    bool IsJobActive() const { return JobActive; }
    const QString &GetInputName() const { return InputName; }
    const QString &GetOutputName() const { return OutputName; }
    TCXMode GetProcessingMode() const { return ProcessingMode; }
    uint32_t GetTimerPeriod() const { return TimerPeriod; }
    const QString &GetVersionText() const { return VersionText; }
    const TCXCalc &GetCXCalc() const { return *CXCalc; }
    const TWavFileIn &GetWavIn() const { return *WavIn; }
    const TWavFileOut &GetWavOut() const { return *WavOut; }
    const TFileDialogSettings &GetOpenDialog1() const { return OpenDialog1; }
    const TFileDialogSettings &GetSaveDialog1() const { return SaveDialog1; }
    TPreviewWindow *GetPreview() const;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    // A new palette draws the file glyphs' arrows anew.
    void changeEvent(QEvent *Event) override;
    // One local file dropped on the window is taken as File > Open takes it.
    void dragEnterEvent(QDragEnterEvent *Event) override;
    void dropEvent(QDropEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    // Key preview: sees every key press meant for this window before the
    // focused control does, without consuming it.
    void FormKeyDown(QKeyEvent *Event);
    void ShowHelp();

    void ClearInputTexts();
    // File > Open's acceptance of a chosen path, from "processing..." on.
    void AcceptChosenInput(const QString &Chosen);
    void ShowWavParams();
    void ResetMeter();
    // Puts the time label behind the done label's text when that text
    // reaches into it, so the two never overlap.
    void PlaceTimeLabel();

    void AbortTransition();
    void RunJob();
    // The processor's report after each block: meter and Label7 take the
    // block's values at once; during a job the screen follows at the display's
    // rate (see ShowAction), and the job's end shows the last block's values.
    void ShowAction(double ActionDb);
    // Lets the meter and Label7 paint (true) or only hold their values.
    void SetActionPaintsEnabled(bool Enabled);
    void SetFileCommandsEnabled(bool Enabled);
    void ShowFileGlyphs();
    void SetPreviewEnabled();
    // Text colour of a control in its active and inactive states; the
    // disabled state keeps the style's grey. An explicit colour (the red) is
    // drawn in the nearest colour of its hue that reads at 4.5:1 on what the
    // style paints behind it, on a face of its own where the palette's
    // leaves none.
    void SetFontColor(QWidget *Control, TColor Color);

    TPlatformServices &Services;
    std::unique_ptr<Ui::TForm1> ui;
    QButtonGroup *ModeButtons = nullptr; // child of the window
    TAboutBox *AboutBox = nullptr;

    std::unique_ptr<TWavFileIn> WavIn;
    std::unique_ptr<TWavFileOut> WavOut;
    std::unique_ptr<TCXCalc> CXCalc;

    TFileDialogSettings OpenDialog1;
    TFileDialogSettings SaveDialog1;

    QString VersionText;
    QString InputName;
    QString OutputName;
    TCXMode ProcessingMode {}; // none until the mode group is read
    uint32_t TimerPeriod = 0;
    // Since the action was last painted during the job; invalid before its first block.
    QElapsedTimer ActionFrameClock;
    qint64 ActionFrameMs = 16;
    QRect TimeLabelPlace; // the form's geometry of TimeLabel
    bool Running = false;
    bool Aborted = false;
    bool JobActive = false;
    bool CloseRequested = false;
    bool Centred = false;
    bool InputAccepted = false; // the chosen input is one a preview can play
    QPointer<TPreviewWindow> Preview; // a child window while open
    // Each control's SetFontColor colour, made anew for a new palette.
    QHash<QWidget *, TColor> FontColors;
    bool InPaletteChange = false;
};
