// Pagination and printing of the page view: the page recorder, PDF output, page ranges and
// aborting, the protocol's page count growing linearly with its rows, and the qvrender tool.

#include "htmlview/ui/GridTable.h"
#include "htmlview/ui/PageLayout.h"
#include "htmlview/ui/TPageRecorder.h"
#include "htmlview_support.h"

#include "../data/html/protocol_fixture.h"

#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include <map>

namespace qv {
namespace {

using test::CountPixels;
using test::ReadPage;

int PdfPageCount(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(file.readAll());
    return static_cast<int>(
        text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![s\\w])"))));
}

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        // As the protocol window sets up its view.
        view.SetViewImages(false);
        view.SetDefFontName(QStringLiteral("Times New Roman"));
        view.SetDefFontSize(8);
        view.SetPrintMargins({2.0, 2.0, 2.0, 2.0});
        view.resize(575, 330);
        view.show();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        printer.setOutputFileName(folder.filePath(QStringLiteral("out.pdf")));
    }

    [[nodiscard]] int RecordedPages(int rows) {
        view.LoadFromString(fixture::ProtocolPage(rows));
        TPageRecorder recorder(printer);
        EXPECT_TRUE(view.FormatPages(recorder));
        return recorder.PageCount();
    }

    QTemporaryDir folder;
    THtmlView view;
    QPrinter printer{QPrinter::HighResolution};
};

// The protocol's column titles (its light blue first row) head every printed page, as the
// protocol window asks; a view that does not ask prints them on the first page only. The rows
// under the repeated titles are the next ones: none is lost or printed twice.
TEST_F(PrintTest, ProtocolColumnTitlesHeadEveryPrintedPage) {
    const auto titleRowPixels = [](const TPageRecorder& recorder, int index) {
        QImage page(420, 594, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        recorder.DrawPage(painter, index, QRectF(page.rect()));
        painter.end();
        // The title row's background, in the top tenth of the page.
        return CountPixels(page.copy(0, 0, page.width(), page.height() / 10),
                           qRgb(0xEE, 0xEE, 0xFF), 2);
    };
    for (const bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "repeated" : "not repeated");
        view.SetRepeatTableHeaders(repeat);
        view.LoadFromString(fixture::ProtocolPage(200));
        TPageRecorder recorder(printer);
        ASSERT_TRUE(view.FormatPages(recorder));
        ASSERT_GE(recorder.PageCount(), 3);
        for (int index = 1; index < recorder.PageCount(); ++index)
            EXPECT_EQ(titleRowPixels(recorder, index) > 500, repeat) << "page " << index + 1;
        EXPECT_EQ(view.PageCountFor(printer), recorder.PageCount());
        ASSERT_TRUE(view.PrintPages(printer, 1, 0));
        EXPECT_EQ(PdfPageCount(printer.outputFileName()), recorder.PageCount());
    }
    // The repeated titles take room: the pages hold fewer rows.
    view.SetRepeatTableHeaders(false);
    const int plain = RecordedPages(2000);
    view.SetRepeatTableHeaders(true);
    EXPECT_GT(RecordedPages(2000), plain);
}

TEST_F(PrintTest, RecorderKeepsThePaperAndDrawsEachPage) {
    TPageRecorder recorder(printer);
    EXPECT_EQ(recorder.PixelsPerInchX(), 1200);
    EXPECT_EQ(recorder.PixelsPerInchY(), 1200);
    EXPECT_NEAR(recorder.PaperWidth(), 210 / 25.4 * 1200, 6); // A4 in whole points
    EXPECT_NEAR(recorder.PaperHeight(), 297 / 25.4 * 1200, 6);
    EXPECT_EQ(recorder.OffsetX(), 0);
    printer.setPageMargins(QMarginsF(5, 7, 5, 5), QPageLayout::Millimeter);
    const TPageRecorder withMargins(printer);
    EXPECT_NEAR(withMargins.OffsetX(), 5 / 25.4 * 1200, 6);
    EXPECT_NEAR(withMargins.OffsetY(), 7 / 25.4 * 1200, 6);

    view.LoadFromString(fixture::ProtocolPage(120));
    std::vector<int> calls;
    ASSERT_TRUE(
        view.FormatPages(withMargins.PageCount() == 0 ? recorder : recorder, [&calls](int page) {
            calls.push_back(page);
            return true;
        }));
    ASSERT_GE(recorder.PageCount(), 2);
    ASSERT_EQ(static_cast<int>(calls.size()), recorder.PageCount() + 1);
    for (int i = 0; i < static_cast<int>(calls.size()); ++i)
        EXPECT_EQ(calls[static_cast<size_t>(i)], i) << "0 while formatting starts, then pages";

    // A preview draws each page scaled into a box; the first page holds the heading and the
    // table's black borders inside the margins, none in them.
    QImage page(420, 594, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        recorder.DrawPage(painter, 0, QRectF(page.rect()));
    }
    test::SaveScreenshot(page, "preview_page1");
    EXPECT_EQ(view.Layout().LaidOutWidth(), view.viewport()->width())
        << "drawing a page for the preview gives the view back its own layout";
    // Pages are drawn smoothed, so borders thinner than a pixel here come out dark gray.
    EXPECT_GT(CountPixels(page, qRgb(0, 0, 0), 130), 2000);
    const int margin = static_cast<int>(2.0 / 21.0 * 420) - 2;
    EXPECT_EQ(CountPixels(page.copy(0, 0, margin, page.height()), qRgb(255, 255, 255), 0),
              margin * page.height());
    EXPECT_EQ(CountPixels(page.copy(0, 0, page.width(), margin), qRgb(255, 255, 255), 0),
              margin * page.width());
}

TEST_F(PrintTest, PageCountGrowsLinearlyWithTheProtocolRows) {
    const int pages2000 = RecordedPages(2000);
    const int pages4000 = RecordedPages(4000);
    EXPECT_GT(pages2000, 20);
    EXPECT_NEAR(pages4000, 2 * pages2000, 1);
}

TEST_F(PrintTest, PageBreaksFallBetweenTableRows) {
    const HtmlDocument doc = ParseHtml(fixture::ProtocolPage(500));
    PageObjects objects;
    PageLayout layout;
    PageDefaults defaults;
    defaults.fontSize = 8;
    layout.Build(doc, defaults, objects);
    layout.Layout(642);
    const auto* grid = dynamic_cast<const GridTable*>(layout.Blocks().at(1).get());
    ASSERT_NE(grid, nullptr);
    const std::vector<double> tops = layout.PageTops(971);
    ASSERT_GT(tops.size(), 5U);
    for (size_t p = 1; p < tops.size(); ++p) {
        EXPECT_LE(tops[p] - tops[p - 1], 971);
        EXPECT_GT(tops[p] - tops[p - 1], 900) << "pages are filled";
        for (size_t r = 0; r < grid->RowCount(); ++r) {
            const QRectF row = grid->RowRect(r).translated(grid->origin);
            EXPECT_FALSE(row.top() < tops[p] && tops[p] < row.bottom())
                << "page " << p << " cuts row " << r;
        }
    }
}

TEST_F(PrintTest, PdfHasTheFormattedPageCount) {
    view.LoadFromString(fixture::ProtocolPage(2000));
    const int expected = view.PageCountFor(printer);
    TPageRecorder recorder(printer);
    ASSERT_TRUE(view.FormatPages(recorder));
    EXPECT_EQ(recorder.PageCount(), expected);
    ASSERT_TRUE(view.PrintPages(printer, 1, 0));
    EXPECT_EQ(PdfPageCount(printer.outputFileName()), expected);
}

TEST_F(PrintTest, PrintsARangeAndStopsWhenTheCallbackSaysSo) {
    view.LoadFromString(fixture::ProtocolPage(400));
    ASSERT_GE(view.PageCountFor(printer), 5);
    std::vector<int> printed;
    ASSERT_TRUE(view.PrintPages(printer, 2, 4, [&printed](int page) {
        printed.push_back(page);
        return true;
    }));
    EXPECT_EQ(printed, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(PdfPageCount(printer.outputFileName()), 3);

    printed.clear();
    EXPECT_FALSE(view.PrintPages(printer, 1, 0, [&printed](int page) {
        printed.push_back(page);
        return page < 2;
    }));
    EXPECT_EQ(printed, (std::vector<int>{1, 2}));
    EXPECT_EQ(PdfPageCount(printer.outputFileName()), 1);

    TPageRecorder recorder(printer);
    EXPECT_FALSE(view.FormatPages(recorder, [](int page) { return page < 3; }));
    EXPECT_EQ(recorder.PageCount(), 3);
}

TEST_F(PrintTest, QuestionPagePrintsOnOnePageAndTheViewKeepsItsLayout) {
    view.LoadFromString(ReadPage("question.htm"));
    const QRect box = view.ControlRect(2);
    EXPECT_EQ(view.PageCountFor(printer), 1);
    ASSERT_TRUE(view.PrintPages(printer, 1, 1));
    EXPECT_EQ(PdfPageCount(printer.outputFileName()), 1);
    EXPECT_EQ(view.ControlRect(2), box) << "printing lays the page out again for the window";
}

// A page holds only the rows and lines that start on it: neither the row just below its end,
// which the next page begins with, nor the paragraph line just above its top, which the page
// before ends with, is drawn clipped on it as well (a PDF's text would hold it twice). Rows of a
// plain table and of a table with check boxes, paragraphs and the lines of one paragraph each
// break across pages.
TEST_F(PrintTest, EveryTableRowAndParagraphLineIsPrintedOnce) {
    std::string page = "<html><body>";
    for (int i = 0; i < 150; ++i)
        page += "<p>paragraph " + std::to_string(i);
    page += "<p>";
    for (int i = 0; i < 150; ++i)
        page += "line " + std::to_string(i) + "<br>";
    page += "<table border=1>";
    for (int i = 0; i < 150; ++i)
        page += "<tr><td>row " + std::to_string(i) + "<td>x";
    page += "</table><table border=1>";
    for (int i = 0; i < 100; ++i)
        page += "<tr><td><input type=checkbox><td>answer " + std::to_string(i);
    page += "</table></body></html>";
    view.LoadFromString(page);
    ASSERT_GE(view.PageCountFor(printer), 5);
    ASSERT_TRUE(view.PrintPages(printer, 1, 0));

    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {printer.outputFileName(), QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(60000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    std::map<std::string, int> seen;
    const QRegularExpression item(QStringLiteral("\\b(row|answer|paragraph|line) (\\d+)\\b"));
    for (auto it = item.globalMatch(text); it.hasNext();)
        ++seen[it.next().captured(0).toStdString()];
    const auto expectOnce = [&seen](const std::string& kind, int count) {
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(seen[kind + " " + std::to_string(i)], 1) << kind << " " << i;
    };
    expectOnce("paragraph", 150);
    expectOnce("line", 150);
    expectOnce("row", 150);
    expectOnce("answer", 100);
}

// A paragraph that a page's top cuts is printed there from its first line on the page, as the
// screen draws the same stretch: words in bold and in colour, a check box among them, the
// paragraph below a heading.
TEST_F(PrintTest, ParagraphCutByAPageTopPrintsAsTheScreenDrawsIt) {
    std::string page = "<html><body><h3>A heading</h3><p>";
    for (int i = 0; i < 120; ++i)
        page += "word " + std::to_string(i) + " <b>bold</b> <font color=red>red</font> " +
                (i % 7 == 3 ? "<input type=checkbox> " : "");
    page += "</body></html>";
    view.LoadFromString(page);
    const PageLayout& layout = view.Layout();
    const std::vector<double> tops = layout.PageTops(100);
    ASSERT_GE(tops.size(), 3U);
    const QRectF band(0, tops[1], layout.Size().width(), tops[2] - tops[1]);
    const auto drawn = [&](bool asOnScreen) {
        QImage image(band.size().toSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(0, -band.top());
        painter.setClipRect(band);
        layout.Draw(painter, band, asOnScreen);
        return image;
    };
    const QImage printed = drawn(false);
    EXPECT_LT(CountPixels(printed, qRgb(255, 255, 255), 0), printed.width() * printed.height())
        << "the band holds text";
    EXPECT_EQ(printed, drawn(true));
}

TEST(QvRender, RendersPngAndPdfWithoutADisplay) {
    const QString tool = QStringLiteral(QV_BINARY_DIR "/qvrender");
    ASSERT_TRUE(QFile::exists(tool));
    test::ImageFolder images;
    const QString page = QStringLiteral(QV_SOURCE_DIR "/tests/data/html/result.htm");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const auto run = [&](const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(tool, arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return process.exitCode();
    };
    EXPECT_EQ(run({page, images.Path("a.png")}), 0);
    EXPECT_EQ(QImage(images.Path("a.png")).width(), 800);
    EXPECT_EQ(run({page, images.Path("b.png"), QStringLiteral("--width"), QStringLiteral("500")}),
              0);
    const QImage narrow(images.Path("b.png"));
    EXPECT_EQ(narrow.width(), 500);
    EXPECT_GT(CountPixels(narrow, qRgb(0x00, 0x00, 0x88)), 300);
    EXPECT_EQ(run({page, images.Path("c.pdf")}), 0);
    EXPECT_EQ(PdfPageCount(images.Path("c.pdf")), 1);
    EXPECT_EQ(run({page}), 2);
    EXPECT_EQ(run({page, images.Path("d.bmp")}), 2);
    EXPECT_EQ(run({QStringLiteral("/nonexistent.htm"), images.Path("e.png")}), 2);
}

} // namespace
} // namespace qv
