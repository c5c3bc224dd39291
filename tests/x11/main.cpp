// The window-manager tests: a QApplication on the X server named by DISPLAY (Xvfb in CI).

#include "platform/AppSetup.h"
#include "support/OwnFoldersPerTest.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Without an X server the tests skip themselves rather than abort.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QApplication app(argc, argv);
    qv::SetUpApplication(app);
    ::testing::UnitTest::GetInstance()->listeners().Append(new qv::test::OwnFoldersPerTest);
    return RUN_ALL_TESTS();
}
