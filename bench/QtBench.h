#pragma once
// What the benchmarks of the windows share: the entry point with a QApplication on the offscreen
// platform, the page view set up as the main window sets it up, and protocol files of a given
// number of rows.

#include "../tests/data/html/protocol_fixture.h"
#include "htmlview/ui/THtmlView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <map>

namespace qv::bench {

// Counts the paint events a widget receives: the proof that a figure includes the paint.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    [[nodiscard]] int Count() const { return count_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count_;
        return false;
    }

private:
    int count_ = 0;
};

// Runs the event loop until the widget has painted once.
inline void WaitUntilPainted(QWidget& widget, const PaintCounter& counter) {
    widget.show();
    while (counter.Count() == 0)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Runs the event loop until the widget has been painted once more, as after a click; false when
// no paint came (the figure would then measure less than an examinee waits for).
inline bool RunUntilPainted(const PaintCounter& counter) {
    const int before = counter.Count();
    QElapsedTimer patience;
    patience.start();
    while (counter.Count() == before) {
        QApplication::processEvents(QEventLoop::AllEvents);
        if (patience.elapsed() > 5000)
            return false;
    }
    return true;
}

// As the main window sets up its view, shown at the given size.
inline void SetUpPageView(THtmlView& view, QSize size) {
    view.SetDefBackground(Qt::white);
    view.SetDefFontName(QStringLiteral("Arial"));
    view.SetDefFontSize(12);
    view.SetNoSelect(true);
    view.SetScrollBars(ScrollBarsKind::Vertical);
    view.resize(size);
    view.show();
}

// A protocol file of that many rows, written once per run.
inline QString ProtocolFile(int rows) {
    static QTemporaryDir folder;
    static std::map<int, QString> files;
    if (const auto it = files.find(rows); it != files.end())
        return it->second;
    const QString path = folder.filePath(QStringLiteral("RESULT%1.HTM").arg(rows));
    QFile file(path);
    const std::string page = fixture::ProtocolPage(rows);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(page.data(), static_cast<qint64>(page.size())) !=
            static_cast<qint64>(page.size()))
        std::abort();
    return files[rows] = path;
}

// Runs the registered benchmarks inside a QApplication; `registerMore` adds benchmarks that
// need the application.
inline int RunQtBenchmarks(int argc, char** argv, const std::function<void()>& registerMore = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (registerMore)
        registerMore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace qv::bench
