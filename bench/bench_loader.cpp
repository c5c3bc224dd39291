// The base loader on a maximal base (MaxQuestions questions of MaxAnswers answers, about 2 MB)
// next to the cheapest possible pass over the same bytes: splitting them into lines.

#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "session/BaseLoader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Lines of about 180 bytes, the length that makes the maximal base about 2 MB.
std::string MaximalBase() {
    const std::string filler =
        qv::Utf8ToCp1251("Вариант ответа с <b>разметкой</b>, индексом H<sub>2</sub>O и степенью "
                         "10<sup>3</sup>, достаточно длинный, как пишут преподаватели, "
                         "с пояснением в скобках (см. учебник).");
    std::string base = qv::Utf8ToCp1251("<DISCIPLINE>Проверка скорости\r\n");
    for (int q = 1; q <= qv::MaxQuestions; ++q) {
        base += "/\\" + std::to_string(q) + ". " + filler + "\r\n";
        for (int a = 1; a <= qv::MaxAnswers; ++a)
            base += (a % 3 == 1 ? "+" : "-") + std::to_string(a) + ") " + filler + "\r\n";
        base += "\\/\r\n\r\n";
    }
    return base;
}

const std::string& Bytes() {
    static const std::string bytes = MaximalBase();
    return bytes;
}

// The reference: every line found as a view, nothing copied.
void LineSplit(benchmark::State& state) {
    const std::string_view bytes = Bytes();
    for (auto _ : state) {
        size_t lines = 0;
        size_t length = 0;
        for (size_t at = 0; at < bytes.size();) {
            const auto* cr =
                static_cast<const char*>(std::memchr(bytes.data() + at, '\r', bytes.size() - at));
            const size_t end =
                cr != nullptr ? static_cast<size_t>(cr - bytes.data()) : bytes.size();
            const std::string_view line = bytes.substr(at, end - at);
            length += line.size();
            ++lines;
            at = end + 1;
            if (at < bytes.size() && bytes[at] == '\n')
                ++at;
        }
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(LineSplit)->Unit(benchmark::kMillisecond);

// A plain line split as a program keeps it: the list of lines, each a view of the bytes.
void LineSplitIntoViews(benchmark::State& state) {
    const std::string_view bytes = Bytes();
    for (auto _ : state) {
        std::vector<std::string_view> lines;
        for (size_t at = 0; at < bytes.size();) {
            const size_t end = std::min(bytes.find('\r', at), bytes.size());
            lines.push_back(bytes.substr(at, end - at));
            at = end + 1;
            if (at < bytes.size() && bytes[at] == '\n')
                ++at;
        }
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(LineSplitIntoViews)->Unit(benchmark::kMillisecond);

// A split that copies every line into a string of its own, as reading line by line into
// strings does: the allocation floor of any model that keeps each text in a std::string.
void LineSplitIntoStrings(benchmark::State& state) {
    const std::string_view bytes = Bytes();
    for (auto _ : state) {
        std::vector<std::string> lines;
        for (size_t at = 0; at < bytes.size();) {
            const size_t end = std::min(bytes.find('\r', at), bytes.size());
            lines.emplace_back(bytes.substr(at, end - at));
            at = end + 1;
            if (at < bytes.size() && bytes[at] == '\n')
                ++at;
        }
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(LineSplitIntoStrings)->Unit(benchmark::kMillisecond);

// Parsing into a new model and checking the limits, as the loader does after reading the file;
// the model is freed inside the loop too.
void ParseBase(benchmark::State& state) {
    const std::string_view bytes = Bytes();
    for (auto _ : state) {
        qv::QuestionBase base = qv::ParseBaseForLoading(bytes);
        benchmark::DoNotOptimize(base.Questions.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(ParseBase)->Unit(benchmark::kMillisecond);

// The largest base saved by a Linux editor: UTF-8 with bare line feeds, decoded into the
// windows-1251 text the parser reads (half of it Cyrillic, so about twice the bytes).
void DecodeUtf8Base(benchmark::State& state) {
    std::string utf8 = qv::Cp1251ToUtf8(Bytes());
    std::erase(utf8, '\r');
    for (auto _ : state) {
        qv::BaseText text = qv::DecodeBaseText(utf8);
        benchmark::DoNotOptimize(text.Text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
    state.counters["MB"] = static_cast<double>(utf8.size()) / 1e6;
}
BENCHMARK(DecodeUtf8Base)->Unit(benchmark::kMillisecond);

// The whole plain load from a file in the page cache.
void ReadBaseFile(benchmark::State& state) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "qv_bench_loader_maximal.ask";
    if (!qv::SaveWholeFile(path, Bytes())) {
        state.SkipWithError("cannot write the base file");
        return;
    }
    qv::TBlowfish fcr;
    for (auto _ : state) {
        auto base = qv::ReadBaseFile(path, fcr, [] { return std::optional<std::string>(); });
        benchmark::DoNotOptimize(base);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes().size()));
    std::filesystem::remove(path);
}
BENCHMARK(ReadBaseFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
