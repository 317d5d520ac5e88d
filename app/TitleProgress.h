#pragma once

#include <QString>

#include <cstdint>

class QWidget;

// Whole percent of Total that Done is, truncated: 0 to 100; 100 for Total 0.
int DonePercent(uint64_t DoneBytes, uint64_t TotalBytes);

// "37 % - Title", as desktops show a long task in the task bar.
QString ProgressTitle(int Percent, const QString &Title);

// A job's progress in its window's title for as long as this object lives;
// the title the window had is restored when it ends. The title is set only
// when the whole percent changes, so a block costs a division and a compare.
class TTitleProgress
{
public:
    explicit TTitleProgress(QWidget *Window);
    ~TTitleProgress();
    TTitleProgress(const TTitleProgress &) = delete;
    TTitleProgress &operator=(const TTitleProgress &) = delete;

    void Show(uint64_t DoneBytes, uint64_t TotalBytes);

private:
    QWidget *Window;
    QString PlainTitle;
    int ShownPercent = -1;
};
