// The window tests' entry point: one QApplication for all tests, on the offscreen platform
// unless the caller chose another (the X11 tests run under Xvfb).

#include "platform/AppSetup.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Rows a test leaves waiting stay in a folder of this run, never in the user's own.
    const QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QApplication app(argc, argv);
    // The same translations, fonts and hints as the program, so a test sees the real window.
    qv::SetUpApplication(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
