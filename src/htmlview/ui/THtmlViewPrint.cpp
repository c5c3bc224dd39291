// Printing of THtmlView: the page laid out at the width between the print margins, cut into
// pages where no line or table row is split, each page drawn scaled to the printer's resolution.

#include "htmlview/ui/PageLayout.h"
#include "htmlview/ui/THtmlView.h"
#include "htmlview/ui/TPageRecorder.h"

#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <limits>

namespace qv {

namespace {

constexpr double CentimetresPerInch = 2.54;
constexpr double LayoutPixelsPerInch = 96;

} // namespace

struct THtmlView::PrintGeometry {
    QPointF origin;    // device pixels from the printable area's corner
    double scaleX = 1; // device pixels per layout pixel
    double scaleY = 1;
    double layoutWidth = 0;
    double pageHeight = 0; // layout pixels
};

THtmlView::PrintGeometry THtmlView::GeometryFor(QSizeF paper, QPointF offset, double dpiX,
                                                double dpiY) const {
    const PrintMargins& m = printMargins_;
    const double left = m.left * dpiX / CentimetresPerInch;
    const double right = m.right * dpiX / CentimetresPerInch;
    const double top = m.top * dpiY / CentimetresPerInch;
    const double bottom = m.bottom * dpiY / CentimetresPerInch;
    PrintGeometry geometry;
    // Nothing can be printed outside the printable area, whatever the margins say.
    geometry.origin = QPointF(std::max(0.0, left - offset.x()), std::max(0.0, top - offset.y()));
    geometry.scaleX = dpiX / LayoutPixelsPerInch;
    geometry.scaleY = dpiY / LayoutPixelsPerInch;
    geometry.layoutWidth = std::max(1.0, (paper.width() - left - right) / geometry.scaleX);
    geometry.pageHeight = std::max(1.0, (paper.height() - top - bottom) / geometry.scaleY);
    return geometry;
}

void THtmlView::DrawPrintedPage(QPainter& painter, const PrintGeometry& geometry, double top,
                                double bottom) {
    // A page wider than the paper (a table that cannot shrink) is printed smaller.
    const double fit = std::min(1.0, geometry.layoutWidth / layout_->Size().width());
    painter.save();
    painter.translate(geometry.origin);
    painter.scale(geometry.scaleX * fit, geometry.scaleY * fit);
    const double width = geometry.layoutWidth / fit;
    bottom = std::min(bottom, top + geometry.pageHeight / fit); // the last page ends nowhere
    painter.setClipRect(QRectF(0, 0, width, bottom - top));
    painter.translate(0, -top);
    layout_->Draw(painter, QRectF(0, top, width, bottom - top));
    painter.restore();
}

namespace {

std::vector<double> PagesOf(const PageLayout& layout, double layoutWidth, double pageHeight) {
    const double fit = std::min(1.0, layoutWidth / layout.Size().width());
    std::vector<double> tops = layout.PageTops(pageHeight / fit);
    tops.push_back(std::numeric_limits<double>::infinity());
    return tops; // page i runs from tops[i] to tops[i + 1]
}

} // namespace

bool THtmlView::FormatPages(TPageRecorder& recorder, const PageCallback& onPage) {
    recorder.Clear();
    if (onPage && !onPage(0))
        return false;
    const PrintGeometry geometry =
        GeometryFor(QSizeF(recorder.PaperWidth(), recorder.PaperHeight()),
                    QPointF(recorder.OffsetX(), recorder.OffsetY()), recorder.PixelsPerInchX(),
                    recorder.PixelsPerInchY());
    layout_->Layout(geometry.layoutWidth);
    const std::vector<double> tops = PagesOf(*layout_, geometry.layoutWidth, geometry.pageHeight);
    LayOut();
    const int total = static_cast<int>(tops.size()) - 1;
    int pages = 0;
    bool finished = true;
    while (finished && pages < total) {
        ++pages;
        finished = !onPage || onPage(pages);
    }
    // Laying the page out again at either width takes milliseconds: the text of every block and
    // cell was shaped once, when the page was loaded.
    recorder.SetPages(pages, [this, geometry, tops](QPainter& painter, int index) {
        layout_->Layout(geometry.layoutWidth);
        // A preview shows table rules thinner than a screen pixel; smoothing keeps them even.
        painter.setRenderHint(QPainter::Antialiasing);
        DrawPrintedPage(painter, geometry, tops[static_cast<size_t>(index)],
                        tops[static_cast<size_t>(index) + 1]);
        LayOut();
    });
    return finished;
}

bool THtmlView::PrintPages(QPrinter& printer, int fromPage, int toPage,
                           const PageCallback& onPage) {
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const QRectF printable = printer.pageRect(QPrinter::DevicePixel);
    const PrintGeometry geometry = GeometryFor(paper.size(), printable.topLeft() - paper.topLeft(),
                                               printer.logicalDpiX(), printer.logicalDpiY());
    layout_->Layout(geometry.layoutWidth);
    const std::vector<double> tops = PagesOf(*layout_, geometry.layoutWidth, geometry.pageHeight);
    const int count = static_cast<int>(tops.size()) - 1;
    const int first = std::clamp(fromPage, 1, count);
    const int last = toPage <= 0 ? count : std::clamp(toPage, first, count);
    QPainter painter;
    bool finished = painter.begin(&printer);
    for (int page = first; finished && page <= last; ++page) {
        if (onPage && !onPage(page)) {
            finished = false;
            break;
        }
        if (page > first && !printer.newPage()) {
            finished = false;
            break;
        }
        DrawPrintedPage(painter, geometry, tops[page - 1], tops[page]);
    }
    if (painter.isActive())
        painter.end();
    LayOut();
    return finished;
}

int THtmlView::PageCountFor(const QPrinter& printer) {
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const QRectF printable = printer.pageRect(QPrinter::DevicePixel);
    const PrintGeometry geometry = GeometryFor(paper.size(), printable.topLeft() - paper.topLeft(),
                                               printer.logicalDpiX(), printer.logicalDpiY());
    layout_->Layout(geometry.layoutWidth);
    const int count =
        static_cast<int>(PagesOf(*layout_, geometry.layoutWidth, geometry.pageHeight).size()) - 1;
    LayOut();
    return count;
}

bool PrintToPdf(THtmlView& view, const QString& fileName) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // The view's own margins place the page; the printer adds none.
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    return view.PrintPages(printer, 1, 0);
}

} // namespace qv
