#pragma once
// Driving the program's windows from outside under a real X server and window manager: the tools
// an examinee's keyboard and the window manager stand for (xdotool, wmctrl, xprop).

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace qv {

// A portable station in a folder of the test's own: the demo base beside a settings file.
inline std::filesystem::path MakeStationFolder(const QString& folder, const std::string& settings) {
    const std::filesystem::path dir = folder.toStdString();
    std::filesystem::copy_file(QV_SOURCE_DIR "/examples/demo.ask", dir / "demo.ask");
    std::ofstream(dir / "Quorvalen.ini") << settings;
    return dir;
}

// One request and its answer on a connection: the server has done everything sent before it.
inline void RoundTrip(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

inline xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name),
            nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Whether the window manager has answered a frame-extents request for the window.
inline bool HasFrameExtents(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t extents) {
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4),
            nullptr),
        &std::free);
    return reply && xcb_get_property_value_length(reply.get()) == 16;
}

// The window manager has handled every event the server gave it before this call: it takes its
// events in order and answers a frame-extents request (for a window it does not manage) by
// setting a property, so once the answer is there, whatever it did about the keys, clicks and
// requests before is done too.
inline void WaitForWindowManagerRound() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window;
    request.type = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const auto ask = [&] {
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&request));
        xcb_flush(connection);
    };
    ask();
    // Asked again now and then: a window manager just taking over the display may not listen yet.
    int polls = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (HasFrameExtents(connection, window, extents))
                return true;
            if (++polls % 20 == 0)
                ask();
            return false;
        },
        10000))
        << "the window manager did not answer";
    xcb_destroy_window(connection, window);
    xcb_disconnect(connection);
}

// Our windows have taken every event the server sent them before this call.
inline void TakeOurEvents() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 != nullptr)
        RoundTrip(x11->connection());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents(); // what the first events posted
}

// Everything the window manager and our windows make of what happened so far is done: twice
// round, since our windows may answer the window manager (a refused minimise, say) and it them.
inline void WaitForWindowManager() {
    for (int round = 0; round < 2; ++round) {
        TakeOurEvents();
        WaitForWindowManagerRound();
        TakeOurEvents();
    }
}

inline QString RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // Our windows go on taking their events meanwhile, as they would beside a real keyboard.
    static_cast<void>(
        QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000));
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Keys pressed as on the station's keyboard; returns once the window manager and the program
// have acted on them.
inline void PressKeys(const char* keys) {
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
    WaitForWindowManager();
}

inline void TypeText(const char* text) {
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QString::fromLatin1(text)});
    WaitForWindowManager();
}

inline WId ActiveWindow() {
    return RunTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).toULongLong();
}

// The window manager's close request (an EWMH close, which a program may refuse), unlike
// `xdotool windowclose`, which destroys the window.
inline void AskWindowManagerToClose(WId window) {
    RunTool(QStringLiteral("wmctrl"),
            {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(window)});
    WaitForWindowManager();
}

// Client windows from bottom to top, as the window manager stacks them.
inline QList<WId> StackingOrder() {
    const QString line =
        RunTool(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<WId> windows;
    const qsizetype start = line.indexOf(QLatin1Char('#'));
    if (start < 0)
        return windows;
    for (const QString& id : line.mid(start + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        windows.push_back(id.trimmed().toULongLong(nullptr, 16));
    return windows;
}

inline void SaveScreen(const char* name) {
    WaitForWindowManager();
    const QString folder = QStringLiteral(QV_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    ASSERT_TRUE(
        shot.save(folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")));
}

// Runs the action on the next modal dialog once it is up and active, polling from the event loop
// (the dialog's own loop runs meanwhile); fails if none came within ten seconds.
inline void WithModal(const std::function<void(QWidget*)>& action, int triesLeft = 200) {
    QTimer::singleShot(50, [action, triesLeft] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || !dialog->isActiveWindow()) {
            if (triesLeft > 0) {
                WithModal(action, triesLeft - 1);
                return;
            }
            ADD_FAILURE() << "the dialog never came up, or never became active";
            // A dialog left open would hold the test in its loop until the runner kills it.
            if (dialog != nullptr)
                dialog->close();
            return;
        }
        // The window manager hands over the X focus a moment later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ActiveWindow() == dialog->winId(); }, 5000))
            << "the dialog never got the X focus";
        action(dialog);
    });
}

} // namespace qv
