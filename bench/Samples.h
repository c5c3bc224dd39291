#pragma once
// Per-iteration times kept beside Google Benchmark's own figures, so that a program can print,
// at the end of its run, the spread of each case and its ratio to the anchor measured in the
// same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// Times one iteration of a case and keeps the time under its name.
class SampleTimer {
public:
    explicit SampleTimer(const std::string& name)
        : samples_(Samples()[name]), start_(std::chrono::steady_clock::now()) {}
    ~SampleTimer() {
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start_;
        samples_.push_back(took.count());
    }
    SampleTimer(const SampleTimer&) = delete;
    SampleTimer& operator=(const SampleTimer&) = delete;

private:
    std::vector<double>& samples_;
    std::chrono::steady_clock::time_point start_;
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
