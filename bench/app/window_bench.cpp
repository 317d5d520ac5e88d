// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one whole decode in the real window, as a user would: choose the input,
// choose the output, press Start; prints how long the press took and what the
// window showed at the end.
//
//   window_bench [--paint-every-block] IN.wav OUT.wav
//   -> "job_ms=<ms> settled_ms=<ms> meter_paints=<n> done=<DoneLabel> label7=<Label7>"
//      on standard output
//
// The window paints the meter and Label7 at most once a display frame during
// a job. --paint-every-block also paints both at every block, in the block's
// event pump, to measure what that rate would cost.
//
// Use any Qt platform: QT_QPA_PLATFORM=offscreen, or a display (Xvfb).
#include "app/Main.h"
#include "app/PlatformServices.h"
#include "controls/ALProgressBar.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string_view>

namespace {

// Answers every dialog with the names given on the command line.
class TScriptedServices final : public TPlatformServices
{
public:
    TScriptedServices(QString Input, QString Output)
        : Input(std::move(Input))
        , Output(std::move(Output))
    { }
    bool ExecuteOpenDialog(QWidget *, const TFileDialogSettings &, QString &FileName) override
    {
        FileName = Input;
        return true;
    }
    bool ExecuteSaveDialog(QWidget *, const TFileDialogSettings &, QString &FileName) override
    {
        FileName = Output;
        return true;
    }
    bool Confirm(QWidget *, const QString &, const QString &) override { return true; }
    bool ShellOpen(QWidget *, const QUrl &) override { return false; }

private:
    QString Input;
    QString Output;
};

QString LabelText(const TForm1 &Form, const char *Name)
{
    const auto *label = Form.findChild<QLabel *>(QString::fromLatin1(Name));
    return label ? label->text() : QString();
}

} // namespace

int main(int argc, char **argv)
{
    const bool everyBlock = argc == 4 && std::string_view(argv[1]) == "--paint-every-block";
    if (argc != 3 && !everyBlock) {
        std::fprintf(stderr, "usage: window_bench [--paint-every-block] IN.wav OUT.wav\n");
        return 2;
    }
    QApplication app(argc, argv);
    TScriptedServices services(QString::fromLocal8Bit(argv[argc - 2]),
                               QString::fromLocal8Bit(argv[argc - 1]));
    TForm1 form(services);
    form.show();
    QCoreApplication::processEvents();

    form.InputFileButtonClick();
    form.OutPutFileButtonClick();
    auto *start = form.findChild<QPushButton *>(QStringLiteral("StartButton"));
    if (!start || !start->isEnabled()) {
        std::fprintf(stderr, "window_bench: the window did not accept the files\n");
        return 1;
    }
    auto *meter = form.findChild<TALProgressBar *>(QStringLiteral("ALProgressBar1"));
    auto *label7 = form.findChild<QLabel *>(QStringLiteral("Label7"));
    const uint64_t paints0 = meter ? meter->ScreenPaintCount() : 0;
    // Each pump runs one of these, which queues the next.
    std::function<void()> paintBlock = [&] {
        if (!form.IsJobActive())
            return;
        for (QWidget *control : {static_cast<QWidget *>(meter), static_cast<QWidget *>(label7)}) {
            control->setUpdatesEnabled(true);
            control->repaint();
        }
        QMetaObject::invokeMethod(&app, paintBlock, Qt::QueuedConnection);
    };
    if (everyBlock && meter && label7)
        QMetaObject::invokeMethod(&app, paintBlock, Qt::QueuedConnection);

    const auto begin = std::chrono::steady_clock::now();
    form.StartButtonClick();
    const auto end = std::chrono::steady_clock::now();
    // Whatever the job left for the event loop to paint belongs to the job.
    QCoreApplication::processEvents();
    const auto painted = std::chrono::steady_clock::now();

    const QString done = LabelText(form, "DoneLabel");
    std::printf("job_ms=%.1f settled_ms=%.1f meter_paints=%llu done=%s label7=%s\n",
                std::chrono::duration<double, std::milli>(end - begin).count(),
                std::chrono::duration<double, std::milli>(painted - begin).count(),
                static_cast<unsigned long long>(meter ? meter->ScreenPaintCount() - paints0 : 0),
                qPrintable(done), qPrintable(LabelText(form, "Label7")));
    return done == QStringLiteral("Done") ? 0 : 1;
}
