// Screenshots of the main window under a real X server (Xvfb): the welcome page with the
// file-open dialog, a question page, the result page and a review page. They are saved as PNG for
// a person to look at; the test checks only that the pages came up.

#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "session/ui/mainfrm.h"
#include "session/vars.h"
#include "support/GuiSupport.h"
#include "support/MainFormAccess.h"
#include "support/OwnFoldersPerTest.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qv {
namespace {

QString ScreenshotPath(const char* name) {
    const QString folder = QStringLiteral(QV_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
}

// Saves the screen once it has stopped changing: the window manager and our windows have drawn.
void SaveScreen(const char* name) {
    QImage shot;
    // A blinking caret may keep it changing: then the last picture is kept after two seconds.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            const QImage next = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            const bool same = !shot.isNull() && next == shot;
            shot = next;
            return same;
        },
        2000));
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(ScreenshotPath(name)));
}

TEST(MainWindowScreens, WelcomeQuestionResultAndReview) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X server";
    QTemporaryDir folder;
    const std::filesystem::path dir = folder.path().toStdString();
    std::filesystem::copy_file(QV_SOURCE_DIR "/examples/demo.ask", dir / "demo.ask");
    std::ofstream(dir / "Quorvalen.ini") << "[Settings]\r\nQwestCount=5\r\n";
    SetMessageBoxResponder([](const MessageBoxCall& call) {
        return call.Buttons == MsgButtons::YesNo ? MsgResult::Yes : MsgResult::Ok;
    });

    Vars vars;
    const SystemClock clock;
    TTestForm form(vars, test::OwnPlaces(dir / "Quorvalen"), QString(), clock);
    test::ModalDriver openDialog([&](QWidget* dialog) {
        SaveScreen("x11_welcome_with_open_dialog");
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString((dir / "demo.ask").string()));
        QTest::keyClick(name, Qt::Key_Return);
    });
    form.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::Base(form).QuestionCount() == 33; }, 10000));

    test::ModalDriver registration([](QWidget* dialog) {
        const auto edits = dialog->findChildren<QLineEdit*>();
        edits[0]->setText(QString::fromUtf8("Мария Иванова"));
        edits[1]->setText(QString::fromUtf8("10-Б"));
        QTest::keyClick(edits[1], Qt::Key_Return);
    });
    test::Ui(form).ToolBegin->click();
    ASSERT_TRUE(test::Attempt(form).TestRunning);
    test::Ui(form).ToolNext->click();
    SaveScreen("x11_question_page");

    form.ToolEndClick();
    SaveScreen("x11_result_page");
    form.ViewImageClick(THtmlImage{"file://333.gif", "wencwewvdbmy", true}, Qt::LeftButton);
    SaveScreen("x11_review_page");
    EXPECT_TRUE(test::Attempt(form).ReviewMode);
    {
        test::ModalDriver protocol([](QWidget* dialog) {
            SaveScreen("x11_protocol_window");
            dialog->close();
        });
        form.mnuViewResultClick();
    }
    SetMessageBoxResponder({});
}

} // namespace
} // namespace qv
