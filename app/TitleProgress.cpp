/*
 * Shows a job's whole-percent progress in a window's title, and puts the plain title back when the
 * object is destroyed, if it ever changed it.
 */
#include "app/TitleProgress.h"

#include <QWidget>

int DonePercent(uint64_t DoneBytes, uint64_t TotalBytes)
{
    // A total of 0, or Done at or past Total, both read as finished: there is no division by zero
    // and never more than 100.
    if (TotalBytes == 0 || DoneBytes >= TotalBytes)
        return 100;
    // Data chunks stay below 2^32 bytes, so the product cannot overflow.
    return static_cast<int>(DoneBytes * 100 / TotalBytes);
}

QString ProgressTitle(int Percent, const QString &Title)
{
    return QStringLiteral("%1 % - %2").arg(Percent).arg(Title);
}

TTitleProgress::TTitleProgress(QWidget *Window)
    : Window(Window)
    , PlainTitle(Window->windowTitle())
{ }

TTitleProgress::~TTitleProgress()
{
    // ShownPercent stays -1 until the first Show, so a title that was never changed is left alone.
    if (ShownPercent >= 0)
        Window->setWindowTitle(PlainTitle);
}

void TTitleProgress::Show(uint64_t DoneBytes, uint64_t TotalBytes)
{
    const int percent = DonePercent(DoneBytes, TotalBytes);
    // The same percent as shown needs no new title.
    if (percent == ShownPercent)
        return;
    ShownPercent = percent;
    Window->setWindowTitle(ProgressTitle(percent, PlainTitle));
}
