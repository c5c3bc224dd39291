#pragma once
// The page recorder ("preview printer"): the pages of a laid-out document with the paper they
// were laid out for. A page is drawn in the printer's device pixels with its origin at the
// printable area's corner, so it can go to the printer itself or be scaled into any rectangle of a
// preview. Pages are drawn from the document when shown rather than recorded as pictures: the
// pictures of a 20,000-row protocol took seconds to record and hundreds of megabytes to keep.

#include <QPointF>
#include <QRectF>
#include <QSize>

#include <functional>

class QPainter;
class QPrinter;

namespace qv {

class TPageRecorder final {
public:
    // The paper of a printer: its size, resolution and printable area.
    explicit TPageRecorder(const QPrinter& printer);
    TPageRecorder(QSize paperPixels, QPoint printableOffset, int pixelsPerInchX,
                  int pixelsPerInchY);

    // Draws page index (0-based) in the printer's device pixels.
    using PageDrawer = std::function<void(QPainter& painter, int index)>;

    [[nodiscard]] int PageCount() const { return pageCount_; }

    [[nodiscard]] int PaperWidth() const { return paper_.width(); }
    [[nodiscard]] int PaperHeight() const { return paper_.height(); }
    [[nodiscard]] int PixelsPerInchX() const { return dpiX_; }
    [[nodiscard]] int PixelsPerInchY() const { return dpiY_; }
    [[nodiscard]] int OffsetX() const { return offset_.x(); }
    [[nodiscard]] int OffsetY() const { return offset_.y(); }

    void Clear() { SetPages(0, nullptr); }
    void SetPages(int count, PageDrawer drawer) {
        pageCount_ = count;
        drawer_ = std::move(drawer);
    }

    // Draws page index so that the whole paper fills box (a preview page at any zoom).
    void DrawPage(QPainter& painter, int index, const QRectF& box) const;

private:
    QSize paper_;
    QPoint offset_;
    int dpiX_ = 0;
    int dpiY_ = 0;
    int pageCount_ = 0;
    PageDrawer drawer_;
};

} // namespace qv
