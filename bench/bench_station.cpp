// A page change as the examinee sees it, through the station service (the command over its
// socket, the reply, the page composed and shown) beside the same change run in this process
// (Execute on an engine of its own, the page composed and shown); each change waits until
// the view has painted the page. Both move between the two questions (20 answers each) of one
// attempt, taking turns; the ratio of their median times is printed last.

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
#include <utility>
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

using RunCommand = std::function<AttemptReply(const AttemptCommand&)>;

// One way of changing pages: each command sent to `run`, the page of its reply shown in a view
// of its own and painted.
class PageChanger {
public:
    explicit PageChanger(RunCommand run) : run_(std::move(run)), counter_(*view_.viewport()) {
        bench::SetUpPageView(view_, Window);
    }

    // The time from the command to the painted page.
    double Change() {
        const auto start = std::chrono::steady_clock::now();
        const AttemptReply reply =
            run_(forward_ ? AttemptCommand{NextCommand{}} : AttemptCommand{PreviousCommand{}});
        forward_ = !forward_;
        if (!reply.Accepted || !reply.Page)
            std::abort();
        view_.Clear();
        view_.LoadFromString(PageBytes(ComposeQuestionPage(*reply.Page, settings_)));
        if (!bench::RunUntilPainted(counter_)) // the figure would leave out the paint
            std::abort();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    RunCommand run_;
    THtmlView view_;
    bench::PaintCounter counter_;
    Settings settings_;
    bool forward_ = true;
};

double Median(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

// The two ways take turns, one page change each, so that a slow moment of the machine or of its
// disk (every change is journaled) falls on both alike. The first changes (fonts and caches met
// for the first time) are not counted.
void BM_PageChange_InProcessAndThroughService(benchmark::State& state) {
    const StationFiles ownFiles;
    const SystemClock time;
    Vars vars;
    vars.Settings.QwestCount = 2;
    vars.Settings.Seconds = 3600;
    ClockRandom random(1);
    AttemptEngine engine(vars.Settings, random, time, ownFiles.root / "state" / "journal",
                         ownFiles.root / "state" / "pending.txt");
    const std::string base = (ownFiles.Folders().Bases() / "base.ask").string();
    if (!Execute(engine, LoadBaseCommand{base, {}}).Accepted ||
        !Execute(engine, BeginCommand{{"Ivanov", "G"}, "13.12.2026", "10:00:00"}).Accepted)
        std::abort();

    const StationFiles serviceFiles;
    StationService service(serviceFiles.Folders(), time, 1);
    std::string error;
    const std::string socket = (serviceFiles.root / "station.sock").string();
    const int listenFd = ListenUnixSocket(socket);
    if (!service.PrepareFolders(error) || listenFd < 0)
        std::abort();
    std::thread serving([&] { service.Run(listenFd); });
    StationClient client(socket);
    if (!client.Send(LoadBaseCommand{"base.ask", {}}).value_or(AttemptReply{}).Accepted ||
        !client.Send(BeginCommand{{"Ivanov", "G"}, {}, {}}).value_or(AttemptReply{}).Accepted)
        std::abort();

    PageChanger inProcess([&](const AttemptCommand& command) { return Execute(engine, command); });
    PageChanger throughService([&](const AttemptCommand& command) {
        return client.Send(command).value_or(AttemptReply{});
    });
    for (int warmUp = 0; warmUp < 20; ++warmUp) {
        inProcess.Change();
        throughService.Change();
    }
    std::vector<double> own;
    std::vector<double> served;
    for (auto _ : state) {
        own.push_back(inProcess.Change());
        served.push_back(throughService.Change());
    }
    MedianSeconds()["in process"] = Median(std::move(own));
    MedianSeconds()["through the service"] = Median(std::move(served));
    service.Stop();
    serving.join();
}

BENCHMARK(BM_PageChange_InProcessAndThroughService)->Unit(benchmark::kMillisecond)->Iterations(200);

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
