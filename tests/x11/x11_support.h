#pragma once
// Driving the program's windows from outside under a real X server and window manager: the tools
// an examinee's keyboard and the window manager stand for (xdotool, wmctrl, xprop).

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace qv {

// A portable station in a folder of the test's own: the demo base beside a settings file.
inline std::filesystem::path MakeStationFolder(const QString& folder, const std::string& settings) {
    const std::filesystem::path dir = folder.toStdString();
    std::filesystem::copy_file(QV_SOURCE_DIR "/examples/demo.ask", dir / "demo.ask");
    std::ofstream(dir / "Quorvalen.ini") << settings;
    return dir;
}

inline QString RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // Our windows go on taking their events meanwhile, as they would beside a real keyboard.
    static_cast<void>(
        QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000));
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Keys pressed as on the station's keyboard; the window manager and the program get time to act.
inline void PressKeys(const char* keys) {
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
    QTest::qWait(400);
}

inline void TypeText(const char* text) {
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QString::fromLatin1(text)});
    QTest::qWait(200);
}

inline WId ActiveWindow() {
    return RunTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).toULongLong();
}

// The window manager's close request (an EWMH close, which a program may refuse), unlike
// `xdotool windowclose`, which destroys the window.
inline void AskWindowManagerToClose(WId window) {
    RunTool(QStringLiteral("wmctrl"),
            {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(window)});
    QTest::qWait(400);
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
    QTest::qWait(300);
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
        QTest::qWait(300); // the window manager hands over the X focus a moment later
        action(dialog);
    });
}

} // namespace qv
