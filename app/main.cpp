// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Main.h"
#include "app/About.h"
#include "app/QtPlatformServices.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Parses the command line, and refuses more than one file with exit status 2 before any window
    // exists. The services object is declared first, so it outlives the form that uses it.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ostrel CX Audio Decoder"));
    QApplication::setDesktopFileName(QStringLiteral("ostrel-cx-decoder"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
            QStringLiteral("Decodes CX-encoded captures; FILE is taken as File > Open takes it."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("the input, optional"),
                                 QStringLiteral("[FILE]"));
    // Qt handles --help and option errors here and ends the program in those cases.
    parser.process(application);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fputs("ostrel-cx-decoder: one input file at most\n", stderr);
        return 2;
    }

    TQtPlatformServices services;
    TForm1 Form1(services);
    TAboutBox AboutBox(&Form1);
    Form1.SetAboutBox(&AboutBox);
    Form1.show();
    // The file is opened only after the form is shown, as File > Open would open it from the
    // visible window.
    if (!files.isEmpty())
        Form1.OpenInputFile(files.front());
    return QApplication::exec();
}
