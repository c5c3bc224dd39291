// The print preview on the testing protocol: from the protocol's file to the preview on screen
// (load, the formatting pass through the status window, the first page drawn), beside a PDF of
// the same protocol on the same run.

#include "htmlview/ui/THtmlView.h"
#include "htmlview/ui/TPageRecorder.h"
#include "print/ui/PreviewForm.h"

#include "../tests/data/html/protocol_fixture.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>

#include "QtBench.h"

#include <benchmark/benchmark.h>

#include <map>

namespace qv {
namespace {

// As the protocol window sets up its view.
void LoadProtocolView(THtmlView& view, const QString& file) {
    view.SetViewImages(false);
    view.SetNoSelect(false);
    view.SetDefFontName(QStringLiteral("Times New Roman"));
    view.SetDefFontSize(8);
    view.resize(565, 330);
    view.LoadFromFile(file.toStdString());
}

void BM_PreviewOpen(benchmark::State& state) {
    const QString file = bench::ProtocolFile(static_cast<int>(state.range(0)));
    int pages = 0;
    for (auto _ : state) {
        THtmlView view;
        LoadProtocolView(view, file);
        bool aborted = true;
        TPreviewForm preview(nullptr, view, aborted);
        if (aborted)
            state.SkipWithError("formatting cancelled");
        preview.show();
        const QPixmap first = preview.PageArea->grab();
        benchmark::DoNotOptimize(first.cacheKey());
        pages = preview.Recorder().PageCount();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_PreviewOpen)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One page of the open preview drawn again (a page turn, a zoom, a scroll).
void BM_PreviewPageDraw(benchmark::State& state) {
    const QString file = bench::ProtocolFile(static_cast<int>(state.range(0)));
    THtmlView view;
    LoadProtocolView(view, file);
    bool aborted = true;
    TPreviewForm preview(nullptr, view, aborted);
    const TPageRecorder& pages = preview.Recorder();
    QImage image(600, 850, QImage::Format_RGB32);
    int index = 0;
    for (auto _ : state) {
        QPainter painter(&image);
        pages.DrawPage(painter, index, QRectF(image.rect()));
        index = (index + 7) % pages.PageCount();
    }
}
BENCHMARK(BM_PreviewPageDraw)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ProtocolPdf(benchmark::State& state) {
    const QString file = bench::ProtocolFile(static_cast<int>(state.range(0)));
    QTemporaryDir folder;
    for (auto _ : state) {
        THtmlView view;
        LoadProtocolView(view, file);
        if (!PrintToPdf(view, folder.filePath(QStringLiteral("protocol.pdf"))))
            state.SkipWithError("printing failed");
    }
}
BENCHMARK(BM_ProtocolPdf)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace qv

int main(int argc, char** argv) {
    return qv::bench::RunQtBenchmarks(argc, argv);
}
