#pragma once
// Per-iteration times kept beside Google Benchmark's own figures, so that a program can print,
// at the end of its run, the spread of each case and its ratio to the anchor measured in the
// same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace qv::bench {

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

// Times in milliseconds by case name, in the order the cases ran.
inline std::map<std::string, std::vector<double>>& Samples() {
    static std::map<std::string, std::vector<double>> samples;
    return samples;
}

// What a sample measures: the time a person waits, or the CPU time of the measuring thread
// alone (steady on a machine shared with other work, for work that never waits).
enum class SampleClock { Wall, ThreadCpu };

inline double NowMs(SampleClock clock) {
    if (clock == SampleClock::ThreadCpu) {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }
    const std::chrono::duration<double, std::milli> now =
        std::chrono::steady_clock::now().time_since_epoch();
    return now.count();
}

// Times one iteration of a case and keeps the time under its name.
class SampleTimer {
public:
    explicit SampleTimer(const std::string& name, SampleClock clock = SampleClock::Wall)
        : samples_(Samples()[name]), clock_(clock), start_(NowMs(clock)) {}
    ~SampleTimer() { samples_.push_back(NowMs(clock_) - start_); }
    SampleTimer(const SampleTimer&) = delete;
    SampleTimer& operator=(const SampleTimer&) = delete;

private:
    std::vector<double>& samples_;
    SampleClock clock_;
    double start_;
};

inline Spread SpreadOf(std::vector<double> times) {
    if (times.empty())
        return {};
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2], times.back()};
}

// One line per case: min / median / max in milliseconds and the medians' ratio to each anchor.
inline void PrintSpreadAndRatios(const std::vector<std::string>& cases,
                                 const std::vector<std::string>& anchors) {
    std::printf("\n%-36s %9s %9s %9s", "case (ms)", "min", "median", "max");
    for (const std::string& anchor : anchors)
        std::printf("  %14s", ("/ " + anchor).c_str());
    std::printf("\n");
    for (const std::string& name : cases) {
        const Spread spread = SpreadOf(Samples()[name]);
        std::printf("%-36s %9.3f %9.3f %9.3f", name.c_str(), spread.min, spread.median, spread.max);
        for (const std::string& anchor : anchors) {
            const double base = SpreadOf(Samples()[anchor]).median;
            std::printf("  %13.2fx", base > 0 ? spread.median / base : 0.0);
        }
        std::printf("\n");
    }
}

} // namespace qv::bench
