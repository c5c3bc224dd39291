// The protocol window as a teacher sees it, on protocols of 2,000 to 1,000,000 rows.
//
// FirstScreen: from opening the window to its table painted on screen (a paint counter proves
// it), beside the anchor run in the same iteration: the same window without a protocol, painted.
// Prints the ratio to the anchor; FirstScreenSlope prints how the time grows per 1000 rows
// across 2k, 20k, 200k and 1M rows (about zero: the first screen does not read the whole file).
//
// Responsiveness: on a million rows, the time until the whole index is read, the longest gap of the
// event loop (a 5 ms timer; 0 means under 5 ms) while the index is read, the table scrolled to its
// end and painted, a name searched, the rows sorted by group and a selection printed; and the peak
// resident memory against the file's size.

#include "print/Protocol.h"
#include "print/ui/GenProtocol.h"
#include "print/ui/PreviewForm.h"
#include "print/ui/ProtocolTableModel.h"
#include "settings/Settings.h"

#include "QtBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

namespace qv {
namespace {

constexpr int Sizes[] = {2'000, 20'000, 200'000, 1'000'000};

// A protocol folder of that many rows (none for 0), made once per run.
Settings ProtocolSettings(int rows) {
    static QTemporaryDir root;
    static std::map<int, std::string> folders;
    if (!folders.contains(rows)) {
        const std::filesystem::path folder =
            root.filePath(QStringLiteral("p%1").arg(rows)).toStdString();
        std::filesystem::create_directories(folder);
        if (rows > 0)
            fixture::WriteBigProtocol(folder / "RESULT.HTM", rows);
        folders[rows] = folder.string();
    }
    Settings settings;
    settings.ResultFilePath = folders[rows];
    return settings;
}

// Milliseconds from opening the window to its table painted.
double FirstScreenMs(int rows) {
    const Settings settings = ProtocolSettings(rows);
    QElapsedTimer clock;
    clock.start();
    auto window = std::make_unique<TGenerateFrm>(nullptr, settings);
    const qv::bench::PaintCounter counter(*window->Table->viewport());
    qv::bench::WaitUntilPainted(*window, counter);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    window.reset(); // stops the background reading
    return ms;
}

void FirstScreen(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    // Made before the timing: on a share, writing a million rows would count as the first screen.
    static_cast<void>(ProtocolSettings(0));
    static_cast<void>(ProtocolSettings(rows));
    double total = 0;
    double anchor = 0;
    for (auto _ : state) {
        anchor += FirstScreenMs(0);
        total += FirstScreenMs(rows);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["first_screen_ms"] = total / n;
    state.counters["anchor_empty_window_ms"] = anchor / n;
    state.counters["ratio_to_anchor"] = total / anchor;
}
BENCHMARK(FirstScreen)
    ->Arg(2'000)
    ->Arg(20'000)
    ->Arg(200'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Least-squares slope of the first screen's time over the row counts, in ms per 1000 rows.
void FirstScreenSlope(benchmark::State& state) {
    std::map<int, double> ms;
    for (auto _ : state)
        for (const int rows : Sizes)
            ms[rows] += FirstScreenMs(rows);
    double meanX = 0;
    double meanY = 0;
    for (const auto& [rows, total] : ms) {
        meanX += rows / 1000.0 / std::size(Sizes);
        meanY += total / static_cast<double>(state.iterations()) / std::size(Sizes);
    }
    double covariance = 0;
    double variance = 0;
    for (const auto& [rows, total] : ms) {
        const double x = rows / 1000.0 - meanX;
        covariance += x * (total / static_cast<double>(state.iterations()) - meanY);
        variance += x * x;
    }
    state.counters["slope_ms_per_1k_rows"] = covariance / variance;
    for (const auto& [rows, total] : ms)
        state.counters["ms_" + std::to_string(rows / 1000) + "k"] =
            total / static_cast<double>(state.iterations());
}
BENCHMARK(FirstScreenSlope)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The longest pause of the event loop while something runs.
class GapMeter final {
public:
    GapMeter() {
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        timer_.start(5);
    }
    double TakeLongestMs() {
        QApplication::processEvents();
        const double longest = static_cast<double>(longest_);
        longest_ = 0;
        clock_.restart();
        return longest;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

void WaitUntilReady(const TGenerateFrm& window) {
    while (!window.Ready())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void Responsiveness(benchmark::State& state) {
    const Settings settings = ProtocolSettings(1'000'000);
    for (auto _ : state) {
        GapMeter gaps;
        QElapsedTimer indexClock;
        indexClock.start();
        TGenerateFrm window(nullptr, settings);
        window.show();
        gaps.TakeLongestMs(); // the window's opening is the first screen's figure
        WaitUntilReady(window);
        state.counters["index_ms"] = static_cast<double>(indexClock.elapsed());
        state.counters["gap_ms_index"] = gaps.TakeLongestMs();
        // The rows at the end are read from the file when painted: wait for that paint.
        const qv::bench::PaintCounter paints(*window.Table->viewport());
        window.Table->scrollToBottom();
        while (paints.Count() == 0)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        state.counters["gap_ms_scroll_end"] = gaps.TakeLongestMs();
        window.nameFilter->setText(QString::fromUtf8("Новикова-Соколова Анна"));
        window.generate->click();
        WaitUntilReady(window);
        state.counters["gap_ms_search_name"] = gaps.TakeLongestMs();
        window.nameFilter->clear();
        window.byGroups->setChecked(true);
        window.generate->click();
        WaitUntilReady(window);
        state.counters["gap_ms_sort_group"] = gaps.TakeLongestMs();
        window.Table->selectionModel()->select(
            QItemSelection(window.Rows->index(0, 0), window.Rows->index(99, 6)),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto* preview = qobject_cast<TPreviewForm*>(QApplication::activeModalWidget()))
                preview->reject();
        });
        closer.start(5);
        window.BitBtn2->click();
        state.counters["gap_ms_print_selection"] = gaps.TakeLongestMs();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double fileMb = static_cast<double>(std::filesystem::file_size(
                              std::filesystem::path(settings.ResultFilePath) / "RESULT.HTM")) /
                          1e6;
    state.counters["file_MB"] = fileMb;
    state.counters["peak_RSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["peak_to_file"] = static_cast<double>(usage.ru_maxrss) / 1024.0 / fileMb;
}
BENCHMARK(Responsiveness)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace qv

int main(int argc, char** argv) {
    return qv::bench::RunQtBenchmarks(argc, argv);
}
