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

namespace {

// Draws the content from `from` to `to` (layout pixels) at `at` on the page.
void DrawBand(const PageLayout& layout, QPainter& painter, QPointF origin, QPointF scale,
              double width, double from, double to, double at) {
    painter.save();
    painter.translate(origin);
    painter.scale(scale.x(), scale.y());
    painter.translate(0, at);
    painter.setClipRect(QRectF(0, 0, width, to - from));
    painter.translate(0, -from);
    layout.Draw(painter, QRectF(0, from, width, to - from));
    painter.restore();
}

} // namespace

void THtmlView::DrawPrintedPage(QPainter& painter, const PrintGeometry& geometry,
                                const PrintedSlice& slice) {
    // A page wider than the paper (a table that cannot shrink) is printed smaller.
    const double fit = std::min(1.0, geometry.layoutWidth / layout_->Size().width());
    const double width = geometry.layoutWidth / fit;
    const QPointF scale(geometry.scaleX * fit, geometry.scaleY * fit);
    double at = 0;
    if (slice.band) {
        DrawBand(*layout_, painter, geometry.origin, scale, width, slice.band->top,
                 slice.band->bottom, 0);
        at = slice.band->bottom - slice.band->top;
    }
    // The last page ends nowhere.
    const double bottom = std::min(slice.bottom, slice.top + geometry.pageHeight / fit - at);
    DrawBand(*layout_, painter, geometry.origin, scale, width, slice.top, bottom, at);
}

// The pages of the laid-out document; the last one runs to the end of the content.
std::vector<PrintedSlice> THtmlView::PrintedPages(const PrintGeometry& geometry) const {
    const double fit = std::min(1.0, geometry.layoutWidth / layout_->Size().width());
    std::vector<PrintedSlice> pages =
        layout_->PrintedSlices(geometry.pageHeight / fit, repeatTableHeaders_);
    pages.back().bottom = std::numeric_limits<double>::infinity();
    return pages;
}

bool THtmlView::FormatPages(TPageRecorder& recorder, const PageCallback& onPage) {
    recorder.Clear();
    if (onPage && !onPage(0))
        return false;
    const PrintGeometry geometry =
        GeometryFor(QSizeF(recorder.PaperWidth(), recorder.PaperHeight()),
                    QPointF(recorder.OffsetX(), recorder.OffsetY()), recorder.PixelsPerInchX(),
                    recorder.PixelsPerInchY());
    layout_->Layout(geometry.layoutWidth);
    const std::vector<PrintedSlice> slices = PrintedPages(geometry);
    LayOut();
    const int total = static_cast<int>(slices.size());
    int pages = 0;
    bool finished = true;
    while (finished && pages < total) {
        ++pages;
        finished = !onPage || onPage(pages);
    }
    // Laying the page out again at either width takes milliseconds: the text of every block and
    // cell was shaped once, when the page was loaded.
    recorder.SetPages(pages, [this, geometry, slices](QPainter& painter, int index) {
        layout_->Layout(geometry.layoutWidth);
        // A preview shows table rules thinner than a screen pixel; smoothing keeps them even.
        painter.setRenderHint(QPainter::Antialiasing);
        DrawPrintedPage(painter, geometry, slices[static_cast<size_t>(index)]);
        LayOut();
    });
    return finished;
}

bool THtmlView::PrintPages(QPrinter& printer, int fromPage, int toPage,
                           const PageCallback& onPage) {
    QPainter painter;
    const bool finished =
        painter.begin(&printer) && PrintPagesOn(painter, printer, fromPage, toPage, false, onPage);
    if (painter.isActive())
        painter.end();
    return finished;
}

bool THtmlView::PrintPagesOn(QPainter& painter, QPrinter& printer, int fromPage, int toPage,
                             bool newPageFirst, const PageCallback& onPage) {
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const QRectF printable = printer.pageRect(QPrinter::DevicePixel);
    const PrintGeometry geometry = GeometryFor(paper.size(), printable.topLeft() - paper.topLeft(),
                                               printer.logicalDpiX(), printer.logicalDpiY());
    layout_->Layout(geometry.layoutWidth);
    const std::vector<PrintedSlice> slices = PrintedPages(geometry);
    const int count = static_cast<int>(slices.size());
    const int first = std::clamp(fromPage, 1, count);
    const int last = toPage <= 0 ? count : std::clamp(toPage, first, count);
    bool finished = true;
    for (int page = first; finished && page <= last; ++page) {
        if (onPage && !onPage(page)) {
            finished = false;
            break;
        }
        if ((page > first || newPageFirst) && !printer.newPage()) {
            finished = false;
            break;
        }
        DrawPrintedPage(painter, geometry, slices[static_cast<size_t>(page - 1)]);
    }
    LayOut();
    return finished;
}

int THtmlView::PageCountFor(const QPrinter& printer) {
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const QRectF printable = printer.pageRect(QPrinter::DevicePixel);
    const PrintGeometry geometry = GeometryFor(paper.size(), printable.topLeft() - paper.topLeft(),
                                               printer.logicalDpiX(), printer.logicalDpiY());
    layout_->Layout(geometry.layoutWidth);
    const int count = static_cast<int>(PrintedPages(geometry).size());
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
