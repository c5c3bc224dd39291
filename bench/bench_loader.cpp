// The base loader next to the cheapest possible pass over the same bytes: splitting them into
// lines. The whole load as the station does it (read the file, hash it for the attempt journal,
// decode, parse, check the limits), plain and encoded, over bases of 50 and 500 questions of
// MaxAnswers answers (a question about 3.8 KB); the closing table gives each figure's ratio to
// the line split of the same bytes and the cost of 100 questions more (the slope), in CPU time
// of the measuring thread. The parser alone and the UTF-8 decoding run on a maximal base.

#include "cipher/EncodedBase.h"
#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "session/AttemptJournal.h"
#include "session/BaseLoader.h"

#include "Samples.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

// Every allocation of the program is counted, so that a load's count shows a cost that grows
// with the questions (an allocation per question or per answer) where it should not.
long allocations = 0;

} // namespace

// Not inlined: the compiler would pair the free with the new expression and warn.
[[gnu::noinline]] void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* memory) noexcept {
    std::free(memory);
}

[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

// Lines of about 180 bytes, the length that makes the maximal base about 2 MB.
// A base of the given questions, in Russian (windows-1251) or, with ascii, in plain ASCII, as
// a base of formulas or of English may be: such a text has to be told from UTF-8 byte by byte.
std::string BaseOf(int questions, bool ascii) {
    const std::string filler =
        ascii ? "Answer option with <b>markup</b>, index H<sub>2</sub>O and power 10<sup>3</sup>, "
                "long enough, as teachers write them, with a note in brackets (see the textbook)."
              : qv::Utf8ToCp1251("Вариант ответа с <b>разметкой</b>, индексом H<sub>2</sub>O и "
                                 "степенью 10<sup>3</sup>, достаточно длинный, как пишут "
                                 "преподаватели, с пояснением в скобках (см. учебник).");
    std::string base = ascii ? "<DISCIPLINE>Speed check\r\n"
                             : qv::Utf8ToCp1251("<DISCIPLINE>Проверка скорости\r\n");
    for (int q = 1; q <= questions; ++q) {
        base += "/\\" + std::to_string(q) + ". " + filler + "\r\n";
        for (int a = 1; a <= qv::MaxAnswers; ++a)
            base += (a % 3 == 1 ? "+" : "-") + std::to_string(a) + ") " + filler + "\r\n";
        base += "\\/\r\n\r\n";
    }
    return base;
}

const std::string& Bytes(int questions = qv::MaxQuestions, bool ascii = false) {
    static std::map<std::pair<int, bool>, std::string> bases;
    auto [it, added] = bases.try_emplace({questions, ascii});
    if (added)
        it->second = BaseOf(questions, ascii);
    return it->second;
}

const std::string Password = "bench";

// The encoded load less the cipher's own cost, measured in the same iteration: less deciphering
// alone, which leaves the journal's hash of the enciphered bytes in the load's share; and less
// the load's own decipher, which hashes them on the way, so that the hash goes with the cipher.
constexpr const char* CipherAside = "encoded aside";
constexpr const char* HashedCipherAside = "hashed aside";

std::string Encoded(const std::string& plain) {
    qv::TBlowfish fcr;
    fcr.SetCipherMode(qv::TCipherMode::CBC);
    qv::MemoryStream in{std::string(plain)};
    qv::MemoryStream out;
    qv::EncodeBaseStream(fcr, in, out, Password);
    return out.TakeBytes();
}

// A file of this process's own: two benchmarks running at once must not load or remove each
// other's bases.
std::filesystem::path TempPath(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("qv_bench_loader_" + std::to_string(getpid()) + "_" + name);
}

std::string SampleName(const char* what, int questions) {
    return std::string(what) + "/" + std::to_string(questions);
}

std::string_view::size_type SplitIntoLines(std::string_view bytes) {
    size_t lines = 0;
    for (size_t at = 0; at < bytes.size();) {
        const auto* cr =
            static_cast<const char*>(std::memchr(bytes.data() + at, '\r', bytes.size() - at));
        const size_t end = cr != nullptr ? static_cast<size_t>(cr - bytes.data()) : bytes.size();
        benchmark::DoNotOptimize(bytes.substr(at, end - at));
        ++lines;
        at = end + 1;
        if (at < bytes.size() && bytes[at] == '\n')
            ++at;
    }
    return lines;
}

// The reference: every line found as a view, nothing copied.
void LineSplit(benchmark::State& state) {
    const int questions = static_cast<int>(state.range(0));
    const std::string_view bytes = Bytes(questions);
    for (auto _ : state) {
        const qv::bench::SampleTimer timer(SampleName("line split", questions),
                                           qv::bench::SampleClock::ThreadCpu);
        benchmark::DoNotOptimize(SplitIntoLines(bytes));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(LineSplit)->Arg(50)->Arg(500)->Arg(qv::MaxQuestions)->Unit(benchmark::kMillisecond);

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
    const int questions = static_cast<int>(state.range(0));
    const std::string_view bytes = Bytes(questions);
    for (auto _ : state) {
        const qv::bench::SampleTimer timer(SampleName("split strings", questions),
                                           qv::bench::SampleClock::ThreadCpu);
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
BENCHMARK(LineSplitIntoStrings)
    ->Arg(50)
    ->Arg(500)
    ->Arg(qv::MaxQuestions)
    ->Unit(benchmark::kMillisecond);

// Parsing into a new model and checking the limits, as the loader does after reading the file;
// the model is freed inside the loop too. The bytes are copied first into the buffer the model
// keeps its texts in (a load moves the file's text there instead).
void ParseBase(benchmark::State& state) {
    const int questions = static_cast<int>(state.range(0));
    const std::string_view bytes = Bytes(questions);
    for (auto _ : state) {
        const qv::bench::SampleTimer timer(SampleName("parse", questions),
                                           qv::bench::SampleClock::ThreadCpu);
        qv::QuestionBase base = qv::ParseBaseForLoading(bytes);
        benchmark::DoNotOptimize(base.Questions.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(ParseBase)->Arg(50)->Arg(500)->Arg(qv::MaxQuestions)->Unit(benchmark::kMillisecond);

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

// Each load's ratio to a line split in the same iteration, by case name.
std::map<std::string, std::vector<double>>& PairedRatios() {
    static std::map<std::string, std::vector<double>> ratios;
    return ratios;
}

// The allocations of one load by case name.
std::map<std::string, long>& Allocations() {
    static std::map<std::string, long> counts;
    return counts;
}

// A base file in the page cache, loaded as the station loads it: read once, hashed for the
// journal, decoded, parsed, checked against the limits. With a cipher, each load is preceded by
// deciphering the same bytes alone, and the load less that time is kept too: the cipher costs
// ten times the rest, so only the difference within one iteration shows the rest on a busy
// machine.
//
// Each iteration also splits the plain bytes into lines just before, and keeps the load's ratio
// to that split: on a machine whose load changes from second to second, the ratio within one
// iteration is steadier than that of two medians measured apart.
void LoadBase(benchmark::State& state, const char* what, std::string_view plain,
              const std::string& bytes, const std::string& extension, bool setCipherAside = false) {
    const std::filesystem::path path = TempPath(what + extension);
    if (!qv::SaveWholeFile(path, bytes)) {
        state.SkipWithError("cannot write the base file");
        return;
    }
    const int questions = static_cast<int>(state.range(0));
    qv::TBlowfish fcr;
    fcr.SetCipherMode(qv::TCipherMode::CBC);
    const long before = allocations;
    benchmark::DoNotOptimize(qv::ReadBaseFile(path, fcr, [] { return std::optional(Password); }));
    Allocations()[SampleName(what, questions)] = allocations - before;
    constexpr auto Clock = qv::bench::SampleClock::ThreadCpu;
    std::string scratch = bytes;
    for (auto _ : state) {
        // Twice, the second timed: the last load pushed the bytes out of the cache, and a split
        // that met them there would flatter the ratio.
        benchmark::DoNotOptimize(SplitIntoLines(plain));
        const double splitStart = qv::bench::NowMs(Clock);
        benchmark::DoNotOptimize(SplitIntoLines(plain));
        const double split = qv::bench::NowMs(Clock) - splitStart;
        qv::bench::Samples()[SampleName("paired split", questions)].push_back(split);
        double cipher = 0;
        double hashedCipher = 0;
        if (setCipherAside) {
            // In place in a buffer made before, as the load deciphers where it read.
            std::memcpy(scratch.data(), bytes.data(), bytes.size());
            double start = qv::bench::NowMs(Clock);
            benchmark::DoNotOptimize(qv::DecodeBaseInPlace(fcr, scratch, Password));
            cipher = qv::bench::NowMs(Clock) - start;
            std::memcpy(scratch.data(), bytes.data(), bytes.size());
            start = qv::bench::NowMs(Clock);
            benchmark::DoNotOptimize(qv::DecodeBaseInPlaceHashed(fcr, scratch, Password));
            hashedCipher = qv::bench::NowMs(Clock) - start;
        }
        const double start = qv::bench::NowMs(Clock);
        auto base = qv::ReadBaseFile(path, fcr, [] { return std::optional(Password); });
        const double took = qv::bench::NowMs(Clock) - start;
        if (!base || base->Base.QuestionCount() != questions) {
            state.SkipWithError("the base did not load");
            break;
        }
        benchmark::DoNotOptimize(base);
        qv::bench::Samples()[SampleName(what, questions)].push_back(took);
        const double rest = setCipherAside ? took - cipher : took;
        if (setCipherAside) {
            qv::bench::Samples()[SampleName(CipherAside, questions)].push_back(rest);
            const double hashedRest = took - hashedCipher;
            qv::bench::Samples()[SampleName(HashedCipherAside, questions)].push_back(hashedRest);
            PairedRatios()[SampleName(HashedCipherAside, questions)].push_back(hashedRest / split);
        }
        PairedRatios()[SampleName(what, questions)].push_back(rest / split);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    std::filesystem::remove(path);
}

void LoadPlainBase(benchmark::State& state) {
    const std::string& plain = Bytes(static_cast<int>(state.range(0)));
    LoadBase(state, "plain load", plain, plain, ".ask");
}
BENCHMARK(LoadPlainBase)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

void LoadAsciiBase(benchmark::State& state) {
    const std::string& plain = Bytes(static_cast<int>(state.range(0)), true);
    LoadBase(state, "ascii load", plain, plain, ".ask");
}
BENCHMARK(LoadAsciiBase)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

void LoadEncodedBase(benchmark::State& state) {
    const std::string& plain = Bytes(static_cast<int>(state.range(0)));
    LoadBase(state, "encoded load", plain, Encoded(plain), ".csk", true);
}
BENCHMARK(LoadEncodedBase)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// The cipher's own cost, to set aside from the encoded load.
void DecipherBase(benchmark::State& state) {
    const int questions = static_cast<int>(state.range(0));
    const std::string encoded = Encoded(Bytes(questions));
    qv::TBlowfish fcr;
    fcr.SetCipherMode(qv::TCipherMode::CBC);
    for (auto _ : state) {
        const qv::bench::SampleTimer timer(SampleName("decipher", questions),
                                           qv::bench::SampleClock::ThreadCpu);
        benchmark::DoNotOptimize(qv::DecodeBaseChecked(fcr, encoded, Password));
    }
}
BENCHMARK(DecipherBase)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// Reading the file alone (from the page cache), part of every load.
void ReadBaseFileBytes(benchmark::State& state) {
    const int questions = static_cast<int>(state.range(0));
    const std::filesystem::path path = TempPath("read.ask");
    if (!qv::SaveWholeFile(path, Bytes(questions))) {
        state.SkipWithError("cannot write the base file");
        return;
    }
    for (auto _ : state) {
        const qv::bench::SampleTimer timer(SampleName("read", questions),
                                           qv::bench::SampleClock::ThreadCpu);
        benchmark::DoNotOptimize(qv::ReadFileBuffer(path, 1));
    }
    std::filesystem::remove(path);
}
BENCHMARK(ReadBaseFileBytes)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// The journal's hash of the file, part of every load.
void HashBase(benchmark::State& state) {
    const int questions = static_cast<int>(state.range(0));
    const std::string& bytes = Bytes(questions);
    for (auto _ : state) {
        const qv::bench::SampleTimer timer(SampleName("hash", questions),
                                           qv::bench::SampleClock::ThreadCpu);
        benchmark::DoNotOptimize(qv::BaseFileHash(bytes));
    }
}
BENCHMARK(HashBase)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

double Median(const std::string& name) {
    return qv::bench::SpreadOf(qv::bench::Samples()[name]).median;
}

// Each load's median next to the line split of the same bytes, the encoded one with the
// cipher's own cost set aside, and the slope: what 100 questions more cost.
void PrintLoadSummary() {
    std::printf("\n%-14s %10s %10s %12s %12s %16s\n", "case (ms CPU)", "50 q", "500 q",
                "/ split 50", "/ split 500", "slope / 100 q");
    const auto row = [](const char* what) {
        double at[2] = {};
        double ratio[2] = {};
        int i = 0;
        for (const int questions : {50, 500}) {
            at[i] = Median(SampleName(what, questions));
            ratio[i] = at[i] / Median(SampleName("line split", questions));
            ++i;
        }
        std::printf("%-14s %10.3f %10.3f %11.2fx %11.2fx %16.3f\n", what, at[0], at[1], ratio[0],
                    ratio[1], (at[1] - at[0]) / 4.5);
    };
    for (const char* what :
         {"line split", "paired split", "split strings", "parse", "read", "hash", "plain load",
          "ascii load", "encoded load", CipherAside, HashedCipherAside, "decipher"})
        row(what);
    for (const char* what : {"plain load", "ascii load", "encoded load", HashedCipherAside}) {
        const auto paired = [what](int questions) {
            return qv::bench::SpreadOf(PairedRatios()[SampleName(what, questions)]).median;
        };
        if (std::string_view(what) == HashedCipherAside) {
            std::printf("encoded load (hashing decipher aside): %.2fx at 50 questions, %.2fx at "
                        "500\n",
                        paired(50), paired(500));
            continue;
        }
        std::printf("%s%s: %.2fx a line split in the same iteration at 50 questions, %.2fx at "
                    "500; %ld allocations at 50 questions, %ld at 500\n",
                    what, std::string_view(what) == "encoded load" ? " (cipher aside)" : "",
                    paired(50), paired(500), Allocations()[SampleName(what, 50)],
                    Allocations()[SampleName(what, 500)]);
    }
    std::printf("(split strings: every line copied into a string of its own, the allocation floor "
                "of a model keeping a string per text; ascii load: the same base in plain ASCII, "
                "paired with a split of its own bytes; encoded aside: the encoded load less "
                "deciphering the same bytes alone just before it, iteration by iteration, the "
                "journal's hash of the enciphered bytes left in the load; hashed aside: less the "
                "decipher that hashes them on its way, as the load's does; a load's memory fresh "
                "from the system, as in a new process, adds its page "
                "faults)\n");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintLoadSummary();
    return 0;
}
