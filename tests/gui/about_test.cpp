// The about window: its keys, its logo and the two contact lines, which open nothing while an
// examinee could use them to leave the test.

#include "about/ui/AboutFrm.h"
#include "platform/ShellOpen.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

class AboutBoxTest : public ::testing::Test {
protected:
    AboutBoxTest() {
        SetShellOpenRecorder([this](const QUrl& link) { opened.push_back(link.toString()); });
    }
    ~AboutBoxTest() override { SetShellOpenRecorder({}); }

    std::vector<QString> opened;
};

TEST_F(AboutBoxTest, EscAndEnterCloseTheWindow) {
    const struct {
        Qt::Key Key;
        int Result;
    } cases[] = {{Qt::Key_Escape, QDialog::Rejected}, {Qt::Key_Return, QDialog::Accepted}};
    for (const auto& c : cases) {
        TAboutBox about(nullptr, [] { return false; });
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        QSignalSpy finished(&about, &QDialog::finished);
        QTest::keyClick(&about, c.Key);
        ASSERT_EQ(finished.count(), 1) << c.Key;
        EXPECT_EQ(finished.at(0).at(0).toInt(), c.Result);
        EXPECT_FALSE(about.isVisible());
    }
}

// The same version as the welcome page's heading.
TEST_F(AboutBoxTest, ShowsTheLogoAndTheVersion) {
    TAboutBox about(nullptr, [] { return false; });
    const QPixmap logo = about.Image1->pixmap();
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.deviceIndependentSize().toSize(), QSize(92, 61));
    EXPECT_EQ(about.Label1->text(), QStringLiteral("Version 1.0b"));
}

// A click on the e-mail line starts a new message whose subject is the product name.
TEST_F(AboutBoxTest, ContactLinesOpenMailAndBrowserOnlyWhenNoTestIsGuarded) {
    bool locked = false;
    TAboutBox about(nullptr, [&locked] { return locked; });
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    QTest::mouseClick(about.Label6, Qt::LeftButton);
    QTest::mouseClick(about.Label7, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2U);
    EXPECT_EQ(opened[0], QStringLiteral("mailto:") + about.Label6->text() +
                             QStringLiteral("?subject=Quorvalen"));
    EXPECT_EQ(opened[1], about.Label7->text());
    EXPECT_TRUE(opened[1].startsWith(QStringLiteral("https://")));

    locked = true;
    QTest::mouseClick(about.Label6, Qt::LeftButton);
    QTest::mouseClick(about.Label7, Qt::LeftButton);
    EXPECT_EQ(opened.size(), 2U);
}

} // namespace
} // namespace qv
