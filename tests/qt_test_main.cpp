// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of the Qt test programs: a QApplication on the offscreen
// platform around the GoogleTest run.

#include <QApplication>

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder; as root without a session there is none.
    std::string runtimeDir;
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        char pattern[] = "/tmp/ostrel-qt-tests.XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            runtimeDir = pattern;
            qputenv("XDG_RUNTIME_DIR", runtimeDir.c_str());
        }
    }

    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (!runtimeDir.empty())
        rmdir(runtimeDir.c_str());
    return result;
}
