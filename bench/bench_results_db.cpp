// The results database on a PostgreSQL server the benchmark starts itself (as the tests do).
//
// Writing: rows per second written by one service's uploader (each attempt kept on disk first,
// then written by the worker thread), and by 30 uploaders at once, each with its own store, as a
// lab's services do; the anchor, in the same run, is one connection writing the same attempts
// directly, with no store. Prints each rate and its ratio to the anchor, and beside them what the
// waiting store alone allows (each attempt flushed to the station's disk before its examinee is
// answered), the most one uploader can reach whatever the server.
//
// Reading: the protocol window's first screen on 1,000,000 attempts in the database (from
// opening the window to its table painted), unfiltered and filtered by a group, beside the
// same window's first screen on a 1,000,000-row protocol file (bench_protocol_window's figure).

#include "common/TimeSource.h"
#include "print/ResultsDatabase.h"
#include "print/ResultsQueue.h"
#include "print/ResultsUploader.h"
#include "print/ui/GenProtocol.h"
#include "print/ui/ResultsTableModel.h"
#include "settings/Settings.h"

#include "QtBench.h"
#include "support/PostgresServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// One server for the whole run, its schema set up.
test::PostgresServer& Server() {
    static test::PostgresServer server;
    static const bool ready = [] {
        if (!server.Problem().empty() || server.SetUp("results") != 0 ||
            !server.Sql("results", std::string("ALTER ROLE quorvalen_writer PASSWORD '") +
                                       test::WriterPassword + "'")) {
            std::fprintf(stderr, "no server: %s %s\n", server.Problem().c_str(),
                         server.Log().c_str());
            std::abort();
        }
        return true;
    }();
    static_cast<void>(ready);
    return server;
}

ResultsSettings Writing(const std::filesystem::path& folder) {
    const std::filesystem::path password = folder / "writer.password";
    if (!std::filesystem::exists(password)) {
        std::FILE* file = std::fopen(password.c_str(), "w");
        std::fputs(test::WriterPassword, file);
        std::fclose(file);
        ::chmod(password.c_str(), 0600);
    }
    return {Server().Connection("results"), password};
}

ResultsSettings Reading() {
    return {Server().Connection("results", "quorvalen_reader"), {}};
}

AttemptResult Attempt(int station, int n) {
    AttemptResult r;
    r.AttemptId = NewAttemptId();
    r.Station = "lab-" + std::to_string(station);
    r.Account = "student";
    r.Examinee = "Студент " + std::to_string(n);
    r.Group = "ИС-2" + std::to_string(n % 5);
    r.BaseTitle = "Физика";
    r.BaseHash = "fnv1a64:0";
    r.BeganAt = 1'765'000'000 + n;
    r.EndedAt = r.BeganAt + 900;
    r.DurationSeconds = 900;
    r.ScoreHundredths = 7'500;
    r.Mark = "4";
    r.Exam = true;
    for (int q = 1; q <= 20; ++q)
        r.Answers.push_back({q, "Вопрос " + std::to_string(q), {1, 3}, 10'000});
    return r;
}

constexpr int PerStation = 100;

// Rows per second of `stations` uploaders writing PerStation attempts each, all at once. Each
// station's attempts come from a thread of its own, as each station's service takes its own
// examinees' results: one thread saving for all thirty would measure that thread's disk flushes.
double UploadersRate(int stations, const std::filesystem::path& root) {
    SystemClock clock;
    std::vector<std::unique_ptr<ResultsUploader>> uploaders;
    for (int s = 0; s < stations; ++s)
        uploaders.push_back(std::make_unique<ResultsUploader>(
            Writing(root), root / ("store" + std::to_string(s)), clock));
    const auto start = Clock::now();
    std::vector<std::thread> examinees;
    for (int s = 0; s < stations; ++s)
        examinees.emplace_back([s, &uploader = *uploaders[static_cast<std::size_t>(s)]] {
            std::string reason;
            for (int n = 0; n < PerStation; ++n)
                if (!uploader.Submit(Attempt(s, n), reason))
                    std::abort();
            if (!uploader.WaitFor([](const ResultsStatus& status) { return status.Waiting == 0; },
                                  std::chrono::minutes(10)))
                std::abort();
        });
    for (std::thread& thread : examinees)
        thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return stations * PerStation / seconds;
}

// What the waiting store alone allows one station: each attempt saved and flushed to disk, as
// every attempt is before its examinee is answered, and nothing sent.
double StoreRate(const std::filesystem::path& root) {
    const std::filesystem::path store = root / "store-alone";
    const auto start = Clock::now();
    for (int n = 0; n < PerStation; ++n)
        if (!SaveWaitingResult(store, Attempt(98, n)))
            std::abort();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::filesystem::remove_all(store);
    return PerStation / seconds;
}

// The anchor: one connection writing the attempts directly, one transaction each.
double DirectRate(const std::filesystem::path& root) {
    ResultsDatabase database(Writing(root));
    const auto start = Clock::now();
    for (int n = 0; n < PerStation; ++n)
        if (database.Write(Attempt(99, n)) != WriteOutcome::Written)
            std::abort();
    return PerStation / std::chrono::duration<double>(Clock::now() - start).count();
}

void WriteRows(benchmark::State& state) {
    QTemporaryDir root;
    double direct = 0;
    double store = 0;
    double one = 0;
    double thirty = 0;
    for (auto _ : state) {
        direct += DirectRate(root.path().toStdString());
        store += StoreRate(root.path().toStdString());
        one += UploadersRate(1, root.path().toStdString());
        thirty += UploadersRate(30, root.path().toStdString());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["anchor_direct_rows_per_s"] = direct / n;
    state.counters["store_alone_rows_per_s"] = store / n;
    state.counters["one_uploader_rows_per_s"] = one / n;
    state.counters["thirty_uploaders_rows_per_s"] = thirty / n;
    state.counters["one_to_anchor"] = one / direct;
    state.counters["thirty_to_anchor"] = thirty / direct;
}
BENCHMARK(WriteRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Milliseconds from opening the window to its table painted.
double FirstScreenMs(const Settings& settings, const ResultsSettings& database) {
    QElapsedTimer clock;
    clock.start();
    auto window =
        std::make_unique<TGenerateFrm>(nullptr, settings, std::vector<std::string>{}, database);
    const qv::bench::PaintCounter counter(*window->Table->viewport());
    // The database's rows come from a read in the background: the screen painted after they came
    // is the first one.
    int paintsBeforeRows = window->Table->model()->rowCount() > 0 ? 0 : -1;
    QObject::connect(window->Table->model(), &QAbstractItemModel::rowsInserted, window.get(),
                     [&] { paintsBeforeRows = counter.Count(); });
    window->show();
    while (paintsBeforeRows < 0 || counter.Count() <= paintsBeforeRows) {
        if (paintsBeforeRows < 0 && window->DatabaseRows != nullptr &&
            !window->DatabaseRows->Reading())
            std::abort(); // read, and no rows
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (window->Table->model()->rowCount() == 0)
        std::abort(); // a screen with no rows proves nothing
    return ms;
}

// A million attempts, made once by the server itself.
void FillMillion() {
    static const bool filled = [] {
        return Server().Sql(
                   "results",
                   "INSERT INTO quorvalen.attempts (attempt_id, station, account, examinee, "
                   "group_name, base_title, base_hash, began_at, ended_at, duration_s, score, "
                   "mark, result, exam) SELECT gen_random_uuid(), 'lab-' || (n % 30), 'acc', "
                   "'Студент ' || n, 'ИС-' || (n % 200), 'База ' || (n % 50), 'h', "
                   "to_timestamp(1700000000 + n * 30 - 900), to_timestamp(1700000000 + n * 30), "
                   "900, n % 101, '4', '', true FROM generate_series(1, 1000000) n; "
                   "ANALYZE quorvalen.attempts") != std::nullopt;
    }();
    if (!filled)
        std::abort();
}

void FirstScreenMillion(benchmark::State& state) {
    FillMillion();
    QTemporaryDir folder;
    const std::filesystem::path file = folder.filePath(QStringLiteral("RESULT.HTM")).toStdString();
    fixture::WriteBigProtocol(file, 1'000'000);
    Settings settings;
    settings.ResultFilePath = folder.path().toStdString();
    QTemporaryDir noFile; // the database's window reads no file beside it
    Settings databaseOnly;
    databaseOnly.ResultFilePath = noFile.path().toStdString();
    double fromFile = 0;
    double fromDatabase = 0;
    double byGroup = 0;
    for (auto _ : state) {
        fromFile += FirstScreenMs(settings, {});
        fromDatabase += FirstScreenMs(databaseOnly, Reading());
        // A filtered first screen: the window opened, a group typed and shown.
        QElapsedTimer clock;
        TGenerateFrm window(nullptr, databaseOnly, {}, Reading());
        window.show();
        QApplication::processEvents();
        window.dbGroup->setText(QString::fromUtf8("ИС-17"));
        clock.start();
        window.dbShow->click();
        while (window.DatabaseRows->Reading())
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        byGroup += static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["anchor_file_first_screen_ms"] = fromFile / n;
    state.counters["database_first_screen_ms"] = fromDatabase / n;
    state.counters["database_group_page_ms"] = byGroup / n;
    state.counters["database_to_file"] = fromDatabase / fromFile;
}
BENCHMARK(FirstScreenMillion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace qv

int main(int argc, char** argv) {
    return qv::bench::RunQtBenchmarks(argc, argv);
}
