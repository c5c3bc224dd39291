// Pages a careless paste can produce (tests/data/html/hostile_pages.h), each laid out in a view
// of 800 pixels, shown as a PNG (load, lay out at 800 pixels, draw the whole page) and printed as
// a PDF (load, paginate on A4, draw every page), as qvrender does. Each should take well under a
// second.

#include "htmlview/ui/PageLayout.h"
#include "htmlview/ui/THtmlView.h"

#include "../tests/data/html/hostile_pages.h"

#include <QApplication>
#include <QTemporaryDir>

#include "QtBench.h"

#include <benchmark/benchmark.h>

namespace qv {
namespace {

void Layout(benchmark::State& state, const fixture::HostilePage& page) {
    const std::string document = fixture::HostileDocument(page);
    for (auto _ : state) {
        THtmlView view;
        view.resize(800, 600);
        view.LoadFromString(document);
        benchmark::DoNotOptimize(view.Layout().Blocks().size());
    }
}

void Png(benchmark::State& state, const fixture::HostilePage& page) {
    const std::string document = fixture::HostileDocument(page);
    for (auto _ : state) {
        THtmlView view;
        view.LoadFromString(document);
        const QImage image = view.RenderPage(800);
        benchmark::DoNotOptimize(image.cacheKey());
    }
}

void Pdf(benchmark::State& state, const fixture::HostilePage& page) {
    const std::string document = fixture::HostileDocument(page);
    QTemporaryDir folder;
    for (auto _ : state) {
        THtmlView view;
        view.SetPrintMargins({2.0, 2.0, 2.0, 2.0});
        view.LoadFromString(document);
        if (!PrintToPdf(view, folder.filePath(QStringLiteral("page.pdf"))))
            state.SkipWithError("printing failed");
    }
}

void RegisterAll() {
    for (const fixture::HostilePage& page : fixture::HostilePages()) {
        benchmark::RegisterBenchmark((std::string("Layout/") + page.name).c_str(), Layout, page)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark((std::string("Png/") + page.name).c_str(), Png, page)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark((std::string("Pdf/") + page.name).c_str(), Pdf, page)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
}

} // namespace
} // namespace qv

int main(int argc, char** argv) {
    return qv::bench::RunQtBenchmarks(argc, argv, qv::RegisterAll);
}
