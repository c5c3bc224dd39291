// The program's dialogs under a real window manager (openbox): none but the base viewer can be
// minimised, and the viewer takes the main window with it; none can be left behind the main
// window; the registration and the question list show no title-bar button; they open centred.

#include "platform/MessageBox.h"
#include "session/ui/mainfrm.h"
#include "session/vars.h"
#include "support/MainFormAccess.h"
#include "support/OwnFoldersPerTest.h"
#include "x11_support.h"

#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>

namespace qv {
namespace {

// Whatever buttons the window manager draws, the dialog cannot be minimised or maximised, nor
// left behind its main window.
void ExpectKeptWithTheMainWindow(QWidget* dialog, QWidget* main) {
    const QString id = QString::number(dialog->winId());
    // The window manager lists what its frame offers: no minimise button.
    const QString offered =
        RunTool(QStringLiteral("xprop"),
                {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
    EXPECT_TRUE(offered.contains(QStringLiteral("_NET_WM_ACTION_CLOSE"))) << offered.toStdString();
    EXPECT_FALSE(offered.contains(QStringLiteral("_NET_WM_ACTION_MINIMIZE")))
        << offered.toStdString();
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), id});
    WaitForWindowManager();
    EXPECT_TRUE(dialog->isVisible() && !dialog->isMinimized()) << "minimised";
    EXPECT_FALSE(main->isMinimized());
    RunTool(QStringLiteral("wmctrl"),
            {QStringLiteral("-i"), QStringLiteral("-r"), id, QStringLiteral("-b"),
             QStringLiteral("add,maximized_vert,maximized_horz")});
    WaitForWindowManager();
    EXPECT_FALSE(dialog->isMaximized()) << "maximised";
    EXPECT_LT(dialog->width(), main->width());

    // Raising the main window and clicking into it leave the dialog above it.
    RunTool(QStringLiteral("xdotool"),
            {QStringLiteral("windowraise"), QString::number(main->winId())});
    RunTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--window"),
             QString::number(main->winId()), QStringLiteral("20"), QStringLiteral("200"),
             QStringLiteral("click"), QStringLiteral("1")});
    WaitForWindowManager();
    const QList<WId> stack = StackingOrder();
    EXPECT_GT(stack.indexOf(dialog->winId()), stack.indexOf(main->winId()));
    EXPECT_TRUE(dialog->isVisible());
}

void ExpectCentred(QWidget* dialog) {
    const QPoint screenCentre = dialog->screen()->availableGeometry().center();
    const auto offset = [&] { return dialog->frameGeometry().center() - screenCentre; };
    // The window manager's frame arrives a moment after the window.
    static_cast<void>(QTest::qWaitFor([&] { return offset().manhattanLength() <= 30; }, 2000));
    EXPECT_LE(offset().manhattanLength(), 30)
        << "dialog at " << dialog->frameGeometry().x() << "," << dialog->frameGeometry().y()
        << " size " << dialog->frameGeometry().width() << "x" << dialog->frameGeometry().height()
        << ", screen centre " << screenCentre.x() << "," << screenCentre.y();
}

// The window manager draws no title bar (where openbox would put a close button): the frame is a
// bare border, and the dialog shows its caption itself.
void ExpectNoTitleBarButtons(QWidget* dialog) {
    const QString extents =
        RunTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(dialog->winId()),
                                          QStringLiteral("_NET_FRAME_EXTENTS")});
    const QStringList sides = extents.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    ASSERT_EQ(sides.size(), 4) << extents.toStdString();
    EXPECT_LE(sides[2].trimmed().toInt(), 4) << "a title bar: " << extents.toStdString();
    auto* caption = dialog->findChild<QLabel*>(QStringLiteral("ownCaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), dialog->windowTitle());
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(caption->geometry().top(), 0);
}

QPushButton* ButtonCaptioned(QWidget* dialog, const char* caption) {
    for (auto* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QString::fromUtf8(caption))
            return button;
    return nullptr;
}

TEST(DialogFrames, DialogsStayWithTheMainWindowAndOpenCentred) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X server with a window manager";
    QTemporaryDir folder;
    const std::filesystem::path dir = folder.path().toStdString();
    std::filesystem::copy_file(QV_SOURCE_DIR "/examples/demo.ask", dir / "demo.ask");
    std::ofstream(dir / "Quorvalen.ini") << "[Settings]\r\nQwestCount=3\r\n";
    SetMessageBoxResponder([](const MessageBoxCall& call) {
        return call.Buttons == MsgButtons::YesNo ? MsgResult::Yes : MsgResult::Ok;
    });
    const QString previousDir = QDir::currentPath();
    Vars vars;
    const SystemClock clock;
    TTestForm form(vars, test::OwnPlaces(dir / "Quorvalen"), QString(), clock);

    // The file-open dialog comes up at the first activation, before the window is maximised.
    WithModal([&](QWidget* dialog) {
        ASSERT_NE(qobject_cast<QFileDialog*>(dialog), nullptr);
        ExpectCentred(dialog);
        SaveScreen("x11_open_dialog");
        ExpectKeptWithTheMainWindow(dialog, &form);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString((dir / "demo.ask").string()));
        QTest::keyClick(name, Qt::Key_Return);
    });
    form.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::Base(form).QuestionCount() > 0; }, 15000));

    WithModal([&](QWidget* dialog) {
        SCOPED_TRACE("registration");
        ExpectCentred(dialog);
        SaveScreen("x11_registration_dialog");
        ExpectNoTitleBarButtons(dialog);
        ExpectKeptWithTheMainWindow(dialog, &form);
        const auto edits = dialog->findChildren<QLineEdit*>();
        ASSERT_EQ(edits.size(), 2);
        edits[0]->setText(QStringLiteral("Ivan"));
        edits[1]->setText(QStringLiteral("9A"));
        ButtonCaptioned(dialog, "Ok")->click();
    });
    test::Ui(form).ToolBegin->click();
    ASSERT_TRUE(test::Attempt(form).TestRunning);
    SaveScreen("x11_question_page_icons");

    WithModal([&](QWidget* dialog) {
        SCOPED_TRACE("question list");
        ExpectCentred(dialog);
        SaveScreen("x11_question_list");
        ExpectNoTitleBarButtons(dialog);
        ExpectKeptWithTheMainWindow(dialog, &form);
        ButtonCaptioned(dialog, "Отмена")->click();
    });
    test::Ui(form).ToolList->click();
    test::Attempt(form).TestRunning = false;

    // The base viewer asks for maximise and minimise buttons itself, and keeps them; minimised,
    // it takes the main window with it (which it blocks), and both come back together.
    WithModal([&](QWidget* dialog) {
        SCOPED_TRACE("base viewer");
        const QString id = QString::number(dialog->winId());
        const QString offered =
            RunTool(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
        EXPECT_TRUE(offered.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_HORZ")))
            << offered.toStdString();
        EXPECT_TRUE(offered.contains(QStringLiteral("_NET_WM_ACTION_MINIMIZE")))
            << offered.toStdString();
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), id});
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return dialog->isMinimized() && form.isMinimized(); }, 3000))
            << "viewer minimised " << dialog->isMinimized() << ", main " << form.isMinimized();
        WaitForWindowManager();
        EXPECT_TRUE(dialog->isMinimized()) << "the viewer came back by itself";
        SaveScreen("x11_viewer_minimised");
        RunTool(QStringLiteral("wmctrl"),
                {QStringLiteral("-i"), QStringLiteral("-a"), QString::number(form.winId())});
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !dialog->isMinimized() && !form.isMinimized(); }, 3000))
            << "viewer minimised " << dialog->isMinimized() << ", main " << form.isMinimized();
        SaveScreen("x11_viewer_restored");
        dialog->close();
    });
    test::Ui(form).mnuViewBase->trigger();

    form.close();
    SetMessageBoxResponder({});
    QDir::setCurrent(previousDir);
}

} // namespace
} // namespace qv
