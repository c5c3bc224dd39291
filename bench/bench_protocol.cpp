// One finished attempt's row appended to a fresh protocol and to a 100 MB one (1,000,000 rows),
// fsync included, on the disk of the temporary folder. The time and the memory of an append
// must not grow with the protocol. Memory is counted as the bytes allocated during one append
// (an upper bound of what it holds at once), and the process's peak resident size is shown.
// WriteAndSync is the floor that the disk's fsync sets under any append.
//
// Run with --benchmark_repetitions=10 for the median.

#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "print/Protocol.h"
#include "session/Pages.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

// GCC takes the replaced global operators below for a mismatch with the library's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<std::size_t> allocated{0};

} // namespace

void* operator new(std::size_t size) {
    allocated += size;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

namespace fs = std::filesystem;

const std::string& RowBytes() {
    static const std::string row =
        qv::Utf8ToCp1251("<tr><td>Петрова Анна Сергеевна<td>11-А<td>Химия. Строение вещества<td>"
                         "12.12.2024<td>13:05:09\r\n<td>87,50<td>4\r\n");
    return row;
}

// A protocol of `rows` rows, written in chunks so that making it costs no memory.
fs::path MakeProtocol(const std::string& name, long rows) {
    const fs::path path =
        fs::temp_directory_path() / ("qv-bench-" + std::to_string(getpid()) + name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << qv::PageBytes(qv::ProtocolHeaderLines());
    std::string chunk;
    for (int k = 0; k < 1000; ++k)
        chunk += RowBytes();
    for (long k = 0; k < rows / 1000; ++k)
        out << chunk;
    out << "</table></body></html>\r\n";
    return path;
}

long PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void Append(benchmark::State& state) {
    const long rows = state.range(0);
    const fs::path path = MakeProtocol(rows == 0 ? "-fresh.htm" : "-large.htm", rows);
    const std::string header = qv::PageBytes(qv::ProtocolHeaderLines());
    std::size_t allocatedPerAppend = 0;
    for (auto _ : state) {
        const std::size_t before = allocated;
        const qv::AppendResult result =
            qv::AppendRow({path, RowBytes(), false, header, std::nullopt});
        allocatedPerAppend = std::max(allocatedPerAppend, allocated - before);
        if (result.Status != qv::AppendStatus::Written)
            state.SkipWithError("append failed");
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
    state.counters["alloc_KB_per_append"] = static_cast<double>(allocatedPerAppend) / 1024.0;
    state.counters["peak_RSS_MB"] = static_cast<double>(PeakResidentKb()) / 1024.0;
    fs::remove(path);
}
BENCHMARK(Append)->Arg(0)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under every append on this disk: one row written at the end of a file of the same
// size and fsync.
void WriteAndSync(benchmark::State& state) {
    const fs::path path = MakeProtocol("-sync.htm", state.range(0));
    std::FILE* file = std::fopen(path.c_str(), "ab");
    for (auto _ : state) {
        std::fwrite(RowBytes().data(), 1, RowBytes().size(), file);
        std::fflush(file);
        fsync(fileno(file));
    }
    std::fclose(file);
    fs::remove(path);
}
BENCHMARK(WriteAndSync)->Arg(0)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// An append to a 100 MB protocol and, in the same iteration, its floor (a row written at the end
// of a file of that size and fsync); prints the ratio of the two, so a drifting disk cancels out.
void AppendRatio(benchmark::State& state) {
    const fs::path protocol = MakeProtocol("-ratio.htm", 1'000'000);
    const fs::path floorFile = MakeProtocol("-ratio-floor.htm", 1'000'000);
    const std::string header = qv::PageBytes(qv::ProtocolHeaderLines());
    std::FILE* file = std::fopen(floorFile.c_str(), "ab");
    double append = 0;
    double floor = 0;
    const auto since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (qv::AppendRow({protocol, RowBytes(), false, header, std::nullopt}).Status !=
            qv::AppendStatus::Written)
            state.SkipWithError("append failed");
        append += since(start);
        start = std::chrono::steady_clock::now();
        std::fwrite(RowBytes().data(), 1, RowBytes().size(), file);
        std::fflush(file);
        fsync(fileno(file));
        floor += since(start);
    }
    std::fclose(file);
    const auto n = static_cast<double>(state.iterations());
    state.counters["append_ms"] = append / n;
    state.counters["write_fsync_ms"] = floor / n;
    state.counters["ratio_to_write_fsync"] = append / floor;
    fs::remove(protocol);
    fs::remove(floorFile);
}
BENCHMARK(AppendRatio)->Unit(benchmark::kMillisecond)->UseRealTime();

// Start-up's read of the protocol (its last lines) beside the same read without a protocol, in
// the same iteration; prints the ratio, the bytes allocated and the slope in microseconds per
// 1000 rows over 2k, 20k, 200k and 1M rows (about zero: start-up reads a bounded tail).
void StartUpRead(benchmark::State& state) {
    constexpr long Sizes[] = {2'000, 20'000, 200'000, 1'000'000};
    std::vector<fs::path> files;
    for (const long rows : Sizes)
        files.push_back(MakeProtocol("-start" + std::to_string(rows) + ".htm", rows));
    const fs::path none = fs::temp_directory_path() / "qv-bench-no-protocol.htm";
    std::vector<double> micros(std::size(Sizes), 0.0);
    double anchor = 0;
    std::size_t allocatedLargest = 0;
    const auto timed = [](const fs::path& path) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(qv::LoadProtocol(path));
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count();
    };
    for (auto _ : state) {
        anchor += timed(none);
        for (std::size_t k = 0; k < files.size(); ++k) {
            const std::size_t before = allocated;
            micros[k] += timed(files[k]);
            allocatedLargest = std::max(allocatedLargest, allocated - before);
        }
    }
    const auto n = static_cast<double>(state.iterations());
    double meanX = 0;
    double meanY = 0;
    for (std::size_t k = 0; k < files.size(); ++k) {
        meanX += static_cast<double>(Sizes[k]) / 1000.0 / static_cast<double>(files.size());
        meanY += micros[k] / n / static_cast<double>(files.size());
    }
    double covariance = 0;
    double variance = 0;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const double x = static_cast<double>(Sizes[k]) / 1000.0 - meanX;
        covariance += x * (micros[k] / n - meanY);
        variance += x * x;
        state.counters["us_" + std::to_string(Sizes[k] / 1000) + "k"] = micros[k] / n;
    }
    state.counters["us_no_protocol"] = anchor / n;
    state.counters["ratio_1M_to_none"] = micros.back() / anchor;
    state.counters["slope_us_per_1k_rows"] = covariance / variance;
    state.counters["alloc_KB_largest"] = static_cast<double>(allocatedLargest) / 1024.0;
    for (const fs::path& file : files)
        fs::remove(file);
}
BENCHMARK(StartUpRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
