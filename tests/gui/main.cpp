// The window tests' entry point: one QApplication for all tests, on the offscreen platform
// unless the caller chose another (the X11 tests run under Xvfb).

#include "platform/AppSetup.h"
#include "support/OwnFoldersPerTest.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The same translations, fonts and hints as the program, so a test sees the real window.
    qv::SetUpApplication(app);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new qv::test::OwnFoldersPerTest);
    return RUN_ALL_TESTS();
}
