// The locked-down station under a real window manager (Xvfb with openbox), driven from outside
// with xdotool and wmctrl as an examinee's keyboard and the window manager would drive it.

#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "htmlview/ui/THtmlView.h"
#include "platform/MessageBox.h"
#include "platform/TaskSwitch.h"
#include "session/AttemptJournal.h"
#include "session/ui/mainfrm.h"
#include "session/vars.h"
#include "settings/FilePlaces.h"
#include "support/MainFormAccess.h"
#include "support/OwnFoldersPerTest.h"
#include "x11_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>
#include <sys/types.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace qv {
namespace {

// Another X client: whether it could take the keyboard now, and holding it when asked.
class OtherClient final {
public:
    OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient() {
        Release();
        xcb_disconnect(connection_);
    }

    bool Hold() {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        auto* reply =
            xcb_grab_keyboard_reply(connection_,
                                    xcb_grab_keyboard(connection_, 0, root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        held_ = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        return held_;
    }
    void Release() {
        if (held_)
            xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        held_ = false;
        // A round trip: the server has done the release before anyone asks again.
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    bool KeyboardFree() {
        QCoreApplication::processEvents(); // our own requests reach the server first
        const bool free = Hold();
        Release();
        return free;
    }

private:
    xcb_connection_t* connection_;
    bool held_ = false;
};

// Another client's window that no window manager handles (override-redirect), lying over the
// middle of the screen: as a screen-grabbing tool or a prank would open it.
class UnmanagedWindow final {
public:
    UnmanagedWindow() : connection_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::array<uint32_t, 2> values{screen->black_pixel, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 200, 200, 600,
                          400, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values.data());
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }
    ~UnmanagedWindow() { xcb_disconnect(connection_); }

private:
    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
};

class KioskTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server with a window manager";
        previousDir = QDir::currentPath();
        dir = folder.path().toStdString();
        std::filesystem::copy_file(QV_SOURCE_DIR "/examples/demo.ask", dir / "demo.ask");
        SetMessageBoxResponder([](const MessageBoxCall& call) {
            return call.Buttons == MsgButtons::YesNo ? MsgResult::Yes : MsgResult::Ok;
        });
    }
    void TearDown() override {
        if (form) {
            test::Attempt(*form).TestRunning = false;
            form->close();
            form.reset();
        }
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished();
        }
        SetMessageBoxResponder({});
        QDir::setCurrent(previousDir);
    }

    // Another program's window, opened before the station and active until it starts.
    void OpenOtherWindow() {
        other.start(QStringLiteral("xmessage"),
                    {QStringLiteral("-geometry"), QStringLiteral("300x100+100+100"),
                     QStringLiteral("another program")});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                otherWindow = RunTool(QStringLiteral("xdotool"),
                                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--class"), QStringLiteral("Xmessage")})
                                  .section(QLatin1Char('\n'), -1)
                                  .toULongLong();
                return otherWindow != 0 && ActiveWindow() == otherWindow;
            },
            10000));
    }

    void StartStation(const std::string& admin) {
        std::ofstream(dir / "Quorvalen.ini")
            << "[Settings]\r\nQwestCount=3\r\nSeconds=600\r\n[Admin]\r\n"
            << admin;
        form =
            std::make_unique<TTestForm>(vars, test::OwnPlaces(dir / "Quorvalen"),
                                        QString::fromStdString((dir / "demo.ask").string()), clock);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::Base(*form).QuestionCount() > 0; }, 10000));
    }

    // The examinee types the registration from the keyboard.
    void BeginAttempt() {
        QTimer::singleShot(0, [] {
            WithModal([](QWidget*) {
                TypeText("Ivan Petrov");
                PressKeys("Tab");
                TypeText("9A");
                PressKeys("Return");
            });
        });
        test::Ui(*form).ToolBegin->click();
        ASSERT_TRUE(test::Attempt(*form).TestRunning);
        EXPECT_EQ(test::ExamineeOf(*form).ExamineeName, "Ivan Petrov");
        EXPECT_EQ(test::ExamineeOf(*form).ExamineeGroup, "9A");
        ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveWindow() == form->winId(); }, 5000));
    }

    QTemporaryDir folder;
    std::filesystem::path dir;
    QString previousDir;
    const SystemClock clock;
    Vars vars;
    std::unique_ptr<TTestForm> form;
    QProcess other;
    WId otherWindow = 0;
    OtherClient probe;
};

// With the block and the close refusal on, no key and no close request takes the station away,
// while the examinee's own typing and our menus keep working.
TEST_F(KioskTest, BlockedStationKeepsEveryKeyAndRefusesToClose) {
    OpenOtherWindow();
    StartStation("ALT_TAB=1\r\nALT_F4=1\r\n");
    EXPECT_TRUE(form->TaskSwitchBlocked());
    EXPECT_TRUE(TaskSwitchBlockSupport().Available);
    EXPECT_FALSE(probe.KeyboardFree());
    BeginAttempt();

    const auto expectStationKept = [&](const char* what) {
        SCOPED_TRACE(what);
        WaitForWindowManager();
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(ActiveWindow(), form->winId());
        EXPECT_EQ(RunTool(QStringLiteral("xdotool"), {QStringLiteral("get_desktop")}),
                  QStringLiteral("0"));
        const QList<WId> stack = StackingOrder();
        EXPECT_GT(stack.indexOf(form->winId()), stack.indexOf(otherWindow));
    };
    for (const char* keys :
         {"alt+Tab", "Super_L", "super+Tab", "ctrl+alt+Right", "alt+F4", "alt+F2", "alt+space"}) {
        test::Ui(*form).View->setFocus(); // a space must not press a focused tool button
        PressKeys(keys);
        PressKeys("Escape");
        expectStationKept(keys);
    }
    AskWindowManagerToClose(form->winId());
    expectStationKept("window manager's close request");
    test::Ui(*form).ToolExit->click();
    expectStationKept("Exit button");

    // The question list takes the examinee's keys.
    QTimer::singleShot(0, [] {
        WithModal([](QWidget*) {
            PressKeys("Down");
            PressKeys("Return");
        });
    });
    const int before = test::Attempt(*form).CurrentQuestion;
    test::Ui(*form).ToolList->click();
    EXPECT_EQ(test::Attempt(*form).CurrentQuestion, before + 1);

    // A menu and a combo box list take the keyboard for themselves and give it back on closing;
    // the block comes back with them.
    QMenu* about = qobject_cast<QMenu*>(test::Ui(*form).mnuAbout->parent());
    ASSERT_NE(about, nullptr);
    const QPoint menuAt =
        form->menuBar()->mapToGlobal(form->menuBar()->actionGeometry(about->menuAction()).center());
    RunTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(menuAt.x()), QString::number(menuAt.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
    PressKeys("Escape");
    PressKeys("Escape");
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(probe.KeyboardFree()) << "after a menu";
    auto* combo = new QComboBox(test::Ui(*form).ToolBar1);
    combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
    combo->show();
    combo->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(QApplication::activePopupWidget()));
    WaitForWindowManager();
    combo->hidePopup();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000));
    WaitForWindowManager();
    EXPECT_FALSE(probe.KeyboardFree()) << "after a combo box list";
    delete combo;
    PressKeys("alt+Tab");
    expectStationKept("alt+Tab after the popups");

    // Once the program's window closes, the keyboard is given back to the window manager.
    test::Attempt(*form).TestRunning = false;
    ASSERT_TRUE(form->close());
    EXPECT_FALSE(form->TaskSwitchBlocked());
    EXPECT_TRUE(probe.KeyboardFree());
    form.reset();
}

// Without the block the window manager has its keys back, yet the station still refuses every
// close request during an attempt, and closes once the attempt is over.
TEST_F(KioskTest, WithoutTheBlockOnlyClosingIsRefused) {
    OpenOtherWindow();
    StartStation("ALT_TAB=0\r\nALT_F4=1\r\n");
    EXPECT_FALSE(form->TaskSwitchBlocked());
    EXPECT_TRUE(probe.KeyboardFree());
    BeginAttempt();
    PressKeys("alt+F4");
    EXPECT_TRUE(form->isVisible());
    AskWindowManagerToClose(form->winId());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            PressKeys("alt+Tab");
            return ActiveWindow() == otherWindow;
        },
        5000))
        << "the window manager switches tasks";

    form->ToolEndClick();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    AskWindowManagerToClose(form->winId());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 3000))
        << "after the attempt the close request is granted";
}

// Where the block cannot be had the program starts without it and says why.
TEST_F(KioskTest, UnavailableBlockIsNeitherTakenNorPretended) {
    struct Case {
        const char* What;
        const char* Variable;
        const char* Value;
        bool OtherHoldsKeyboard;
    };
    const Case cases[] = {
        {"Wayland display", "WAYLAND_DISPLAY", "wayland-0", false},
        {"Wayland session", "XDG_SESSION_TYPE", "wayland", false},
        {"keyboard held by another program", nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.Variable != nullptr)
            qputenv(c.Variable, c.Value);
        OtherClient holder;
        if (c.OtherHoldsKeyboard) {
            ASSERT_TRUE(holder.Hold());
        }
        vars = Vars{};
        StartStation("ALT_TAB=1\r\n");
        EXPECT_FALSE(form->TaskSwitchBlocked());
        const TaskSwitchSupport support = TaskSwitchBlockSupport();
        EXPECT_FALSE(support.Available);
        EXPECT_FALSE(support.Reason.isEmpty());
        holder.Release();
        EXPECT_TRUE(probe.KeyboardFree()) << "nothing grabbed";
        if (c.Variable != nullptr)
            qunsetenv(c.Variable);
        ASSERT_TRUE(form->close());
        form.reset();
    }
}

// Full screen covers the screen without a border and stays above other programs' windows; off
// again, the border comes back and the window stays maximised.
TEST_F(KioskTest, FullScreenOnTopStationCoversTheScreen) {
    OpenOtherWindow();
    StartStation("OnTop=1\r\nFullScreen=1\r\n");
    const QRect screen = form->screen()->geometry();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->frameGeometry() == screen; }, 5000));
    SaveScreen("x11_full_screen_start");
    EXPECT_EQ(form->frameGeometry(), screen);
    EXPECT_EQ(form->geometry(), screen);
    BeginAttempt();
    RunTool(QStringLiteral("xdotool"),
            {QStringLiteral("windowactivate"), QString::number(otherWindow)});
    WaitForWindowManager();
    const QList<WId> stack = StackingOrder();
    EXPECT_GT(stack.indexOf(form->winId()), stack.indexOf(otherWindow))
        << "another window cannot be raised above the station";
    SaveScreen("x11_full_screen_attempt");

    test::Attempt(*form).TestRunning = false;
    vars.Settings.FullScreen = false;
    vars.Settings.OnTop = false;
    form->ApplySettings();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return form->isMaximized() && form->frameGeometry() != form->geometry(); }, 5000));
    EXPECT_TRUE(form->isMaximized());
    EXPECT_NE(form->frameGeometry(), form->geometry()) << "the border is back";
}

// Another program of the same display moves the full-screen, on-top station aside during an
// attempt: the station is back at once each time, the journal has what happened, and the result
// page and the protocol row say how often and how long the window was away.
TEST_F(KioskTest, StationMovedAsideByAnotherProgramComesBackAndSaysSo) {
    OpenOtherWindow();
    StartStation("OnTop=1\r\nFullScreen=1\r\nALT_TAB=0\r\nALT_F4=1\r\n");
    BeginAttempt();
    const QString station = QString::number(form->winId());
    const auto events = [&] {
        return ReadJournal(test::OwnPlaces(dir / "Quorvalen").JournalFile).WindowEvents;
    };
    const auto stationBack = [&] {
        const QList<WId> stack = StackingOrder();
        return form->isFullScreen() && !form->isMinimized() &&
               form->frameGeometry() == form->screen()->geometry() &&
               stack.indexOf(form->winId()) > stack.indexOf(otherWindow) &&
               RunTool(QStringLiteral("xprop"),
                       {QStringLiteral("-id"), station, QStringLiteral("_NET_WM_STATE")})
                   .contains(QStringLiteral("_NET_WM_STATE_ABOVE"));
    };
    std::unique_ptr<UnmanagedWindow> cover;
    const struct {
        const char* what;
        std::function<void()> act;
        WindowEvent first;
    } cases[] = {
        {"taken out of full screen",
         [&] {
             RunTool(QStringLiteral("wmctrl"),
                     {QStringLiteral("-i"), QStringLiteral("-r"), station, QStringLiteral("-b"),
                      QStringLiteral("remove,fullscreen")});
         },
         WindowEvent::LeftFullScreen},
        {"minimised",
         [&] {
             RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), station});
         },
         WindowEvent::Minimised},
        {"taken off the top under another window",
         [&] {
             RunTool(QStringLiteral("wmctrl"),
                     {QStringLiteral("-i"), QStringLiteral("-r"), station, QStringLiteral("-b"),
                      QStringLiteral("remove,above")});
             RunTool(QStringLiteral("xdotool"),
                     {QStringLiteral("windowactivate"), QString::number(otherWindow)});
         },
         WindowEvent::LostOnTop},
        {"covered by an unmanaged window", [&] { cover = std::make_unique<UnmanagedWindow>(); },
         WindowEvent::Covered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = events().size();
        c.act();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const std::vector<WindowEventRecord> now = events();
                return now.size() >= before + 2 && now.back().What == WindowEvent::Restored;
            },
            10000))
            << "found away and back";
        const std::vector<WindowEventRecord> now = events();
        ASSERT_GT(now.size(), before);
        EXPECT_EQ(now[before].What, c.first);
        EXPECT_TRUE(QTest::qWaitFor(stationBack, 5000));
    }
    SaveScreen("x11_station_back_over_an_unmanaged_window");
    EXPECT_TRUE(test::Attempt(*form).TestRunning);

    const WindowAwaySummary summary = SummarizeWindowEvents(events(), 0);
    EXPECT_GE(summary.Times, 4);
    const std::string note = WindowAwayNote(summary);
    form->ToolEndClick();
    ASSERT_FALSE(test::Attempt(*form).TestRunning);
    SaveScreen("x11_result_page_with_the_window_note");
    const std::string protocol = ReadWholeFile(dir / "RESULT.HTM");
    // A station without the service runs practice: its rows say so first.
    EXPECT_NE(protocol.find(Utf8ToCp1251(" (тренировка; ") + note + ")\r\n"), std::string::npos)
        << "the mark's cell of the row";
    const std::vector<std::string>& page = form->PageLines();
    EXPECT_TRUE(std::any_of(page.begin(), page.end(), [&](const std::string& line) {
        return line.find(note) != std::string::npos;
    })) << "the result page";
}

// Under the station account's openbox configuration the mouse has no window-manager actions
// either: Alt+wheel (another desktop in openbox's default) and Alt+middle-click (lower the window)
// change nothing.
TEST_F(KioskTest, StationWindowManagerConfigurationHasNoMouseActions) {
    const auto replaceWindowManager = [](const QStringList& arguments) {
        // The window manager outlives the test: it must not hold the runner's output open, or
        // the runner waits for it after the test has passed.
        QProcess openbox;
        openbox.setProgram(QStringLiteral("openbox"));
        openbox.setArguments(QStringList{QStringLiteral("--replace")} + arguments);
        openbox.setStandardOutputFile(QProcess::nullDevice());
        openbox.setStandardErrorFile(QProcess::nullDevice());
        // The new one announces itself with a check window of its own.
        const auto announced = [] {
            return RunTool(QStringLiteral("xprop"),
                           {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        };
        const QString before = announced();
        ASSERT_TRUE(openbox.startDetached());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QString now = announced();
                return now != before && now.contains(QStringLiteral("window id"));
            },
            30000))
            << "no window manager took over";
        WaitForWindowManager();
    };
    replaceWindowManager({QStringLiteral("--config-file"),
                          QStringLiteral(QV_SOURCE_DIR "/examples/station/openbox-rc.xml")});
    OpenOtherWindow();
    StartStation("ALT_TAB=1\r\nALT_F4=1\r\n");
    BeginAttempt();
    const QString station = QString::number(form->winId());
    RunTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--window"), station,
             QStringLiteral("600"), QStringLiteral("400"), QStringLiteral("keydown"),
             QStringLiteral("alt"), QStringLiteral("click"), QStringLiteral("4"),
             QStringLiteral("click"), QStringLiteral("5"), QStringLiteral("click"),
             QStringLiteral("2"), QStringLiteral("keyup"), QStringLiteral("alt")});
    WaitForWindowManager();
    EXPECT_EQ(RunTool(QStringLiteral("xdotool"), {QStringLiteral("get_desktop")}),
              QStringLiteral("0"));
    EXPECT_EQ(ActiveWindow(), form->winId());
    const QList<WId> stack = StackingOrder();
    EXPECT_GT(stack.indexOf(form->winId()), stack.indexOf(otherWindow)) << "not lowered";
    test::Attempt(*form).TestRunning = false;
    replaceWindowManager({});
}

// The real program as a session manager's client: a log-off during an attempt is refused with
// ALT_F4 on and ends the program with it off.
TEST(SessionEnd, LogOffDuringAnAttemptFollowsAltF4) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X server with a window manager";
    for (const bool altF4 : {true, false}) {
        SCOPED_TRACE(altF4 ? "ALT_F4 on" : "ALT_F4 off");
        QTemporaryDir folder;
        const std::filesystem::path dir = folder.path().toStdString();
        std::filesystem::copy_file(QV_PROGRAM_PATH, dir / "Quorvalen");
        std::filesystem::copy_file(QV_SOURCE_DIR "/examples/demo.ask", dir / "demo.ask");
        std::ofstream(dir / "Quorvalen.ini")
            << "[Settings]\r\nQwestCount=3\r\n[Admin]\r\nALT_F4=" << (altF4 ? "1" : "0") << "\r\n";
        const QString trigger = folder.filePath(QStringLiteral("log-off"));
        QProcess manager;
        manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The station keeps its attempt journal in the account's data folder: one of its own
        // here, so that the killed attempt of one round is not offered again in the next.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           folder.filePath(QStringLiteral("data")));
        manager.setProcessEnvironment(environment);
        manager.start(QStringLiteral(QV_SESSION_MANAGER_PATH),
                      {trigger, folder.filePath(QStringLiteral("Quorvalen")),
                       folder.filePath(QStringLiteral("demo.ask"))});
        ASSERT_TRUE(manager.waitForReadyRead(10000));
        const qint64 station =
            QString::fromLatin1(manager.readLine()).mid(4).trimmed().toLongLong();
        ASSERT_GT(station, 0);
        QString window;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                window = RunTool(QStringLiteral("xdotool"),
                                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--name"), QStringLiteral("^Quorvalen$")})
                             .section(QLatin1Char('\n'), -1);
                return !window.isEmpty();
            },
            10000));
        // "Начать": the fifth tool button on the bar above the 20-pixel status bar; pressed
        // until the registration dialog is up.
        const auto registrationShown = [] {
            return !RunTool(QStringLiteral("xdotool"),
                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--name"),
                             QString::fromUtf8("Регистрация пользователя")})
                        .isEmpty();
        };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QString geometry = RunTool(QStringLiteral("xdotool"),
                                                 {QStringLiteral("getwindowgeometry"), window});
                const int height = geometry.section(QLatin1Char('x'), -1).toInt();
                RunTool(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                         QStringLiteral("406"), QString::number(height - 48),
                         QStringLiteral("click"), QStringLiteral("1")});
                return QTest::qWaitFor(registrationShown, 1000);
            },
            15000));
        // The keys go to the registration once the window manager has given it the focus.
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return RunTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"),
                                                           QStringLiteral("getwindowname")}) ==
                       QString::fromUtf8("Регистрация пользователя");
            },
            10000));
        TypeText("Ivan");
        PressKeys("Tab");
        TypeText("9A");
        PressKeys("Return");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !registrationShown(); }, 5000));
        // The attempt has begun once its journal is on disk.
        const QDir journals(folder.filePath(QStringLiteral("data/quorvalen")));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !journals.entryList({QStringLiteral("attempt-*.journal")}, QDir::Files)
                            .isEmpty();
            },
            10000));

        QFile(trigger).open(QIODevice::WriteOnly);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return manager.canReadLine() || manager.state() == QProcess::NotRunning; },
            30000));
        const QString outcome = QString::fromLatin1(manager.readLine()).trimmed();
        EXPECT_EQ(outcome.toStdString(), altF4 ? "cancelled" : "ended");
        const bool running = ::kill(static_cast<pid_t>(station), 0) == 0;
        EXPECT_EQ(running, altF4);
        if (running)
            ::kill(static_cast<pid_t>(station), SIGKILL);
        EXPECT_TRUE(manager.state() == QProcess::NotRunning || manager.waitForFinished(10000));
    }
}

} // namespace
} // namespace qv
