// The window-manager tests: a QApplication on the X server named by DISPLAY (Xvfb in CI).

#include "platform/AppSetup.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Without an X server the tests skip themselves rather than abort.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    // Rows a test leaves waiting stay in a folder of this run, never in the user's own.
    const QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QApplication app(argc, argv);
    qv::SetUpApplication(app);
    return RUN_ALL_TESTS();
}
