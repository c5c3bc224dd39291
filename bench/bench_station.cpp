// A page change as the examinee sees it, through the station service (the command over its
// socket, the reply, the page composed and shown) beside the same change run in this process
// (Execute on an engine of its own, the page composed and shown). Both move between the two
// questions (20 answers each) of one attempt; the ratio of their mean times is printed last.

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

std::map<std::string, double>& MeanSeconds() {
    static std::map<std::string, double> means;
    return means;
}

// Runs page changes, each sent to `run`, and shows the page of its reply.
void ChangePages(benchmark::State& state, const std::string& name,
                 const std::function<AttemptReply(const AttemptCommand&)>& run) {
    THtmlView view;
    bench::SetUpPageView(view, Window);
    Settings settings;
    bool forward = true;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const AttemptReply reply =
            run(forward ? AttemptCommand{NextCommand{}} : AttemptCommand{PreviousCommand{}});
        forward = !forward;
        if (!reply.Accepted || !reply.Page)
            std::abort();
        view.Clear();
        view.LoadFromString(PageBytes(ComposeQuestionPage(*reply.Page, settings)));
        view.viewport()->repaint();
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    MeanSeconds()[name] = spent.count() / static_cast<double>(state.iterations());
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
    const auto& means = qv::MeanSeconds();
    if (means.count("in process") != 0 && means.count("through the service") != 0)
        std::printf("page change through the service / in process: %.2f\n",
                    means.at("through the service") / means.at("in process"));
    return status;
}
