// The whole station starting, as a teacher or examinee sees it: from starting the `quorvalen`
// process to its main window painted (the program's --quit-when-shown ends it right after that
// paint), with a protocol of 2,000 to 1,000,000 rows in its folder and, as the anchor, without
// one. Each case's median wall time and median peak resident memory (getrusage of the child) over
// N runs; the cases take turns within each round, each round starting with another case, so that
// a busy machine slows them alike.
//
// Prints the 1,000,000-row start-up's ratio to the anchor, in wall time and in the child's CPU
// time (steadier on a busy machine), and its extra memory (goal: at most 1.1x and +5 MB), and the
// slope over 2k..1M rows (about zero: start-up reads only the tail).
//
//     bench_startup [--runs N] [--binary PATH]
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM or DISPLAY says otherwise.

#include "../tests/data/html/protocol_fixture.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int Sizes[] = {0, 2'000, 20'000, 200'000, 1'000'000};
constexpr auto StartLimit = std::chrono::seconds(60);

struct Run {
    double Ms = 0;
    double CpuMs = 0; // user and system time of the child: steady on a busy machine
    double PeakMb = 0;
};

// An installed-looking copy of the program (bin/ beside share/quorvalen/) with folders of its
// own, so that nothing of this machine's station is read or changed.
struct Station {
    fs::path Root;
    fs::path Binary;
    fs::path Protocol;
    std::vector<std::string> Environment;

    Station(const fs::path& program, const fs::path& base) {
        std::string pattern = (fs::temp_directory_path() / "qv-startup-XXXXXX").string();
        Root = mkdtemp(pattern.data());
        for (const char* folder :
             {"bin", "share/quorvalen", "config", "xdg", "data/quorvalen", "runtime"})
            fs::create_directories(Root / folder);
        fs::permissions(Root / "runtime", fs::perms::owner_all);
        Binary = Root / "bin" / "quorvalen";
        fs::copy_file(program, Binary);
        fs::copy_file(base, Root / "data" / "demo.ask");
        Protocol = Root / "data" / "quorvalen" / "RESULT.HTM";
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        const char* display = std::getenv("DISPLAY");
        Environment = {"HOME=" + Root.string(),
                       "XDG_CONFIG_HOME=" + (Root / "config").string(),
                       "XDG_CONFIG_DIRS=" + (Root / "xdg").string(),
                       "XDG_DATA_HOME=" + (Root / "data").string(),
                       "XDG_RUNTIME_DIR=" + (Root / "runtime").string(),
                       std::string("QT_QPA_PLATFORM=") + (platform  ? platform
                                                          : display ? "xcb"
                                                                    : "offscreen")};
        for (const char* name : {"DISPLAY", "XAUTHORITY", "PATH"})
            if (const char* value = std::getenv(name))
                Environment.push_back(std::string(name) + "=" + value);
    }
    ~Station() {
        std::error_code ignored;
        fs::remove_all(Root, ignored);
    }

    // Each size is written once beside the data folder and linked into place for a run.
    void SetProtocolRows(int rows) const {
        std::error_code ignored;
        fs::remove(Protocol, ignored);
        if (rows == 0)
            return;
        const fs::path made = Root / ("protocol-" + std::to_string(rows) + ".htm");
        if (!fs::exists(made))
            qv::fixture::WriteBigProtocol(made, rows);
        fs::create_hard_link(made, Protocol);
    }

    // Ends the benchmark; exit runs no destructor, so the folder goes first.
    [[noreturn]] void Fail() const {
        std::error_code ignored;
        fs::remove_all(Root, ignored);
        std::exit(1);
    }

    // One start up to the painted window; exits the benchmark when the program fails or hangs.
    [[nodiscard]] Run Start() const {
        std::vector<char*> env;
        for (const std::string& entry : Environment)
            env.push_back(const_cast<char*>(entry.c_str()));
        env.push_back(nullptr);
        const std::string binary = Binary.string();
        const std::string base = (Root / "data" / "demo.ask").string();
        char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("--quit-when-shown"),
                        const_cast<char*>(base.c_str()), nullptr};
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            // Qt's notes about the platform would fill the table; a failure is told below.
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            execve(argv[0], argv, env.data());
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        while (wait4(child, &status, WNOHANG, &usage) == 0) {
            if (std::chrono::steady_clock::now() - started > StartLimit) {
                kill(child, SIGKILL);
                static_cast<void>(wait4(child, &status, 0, &usage));
                std::fprintf(stderr, "The station did not show its window within %lld s.\n",
                             static_cast<long long>(StartLimit.count()));
                Fail();
            }
            usleep(200);
        }
        const auto ended = std::chrono::steady_clock::now();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr,
                         "The station ended with status %d; run %s --quit-when-shown BASE with "
                         "the same QT_QPA_PLATFORM to see why.\n",
                         status, QV_QUORVALEN_PATH);
            Fail();
        }
        const auto ms = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
        };
        return {std::chrono::duration<double, std::milli>(ended - started).count(),
                ms(usage.ru_utime) + ms(usage.ru_stime),
                static_cast<double>(usage.ru_maxrss) / 1024.0};
    }
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Least-squares slope of y over x.
double Slope(const std::vector<double>& x, const std::vector<double>& y) {
    double meanX = 0;
    double meanY = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        meanX += x[i] / static_cast<double>(x.size());
        meanY += y[i] / static_cast<double>(y.size());
    }
    double covariance = 0;
    double variance = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        covariance += (x[i] - meanX) * (y[i] - meanY);
        variance += (x[i] - meanX) * (x[i] - meanX);
    }
    return covariance / variance;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 7;
    fs::path program = QV_QUORVALEN_PATH;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--binary") == 0)
            program = argv[i + 1];
    }
    const Station station(program, QV_DEMO_BASE_PATH);
    constexpr std::size_t CaseCount = std::size(Sizes);
    std::vector<std::vector<double>> ms(CaseCount);
    std::vector<std::vector<double>> cpu(CaseCount);
    std::vector<std::vector<double>> mb(CaseCount);
    for (int round = -1; round < runs; ++round) { // round -1 warms the page cache, not counted
        for (std::size_t turn = 0; turn < CaseCount; ++turn) {
            // Each round starts with another case, so none always follows the same one.
            const std::size_t c = (turn + static_cast<std::size_t>(round + 1)) % CaseCount;
            station.SetProtocolRows(Sizes[c]);
            const Run run = station.Start();
            if (round < 0)
                continue;
            ms[c].push_back(run.Ms);
            cpu[c].push_back(run.CpuMs);
            mb[c].push_back(run.PeakMb);
        }
    }
    std::printf("Start-up to the painted main window, median of %d runs\n", runs);
    std::printf("%14s %9s %9s %9s %9s %9s\n", "protocol", "wall ms", "min", "max", "CPU ms",
                "peak MB");
    std::vector<double> thousands;
    std::vector<double> medianMs;
    std::vector<double> medianCpu;
    std::vector<double> medianMb;
    for (std::size_t c = 0; c < CaseCount; ++c) {
        const auto [low, high] = std::minmax_element(ms[c].begin(), ms[c].end());
        std::printf("%14s %9.1f %9.1f %9.1f %9.1f %9.1f\n",
                    Sizes[c] ? (std::to_string(Sizes[c]) + " rows").c_str() : "none", Median(ms[c]),
                    *low, *high, Median(cpu[c]), Median(mb[c]));
        if (Sizes[c] > 0) {
            thousands.push_back(Sizes[c] / 1000.0);
            medianMs.push_back(Median(ms[c]));
            medianCpu.push_back(Median(cpu[c]));
            medianMb.push_back(Median(mb[c]));
        }
    }
    std::printf("1,000,000 rows / none: %.2fx wall, %.2fx CPU (goal <= 1.10x); %+.1f MB "
                "(goal <= +5 MB)\n",
                medianMs.back() / Median(ms[0]), medianCpu.back() / Median(cpu[0]),
                medianMb.back() - Median(mb[0]));
    std::printf("slope over 2k..1M rows, per 1000 rows: %+.4f ms wall, %+.4f ms CPU, %+.4f MB\n",
                Slope(thousands, medianMs), Slope(thousands, medianCpu),
                Slope(thousands, medianMb));
    return 0;
}
