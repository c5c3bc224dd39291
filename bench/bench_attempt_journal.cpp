// One tick of a running attempt recorded in its journal, fsync included, on the disk of the
// temporary folder: the cost the window's thread pays for each change of the attempt. The journal
// grows by one record per iteration, as it does during an attempt.
//
// Run with --benchmark_repetitions=10 for the median.

#include "session/AttemptJournal.h"
#include "settings/FilePlaces.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

void RecordTick(benchmark::State& state) {
    const fs::path folder =
        fs::temp_directory_path() / ("qv-bench-journal-" + std::to_string(getpid()));
    fs::create_directories(folder);
    qv::AttemptJournal journal(qv::JournalPath(folder));
    qv::JournalBegin begin;
    begin.BasePath = "/srv/bases/chemistry.ask";
    begin.Examinee = {"Petrova Anna", "11-A"};
    begin.RowStart = "<tr><td>Petrova Anna<td>11-A<td>Chemistry<td>12.12.2026<td>13:05:09";
    begin.Deadline = 1'800'000'000;
    for (int k = 1; k <= 30; ++k)
        begin.QuestionNumbers.push_back(k * 7);
    if (!journal.Begin(begin))
        state.SkipWithError("the journal could not be begun");
    int question = 0;
    for (auto _ : state) {
        question = question % 30 + 1;
        if (!journal.RecordTick({question, 3, question % 2 == 0}))
            state.SkipWithError("a tick could not be recorded");
    }
    journal.Remove();
    fs::remove_all(folder);
}
BENCHMARK(RecordTick)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
