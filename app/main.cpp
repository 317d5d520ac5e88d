#include "app/Main.h"
#include "app/About.h"
#include "app/QtPlatformServices.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ostrel CX Audio Decoder"));
    QApplication::setDesktopFileName(QStringLiteral("ostrel-cx-decoder"));

    TQtPlatformServices services;
    TForm1 Form1(services);
    TAboutBox AboutBox(&Form1);
    Form1.SetAboutBox(&AboutBox);
    Form1.show();
    return QApplication::exec();
}
