// A page change as the examinee sees it, through the station service (the command over its
// socket, the reply, the page composed and shown) beside the same change run in this process
// (Execute on an engine of its own, the page composed and shown); each change waits until
// the view has painted the page. Both move between the two
// questions (20 answers each) of one attempt; the ratio of their median times is printed last.

#include "common/Cp1251.h"
#include "common/TimeSource.h"
#include "htmlview/PageText.h"
#include "htmlview/ui/THtmlView.h"
#include "session/AttemptCommands.h"
#include "session/Pages.h"
#include "session/StationClient.h"
#include "session/StationService.h"
#include "session/StationSocket.h"
#include "session/vars.h"

#include "QtBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace qv {
namespace {

constexpr QSize Window(1280, 900);

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    if (!file)
        std::abort();
}

std::string BaseText() {
    std::string text = "<DISCIPLINE>" + Utf8ToCp1251("Физика") + "\r\n";
    for (int q = 1; q <= 2; ++q) {
        text += "/\\" + Utf8ToCp1251("Какая из величин является <b>векторной</b>? Вопрос ") +
                std::to_string(q) + "\r\n";
        for (int a = 1; a <= 20; ++a)
            text += (a % 3 == 0 ? "+" : "-") + Utf8ToCp1251("Ответ номер ") + std::to_string(a) +
                    Utf8ToCp1251(": сила, приложенная к телу под углом к горизонту") + "\r\n";
        text += "\\/\r\n";
    }
    return text;
}

// The station's folders, with the base, the settings and a confirmed protocol folder.
struct StationFiles {
    StationFiles() {
        char pattern[] = "/tmp/qv_bench_station_XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        for (const char* folder : {"config", "protocol", "state", "state/bases"})
            std::filesystem::create_directories(root / folder);
        WriteFile(root / "config" / "quorvalen.ini",
                  "[Settings]\r\nQwestCount=2\r\nSeconds=3600\r\n[Admin]\r\nResultFilePath=" +
                      (root / "protocol").string() + "\r\n");
        // The service takes only settings that no other account may read.
        ::chmod((root / "config" / "quorvalen.ini").c_str(), 0600);
        WriteFile(root / "protocol" / ".quorvalen-protocol", "");
        WriteFile(root / "state" / "bases" / "base.ask", BaseText());
    }
    ~StationFiles() {
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
    [[nodiscard]] StationFolders Folders() const { return {root / "state", root / "config"}; }

    std::filesystem::path root;
};

std::map<std::string, double>& MedianSeconds() {
    static std::map<std::string, double> medians;
    return medians;
}

// Runs page changes, each sent to `run`, and shows the page of its reply. The first changes
// (fonts and caches met for the first time) are not counted, so each case's median is the
// steady change an examinee waits for.
void ChangePages(benchmark::State& state, const std::string& name,
                 const std::function<AttemptReply(const AttemptCommand&)>& run) {
    THtmlView view;
    bench::SetUpPageView(view, Window);
    Settings settings;
    const bench::PaintCounter counter(*view.viewport());
    bool forward = true;
    const auto change = [&] {
        const AttemptReply reply =
            run(forward ? AttemptCommand{NextCommand{}} : AttemptCommand{PreviousCommand{}});
        forward = !forward;
        if (!reply.Accepted || !reply.Page)
            std::abort();
        view.Clear();
        view.LoadFromString(PageBytes(ComposeQuestionPage(*reply.Page, settings)));
        if (!bench::RunUntilPainted(counter)) // the figure would leave out the paint
            std::abort();
    };
    for (int warmUp = 0; warmUp < 20; ++warmUp)
        change();
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        change();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    MedianSeconds()[name] = seconds[seconds.size() / 2];
}

void BM_PageChange_InProcess(benchmark::State& state) {
    const StationFiles files;
    const SystemClock time;
    Vars vars;
    vars.Settings.QwestCount = 2;
    vars.Settings.Seconds = 3600;
    ClockRandom random(1);
    AttemptEngine engine(vars.Settings, random, time, files.root / "state" / "journal",
                         files.root / "state" / "pending.txt");
    const std::string base = (files.Folders().Bases() / "base.ask").string();
    if (!Execute(engine, LoadBaseCommand{base, {}}).Accepted ||
        !Execute(engine, BeginCommand{{"Ivanov", "G"}, "13.12.2026", "10:00:00"}).Accepted)
        std::abort();
    ChangePages(state, "in process",
                [&](const AttemptCommand& command) { return Execute(engine, command); });
}

void BM_PageChange_ThroughService(benchmark::State& state) {
    const StationFiles files;
    const SystemClock time;
    StationService service(files.Folders(), time, 1);
    std::string error;
    const std::string socket = (files.root / "station.sock").string();
    const int listenFd = ListenUnixSocket(socket);
    if (!service.PrepareFolders(error) || listenFd < 0)
        std::abort();
    std::thread serving([&] { service.Run(listenFd); });
    StationClient client(socket);
    if (!client.Send(LoadBaseCommand{"base.ask", {}}).value_or(AttemptReply{}).Accepted ||
        !client.Send(BeginCommand{{"Ivanov", "G"}, {}, {}}).value_or(AttemptReply{}).Accepted)
        std::abort();
    ChangePages(state, "through the service", [&](const AttemptCommand& command) {
        return client.Send(command).value_or(AttemptReply{});
    });
    service.Stop();
    serving.join();
}

void Median(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(200);
}

BENCHMARK(BM_PageChange_InProcess)->Apply(Median);
BENCHMARK(BM_PageChange_ThroughService)->Apply(Median);

} // namespace
} // namespace qv

int main(int argc, char** argv) {
    const int status = qv::bench::RunQtBenchmarks(argc, argv);
    const auto& medians = qv::MedianSeconds();
    if (medians.count("in process") != 0 && medians.count("through the service") != 0)
        std::printf("median page change: in process %.3f ms, through the service %.3f ms; "
                    "ratio %.2f\n",
                    medians.at("in process") * 1e3, medians.at("through the service") * 1e3,
                    medians.at("through the service") / medians.at("in process"));
    return status;
}
