// The page view on the testing protocol, which grows by one row per attempt all school year:
// how soon the protocol window shows its first screen, how long the print preview's formatting
// pass and a PDF of the whole protocol take, and, for comparison in the same run, Qt's plain
// QTextDocument printing the same file.

#include "htmlview/ui/THtmlView.h"
#include "htmlview/ui/TPageRecorder.h"
#include "platform/QtText.h"

#include "../tests/data/html/protocol_fixture.h"

#include <QApplication>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>

#include "QtBench.h"

#include <benchmark/benchmark.h>

#include <map>

namespace qv {
namespace {

// As the protocol window sets up its view.
void SetUpProtocolView(THtmlView& view) {
    view.SetViewImages(false);
    view.SetNoSelect(false);
    view.SetDefFontName(QStringLiteral("Times New Roman"));
    view.SetDefFontSize(8);
    view.SetPrintMargins({2.0, 2.0, 2.0, 2.0});
    view.resize(565, 330);
}

void A4Pdf(QPrinter& printer, const QString& file) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
}

void BM_ProtocolWindowFirstScreen(benchmark::State& state) {
    const QString file = bench::ProtocolFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        THtmlView view;
        SetUpProtocolView(view);
        view.show();
        view.LoadFromFile(file.toStdString());
        const QPixmap screen = view.grab();
        benchmark::DoNotOptimize(screen.cacheKey());
    }
}
BENCHMARK(BM_ProtocolWindowFirstScreen)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_PreviewFormatting(benchmark::State& state) {
    const QString file = bench::ProtocolFile(static_cast<int>(state.range(0)));
    QPrinter printer(QPrinter::HighResolution);
    A4Pdf(printer, QStringLiteral("/dev/null"));
    int pages = 0;
    for (auto _ : state) {
        THtmlView view;
        SetUpProtocolView(view);
        view.LoadFromFile(file.toStdString());
        TPageRecorder recorder(printer);
        if (!view.FormatPages(recorder))
            state.SkipWithError("formatting failed");
        pages = recorder.PageCount();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_PreviewFormatting)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// What qvrender does for a PDF: load the file, paginate, print.
void BM_ViewPdf(benchmark::State& state) {
    const QString file = bench::ProtocolFile(static_cast<int>(state.range(0)));
    QTemporaryDir folder;
    int pages = 0;
    for (auto _ : state) {
        THtmlView view;
        SetUpProtocolView(view);
        view.LoadFromFile(file.toStdString());
        if (!PrintToPdf(view, folder.filePath(QStringLiteral("view.pdf"))))
            state.SkipWithError("printing failed");
        QPrinter printer(QPrinter::HighResolution);
        A4Pdf(printer, folder.filePath(QStringLiteral("count.pdf")));
        state.PauseTiming();
        pages = view.PageCountFor(printer);
        state.ResumeTiming();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_ViewPdf)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Qt's own rich text printing the same file on the same paper: setHtml, then print (which
// paginates and draws).
void BM_QTextDocumentPdf(benchmark::State& state) {
    const QString file = bench::ProtocolFile(static_cast<int>(state.range(0)));
    QTemporaryDir folder;
    for (auto _ : state) {
        QFile input(file);
        if (!input.open(QIODevice::ReadOnly))
            state.SkipWithError("no protocol file");
        const QByteArray bytes = input.readAll();
        QTextDocument document;
        document.setDefaultFont(QFont(QStringLiteral("Times New Roman"), 8));
        document.setHtml(ToQString(std::string_view(bytes.constData(), bytes.size())));
        QPrinter printer(QPrinter::HighResolution);
        A4Pdf(printer, folder.filePath(QStringLiteral("qt.pdf")));
        document.print(&printer);
    }
}
BENCHMARK(BM_QTextDocumentPdf)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace qv

int main(int argc, char** argv) {
    return qv::bench::RunQtBenchmarks(argc, argv);
}
