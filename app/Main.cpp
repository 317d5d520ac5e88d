// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Main.h"

#include "app/About.h"
#include "app/ElidedText.h"
#include "app/FloatFormat.h"
#include "app/FormFonts.h"
#include "app/GetExeVersionUnit.h"
#include "app/Preview.h"
#include "app/ReadableText.h"
#include "app/WindowTexts.h"
#include "controls/ALProgressBar.h"
#include "controls/Contrast.h"
#include "cx/ReferenceLevel.h"
#include "cx/cxcalc.h"
#include "decode/DecodeJob.h"
#include "decode/mmclock.h"
#include "open/InputAcceptance.h"
#include "open/OutputNames.h"
#include "open/OutputRefusal.h"
#include "open/OutputRuleTexts.h"
#include "ostrel_version.h"
#include "ui_Main.h"
#include "wav/WavFileIn.h"
#include "wav/WavFileOut.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

// The glyphs and the icon live in this library's resources.
static void InitAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace {

const QString kInitialInputName = QStringLiteral("input.wav");
const QString kNoFileSelected = QString::fromUtf8(SNoFileSelected);
// Installed under share/, found from the program's folder (see app/CMakeLists.txt).
const QString kHelpPage = QStringLiteral(OSTREL_HELP_FROM_PROGRAM "/helpostrelcxaudiodecoder.htm");
const QString kConfirmOverwrite = QString::fromUtf8(SConfirmOverwrite);

std::string LocalPath(const QString &Name)
{
    return QFile::encodeName(Name).toStdString();
}

QChar DecimalPoint()
{
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.front();
}

// The meter takes whole dB, truncated toward zero; values beyond int range
// saturate so that the meter's own clamp decides.
int32_t MeterPosition(double ActionDb)
{
    if (ActionDb >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (ActionDb <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::trunc(ActionDb));
}

// The file glyphs draw their arrows, which stand on the button face, in a
// key colour of their own; it becomes black, or on a face where black does
// not read, the grey nearest to it that does.
constexpr QRgb kArrowKey = 0xFF000001u;

QIcon FileGlyph(const QString &Resource, const QColor &Arrow)
{
    QImage image = QImage(Resource).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::replace(line, line + image.width(), kArrowKey, Arrow.rgb());
    }
    return QIcon(QPixmap::fromImage(image));
}

// A control's own palette: only the roles given; the others follow the desktop.
QPalette OwnRoles(QPalette::ColorRole TextRole, const QColor &Text, QPalette::ColorRole FaceRole,
                  const std::optional<QColor> &Face)
{
    QPalette palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, TextRole, Text);
        if (Face)
            palette.setColor(group, FaceRole, *Face);
    }
    return palette;
}

} // namespace

QString DirectoryOf(const QString &Path)
{
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : Path.left(slash + 1);
}

QString ExeDirectory()
{
    return DirectoryOf(QCoreApplication::applicationFilePath());
}

QUrl HelpPageUrl()
{
    return QUrl::fromLocalFile(QDir::cleanPath(ExeDirectory() + kHelpPage));
}

QUrl HomePageUrl()
{
    return QUrl(QStringLiteral("https://" OSTREL_HOMEPAGE_HOST "/Compandors.htm"));
}

TForm1::TForm1(TPlatformServices &Services, QWidget *Parent)
    : QMainWindow(Parent)
    , Services(Services)
    , ui(std::make_unique<Ui::TForm1>())
{
    InitAppResources();
    ui->setupUi(this);
    ApplyFormFonts(this);
    setWindowIcon(QIcon(QStringLiteral(":/icons/ostrel-cx-decoder.png")));
    // The form gives the client area; the menu bar comes on top of it. The
    // controls keep their places, so a smaller window would hide some.
    resize(896, 381 + ui->MainMenu1->sizeHint().height());
    setMinimumSize(size());

    TALProgressBar *meter = ui->ALProgressBar1;
    meter->BeginLoading();
    meter->SetMax(10);
    meter->SetMin(-20);
    meter->SetPosition(-20);
    meter->SetShowPosText(false);
    meter->EndLoading();

    // The File menu's separator is named "Exit1" (the item after it is
    // "Exit2"), so that it can be found by name like the menu's items.
    for (QAction *item : ui->Menu->actions()) {
        if (item->isSeparator())
            item->setObjectName(QStringLiteral("Exit1"));
    }

    // The slider counts the reference level's grid steps; its label shows
    // the default without a decimal until the slider first moves.
    ui->LevelBar->setRange(ReferenceLevel::MinTenths, ReferenceLevel::MaxTenths);
    ui->LevelBar->setValue(ReferenceLevel::DefaultTenths);
    ui->Label10->setText(QString::number(ReferenceLevel::DefaultDb) + QStringLiteral(" dB"));
    // Scroll bars take the arrow keys the other way round by default; the
    // level rises to the right, keys included.
    ui->LevelBar->setInvertedControls(false);
    // The style draws no focus mark on a scroll bar: frame it while it has the focus.
    // (Focus also moves while the window is torn down: no access through ui.)
    auto *levelFocus = new QFocusFrame(ui->Panel1);
    QScrollBar *level = ui->LevelBar;
    connect(qApp, &QApplication::focusChanged, levelFocus,
            [level, levelFocus](QWidget *, QWidget *Now) {
                levelFocus->setWidget(Now == level ? level : nullptr);
            });
    // Enter and Return press the focused Start/Abort, as Space does.
    ui->StartButton->setAutoDefault(true);
    ShowFileGlyphs();

    ModeButtons = new QButtonGroup(this);
    ModeButtons->addButton(ui->ModeItemCX20, 0);
    ModeButtons->addButton(ui->ModeItemCX15, 1);

    connect(ui->InputFileButton, &QToolButton::clicked, this, &TForm1::InputFileButtonClick);
    connect(ui->OutPutFileButton, &QToolButton::clicked, this, &TForm1::OutPutFileButtonClick);
    connect(ui->Open1, &QAction::triggered, this, &TForm1::Open1Click);
    connect(ui->Save1, &QAction::triggered, this, &TForm1::Save1Click);
    connect(ui->Exit2, &QAction::triggered, this, &TForm1::Exit1Click);
    connect(ui->Help2, &QAction::triggered, this, &TForm1::Help2Click);
    connect(ui->ShowOstrelCXHomepage1, &QAction::triggered, this,
            &TForm1::ShowOstrelCXHomepage1Click);
    connect(ui->About1, &QAction::triggered, this, &TForm1::About1Click);
    connect(ui->Preview1, &QAction::triggered, this, &TForm1::Preview1Click);
    connect(ui->StartButton, &QPushButton::clicked, this, &TForm1::StartButtonClick);
    connect(ui->LevelBar, &QScrollBar::valueChanged, this, &TForm1::LevelBarChange);
    connect(ModeButtons, &QButtonGroup::idToggled, this, [this](int, bool Checked) {
        if (Checked)
            ModeGroupClick();
    });

    VersionText = GetExeVersion();
    ui->WavParamsLabel->clear();

    InputName = kInitialInputName;
    OpenDialog1.Title = QStringLiteral("Read from file");
    OpenDialog1.Filters = {QStringLiteral("WAV sound files (*.wav *.WAV)"),
                           QStringLiteral("all files (*.*) (*)")};
    OpenDialog1.DefaultExt = QStringLiteral("wav");
    OpenDialog1.FileName = InputName;
    SaveDialog1.Title = QStringLiteral("save to file");
    SaveDialog1.Filters = {QStringLiteral("WAV sound files [*.wav] (*.wav *.WAV)"),
                           QStringLiteral("all files [*.*] (*)")};
    SaveDialog1.DefaultExt = QStringLiteral("wav");

    WavIn = std::make_unique<TWavFileIn>();
    WavIn->Filename = LocalPath(InputName);
    WavOut = std::make_unique<TWavFileOut>();
    ui->DoneLabel->hide();
    TimeLabelPlace = ui->TimeLabel->geometry();

    CXCalc = std::make_unique<TCXCalc>();
    CXCalc->OnActionReport = [this](double ActionDb) { ShowAction(ActionDb); };

    TimerPeriod = RequestTimerResolution();
    Running = false;
    Aborted = false;
    setAcceptDrops(true);

    qApp->installEventFilter(this);
}

TForm1::~TForm1() = default;

bool TForm1::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType()) {
        auto *target = static_cast<QWidget *>(Watched);
        // A key press travels up from the focused control to its parents;
        // only its first delivery counts.
        QWidget *focus = QApplication::focusWidget();
        const bool first = focus ? target == focus : target == this;
        if (first && target->window() == this)
            FormKeyDown(static_cast<QKeyEvent *>(Event));
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TForm1::FormKeyDown(QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_F1)
        ShowHelp();
}

void TForm1::showEvent(QShowEvent *Event)
{
    QMainWindow::showEvent(Event);
    if (Centred)
        return;
    Centred = true;
    if (const QScreen *desktop = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(desktop->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TForm1::closeEvent(QCloseEvent *Event)
{
    if (JobActive) {
        // The job's files and buffers live on; let it end the block in hand
        // and write a valid file, then close from StartButtonClick.
        CloseRequested = true;
        if (Running)
            AbortTransition();
        Event->ignore();
        return;
    }
    Event->accept();
}

// The one local file a drag carries; empty for anything else.
static QString DraggedFile(const QMimeData *Data)
{
    if (!Data || !Data->hasUrls() || Data->urls().size() != 1)
        return QString();
    const QUrl url = Data->urls().front();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

void TForm1::dragEnterEvent(QDragEnterEvent *Event)
{
    // Not while a job holds the files, as File > Open is disabled then.
    if (!Running && ui->InputFileButton->isEnabled() && !DraggedFile(Event->mimeData()).isEmpty())
        Event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *Event)
{
    const QString path = DraggedFile(Event->mimeData());
    if (path.isEmpty() || !ui->InputFileButton->isEnabled() || !OpenInputFile(path))
        return;
    Event->acceptProposedAction();
    activateWindow();
}

void TForm1::changeEvent(QEvent *Event)
{
    QMainWindow::changeEvent(Event);
    if (Event->type() != QEvent::PaletteChange || InPaletteChange)
        return;
    // Another desktop palette: the colours made to read on the old one are
    // made anew for this one.
    InPaletteChange = true;
    ShowFileGlyphs();
    for (auto place = FontColors.cbegin(); place != FontColors.cend(); ++place)
        SetFontColor(place.key(), place.value());
    InPaletteChange = false;
}

void TForm1::ShowFileGlyphs()
{
    // Both buttons paint the same faces; the arrows are measured on them.
    QToolButton *input = ui->InputFileButton;
    const TReadableText arrow = ReadableOnButton(*input, Qt::black, QApplication::palette(input),
                                                 kStepsToWhiteOrBlack);
    for (QToolButton *button : {input, ui->OutPutFileButton}) {
        QPalette palette;
        if (arrow.Face) {
            palette.setColor(QPalette::Active, QPalette::Button, *arrow.Face);
            palette.setColor(QPalette::Inactive, QPalette::Button, *arrow.Face);
        }
        button->setPalette(palette);
    }
    ui->InputFileButton->setIcon(FileGlyph(QStringLiteral(":/glyphs/input-file.xpm"), arrow.Text));
    ui->OutPutFileButton->setIcon(
            FileGlyph(QStringLiteral(":/glyphs/output-file.xpm"), arrow.Text));
}

void TForm1::SetFontColor(QWidget *Control, TColor Color)
{
    const QPalette base = QApplication::palette(Control);
    auto *button = qobject_cast<QAbstractButton *>(Control);
    TReadableText shown {ColorToQColor(Color, base), std::nullopt};
    // The red of Abort and of the refusals, on what the style paints behind it.
    if (!IsSystemColor(Color)) {
        shown = button ? ReadableOnButton(*button, shown.Text, base, kStepsThatKeepTheHue)
                       : ReadableOnFace(shown.Text, base.color(QPalette::Active, QPalette::Window),
                                        kStepsThatKeepTheHue);
    }
    if (button) {
        Control->setPalette(
                OwnRoles(QPalette::ButtonText, shown.Text, QPalette::Button, shown.Face));
    } else {
        Control->setPalette(
                OwnRoles(QPalette::WindowText, shown.Text, QPalette::Window, shown.Face));
        Control->setAutoFillBackground(shown.Face.has_value());
    }
    FontColors.insert(Control, Color);
}

void TForm1::SetFileCommandsEnabled(bool Enabled)
{
    ui->InputFileButton->setEnabled(Enabled);
    ui->Open1->setEnabled(Enabled);
    ui->Save1->setEnabled(Enabled);
    SetPreviewEnabled();
    // The output button is enabled again only by the next accepted input.
    if (!Enabled)
        ui->OutPutFileButton->setEnabled(false);
}

void TForm1::FileOpenInExecute()
{
    // The commands are disabled while a job holds the files; a call that
    // still arrives is refused.
    if (Running)
        return;
    ClearInputTexts();
    QString chosen;
    if (!Services.ExecuteOpenDialog(this, OpenDialog1, chosen))
        return;
    AcceptChosenInput(chosen);
}

bool TForm1::OpenInputFile(const QString &Path)
{
    if (Running || Path.isEmpty())
        return false;
    ClearInputTexts();
    // As the dialog hands it over: absolute, so the proposed output lands beside it.
    AcceptChosenInput(QFileInfo(Path).absoluteFilePath());
    return true;
}

void TForm1::ClearInputTexts()
{
    SetFontColor(ui->InputFileLabel, clWindowText);
    ui->DoneLabel->clear();
    ui->TimeLabel->clear();
    ui->WavParamsLabel->clear();
}

void TForm1::AcceptChosenInput(const QString &Chosen)
{
    OpenDialog1.FileName = Chosen;

    // One pump paints the text; the window's other handlers may run here too.
    ShowElided(ui->InputFileLabel, QStringLiteral("processing..."));
    QCoreApplication::processEvents();

    if (Chosen != InputName) {
        InputName = Chosen;
        ShowElided(ui->OutputFileLabel, kNoFileSelected);
        ui->StartButton->setEnabled(false);
    }
    WavIn->Filename = LocalPath(InputName);

    auto reject = [this](const char *Text) {
        SetFontColor(ui->InputFileLabel, clRed);
        ShowElided(ui->InputFileLabel, QString::fromUtf8(Text), InputName);
        // Without an open input a job has nothing to read, also when the same
        // name was chosen again and the output is still open.
        ui->StartButton->setEnabled(false);
        InputAccepted = false;
        SetPreviewEnabled();
    };

    // An input the job will refuse is still taken: the job says why in the
    // done label when started. The label may still be disabled by the last
    // job's end: red text must not be drawn grey.
    const TInputAcceptance accepted = AcceptInput(*WavIn);
    ui->InputFileLabel->setEnabled(true);
    if (accepted.Result == TInputCheck::CannotOpen) {
        reject(accepted.Text);
        return;
    }
    if (accepted.Result == TInputCheck::BadHead || accepted.Result == TInputCheck::BadFormat) {
        reject(accepted.Text);
        ui->WavParamsLabel->clear();
        return;
    }
    SetFontColor(ui->InputFileLabel, clWindowText);
    ShowElided(ui->InputFileLabel, InputName);
    ShowWavParams();
    ResetMeter();
    ui->OutPutFileButton->setEnabled(true);
    InputAccepted = accepted.Result == TInputCheck::Accepted;
    SetPreviewEnabled();
}

void TForm1::PlaceTimeLabel()
{
    const QFontMetrics metrics = ui->DoneLabel->fontMetrics();
    const int textEnd = ui->DoneLabel->x() + metrics.horizontalAdvance(ui->DoneLabel->text())
            + metrics.horizontalAdvance(QStringLiteral("  "));
    QRect place = TimeLabelPlace;
    if (textEnd > place.left()) {
        place.setLeft(textEnd);
        // No room behind a long error text: the line below the status.
        if (place.width() < ui->TimeLabel->fontMetrics().horizontalAdvance(ui->TimeLabel->text()))
            place = TimeLabelPlace.translated(ui->DoneLabel->x() - TimeLabelPlace.left(),
                                              ui->DoneLabel->height() + 4);
    }
    ui->TimeLabel->setGeometry(place);
}

void TForm1::ShowWavParams()
{
    const TWavHeader &header = WavIn->Header();
    ui->WavParamsLabel->setText(QStringLiteral("fs = %1  ch = %2   %3 bit/sample")
                                        .arg(header.SampleRate)
                                        .arg(header.Channels)
                                        .arg(header.BitsPerSample));
}

void TForm1::ResetMeter()
{
    ui->ALProgressBar1->SetPosition(-25);
}

void TForm1::FileOpenOutExecute()
{
    if (Running)
        return;
    ui->DoneLabel->clear();
    ui->TimeLabel->clear();
    ui->StartButton->setEnabled(false);

    OutputName = QString::fromStdString(ProposeOutputName(InputName.toStdString()));
    SaveDialog1.FileName = OutputName;
    QString chosen;
    if (!Services.ExecuteSaveDialog(this, SaveDialog1, chosen))
        return;

    auto refuse = [this] {
        WavOut->Close();
        ui->StartButton->setEnabled(false);
        OutputName.clear();
    };

    // Never offer to empty the chosen input, open or rejected.
    if (InputName != kInitialInputName
        && TOutputRefusal({LocalPath(InputName)}, {LocalPath(chosen)}).Refuses(0)) {
        refuse();
        SetFontColor(ui->OutputFileLabel, clRed);
        ui->OutputFileLabel->setEnabled(true);
        // Refused like an output that cannot be created: the writer would
        // empty the capture the reader is about to read.
        ShowElided(ui->OutputFileLabel, QString::fromUtf8(SCannotAccess), chosen);
        return;
    }

    const bool existed = QFileInfo::exists(chosen);
    if (existed) {
        QString question = kConfirmOverwrite;
        question.replace(question.indexOf(QLatin1String("%s")), 2, QFileInfo(chosen).fileName());
        if (!Services.Confirm(this, QStringLiteral("Confirm"), question)) {
            refuse();
            ShowElided(ui->OutputFileLabel, kNoFileSelected);
            return;
        }
    }

    OutputName = chosen;
    if (WavOut->OpenFile(LocalPath(OutputName))) {
        SetFontColor(ui->OutputFileLabel, clWindowText);
        ShowElided(ui->OutputFileLabel, OutputName);
        ui->OutputFileLabel->setEnabled(true);
        if (WavIn->IsOpen() && WavOut->IsOpen()) {
            ui->StartButton->setEnabled(true);
            ResetMeter();
        } else {
            ui->StartButton->setEnabled(false);
        }
    } else {
        WavOut->Close();
        ui->StartButton->setEnabled(false);
        SetFontColor(ui->OutputFileLabel, clRed);
        ui->OutputFileLabel->setEnabled(true);
        ShowElided(ui->OutputFileLabel, QString::fromUtf8(SCannotAccess), OutputName);
    }
}

void TForm1::StartButtonClick()
{
    if (Running) {
        AbortTransition();
        return;
    }
    if (JobActive)
        return;
    Running = true;
    Aborted = false;
    // The caption first: the red is measured where its letters stand.
    ui->StartButton->setText(QStringLiteral("Abort"));
    SetFontColor(ui->StartButton, clRed);
    ui->TimeLabel->clear();
    SetFontColor(ui->DoneLabel, clWindowText);
    ui->DoneLabel->setText(QString::fromUtf8(SWorking));
    ui->DoneLabel->show();
    SetFileCommandsEnabled(false);
    // The job pumps the event queue: a preview playing beside it would
    // stutter and compete for the processor.
    if (Preview)
        Preview->close();
    RunJob();
}

void TForm1::AbortTransition()
{
    Running = false;
    Aborted = true;
    SetFontColor(ui->StartButton, clWindowText);
    ui->StartButton->setText(QStringLiteral("Start"));
    ui->StartButton->setEnabled(false);
    ui->ModeGroup->setEnabled(true);
    ui->OutPutFileButton->setEnabled(false);
    ui->InputFileLabel->setEnabled(false);
    ui->OutputFileLabel->setEnabled(false);
    if (!JobActive) {
        // A job that stopped on a refusal: this press ends it. Both files
        // stay open, so another output alone makes Start possible again.
        SetFileCommandsEnabled(true);
    }
}

void TForm1::RunJob()
{
    TDecodeJob job(*WavIn, *WavOut, *CXCalc);
    job.OnBlockProcessed = [] { QCoreApplication::processEvents(); };
    job.AbortRequested = [this] { return Aborted; };
    job.OnReadMode = [this] {
        ModeGroupClick();
        return ProcessingMode;
    };

    ActionFrameClock.invalidate();
    const QScreen *display = screen();
    const qreal refreshHz = display ? display->refreshRate() : 0.0;
    ActionFrameMs = refreshHz >= 1.0 ? qint64(1000.0 / refreshHz) : 16;

    JobActive = true;
    const TDecodeJob::TJobReport report = job.RunJob();
    JobActive = false;
    // The last block's values, on the screen before anything else happens.
    SetActionPaintsEnabled(true);
    ui->ALProgressBar1->repaint();
    ui->Label7->repaint();

    const bool closed = JobClosedFiles(report.Result);
    if (closed)
        ui->TimeLabel->setText(QString::fromStdString(ElapsedTimeText(report.ElapsedMs)));
    SetFontColor(ui->DoneLabel, JobStatusIsWarning(report) ? clRed : clWindowText);
    ui->DoneLabel->setText(QString::fromStdString(JobStatusText(report)));
    ui->DoneLabel->show();
    PlaceTimeLabel();

    if (Running) {
        // The end of the data, or a refusal that leaves the job for the
        // user to end with a second press.
        if (closed)
            StartButtonClick();
    } else {
        // Aborted by the user. A job that halted in that same block keeps
        // both files open, as after any halt.
        SetFileCommandsEnabled(true);
    }
    if (CloseRequested)
        close();
}

void TForm1::ShowAction(double ActionDb)
{
    // A paint per block costs more than decoding it (two round trips to the
    // display server): during a job the two controls take every block's
    // values but paint at most once a display frame. Disabled updates turn
    // their repaints into no-ops; enabling them paints the values they hold.
    const bool paint = !JobActive || !ActionFrameClock.isValid()
            || ActionFrameClock.elapsed() >= ActionFrameMs;
    SetActionPaintsEnabled(paint);
    if (paint)
        ActionFrameClock.start();
    if (!std::isnan(ActionDb))
        ui->ALProgressBar1->SetPosition(MeterPosition(ActionDb));
    ui->Label7->setText(FormatFixed(ActionDb, 2, 1, DecimalPoint()) + QStringLiteral(" dB"));
    ui->Label7->repaint();
}

void TForm1::SetActionPaintsEnabled(bool Enabled)
{
    ui->ALProgressBar1->setUpdatesEnabled(Enabled);
    ui->Label7->setUpdatesEnabled(Enabled);
}

void TForm1::LevelBarChange()
{
    const double levelDb = ReferenceLevel::TenthsToDb(ui->LevelBar->value());
    ui->Label10->setText(FormatFixed(levelDb, 3, 1, DecimalPoint()) + QStringLiteral(" dB"));
    CXCalc->SetLevel(levelDb);
    if (Preview)
        Preview->SetLevel(levelDb);
}

void TForm1::ModeGroupClick()
{
    switch (ModeButtons->checkedId()) {
    case 0:
        ProcessingMode = TCXMode::CX20;
        break;
    case 1:
        ProcessingMode = TCXMode::CX15;
        break;
    default:
        break;
    }
    CXCalc->SetMode(ProcessingMode);
    if (Preview)
        Preview->SetMode(ProcessingMode);
}

TPreviewWindow *TForm1::GetPreview() const
{
    return Preview.data();
}

void TForm1::SetPreviewEnabled()
{
    ui->Preview1->setEnabled(InputAccepted && !Running);
}

void TForm1::Preview1Click()
{
    if (!InputAccepted || Running)
        return;
    if (Preview)
        Preview->close();
    const TCXMode mode = ModeButtons->checkedId() == 1 ? TCXMode::CX15 : TCXMode::CX20;
    Preview = new TPreviewWindow(InputName, mode, ReferenceLevel::TenthsToDb(ui->LevelBar->value()),
                                 this);
    Preview->setAttribute(Qt::WA_DeleteOnClose);
    Preview->show();
}

void TForm1::Exit1Click()
{
    close();
}

// A page the system cannot open is left to the system to report: nothing is
// shown and nothing changes here.
void TForm1::ShowHelp()
{
    Services.ShellOpen(this, HelpPageUrl());
}

void TForm1::ShowOstrelCXHomepage1Click()
{
    Services.ShellOpen(this, HomePageUrl());
}

void TForm1::About1Click()
{
    if (!AboutBox)
        return;
    AboutBox->SetVersionText(QStringLiteral("Version ") + VersionText);
    AboutBox->ShowOver(this);
}
