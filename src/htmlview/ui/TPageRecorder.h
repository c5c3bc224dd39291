#pragma once
// The page recorder ("preview printer"): the pages of a laid-out document, one recorded picture
// per page, with the paper they were laid out for. A picture is in the printer's device pixels
// with its origin at the printable area's corner, so it can be replayed on the printer itself or
// scaled into any rectangle of a preview.

#include <QPicture>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include <vector>

class QPainter;
class QPrinter;

namespace qv {

class TPageRecorder final {
public:
    // The paper of a printer: its size, resolution and printable area.
    explicit TPageRecorder(const QPrinter& printer);
    TPageRecorder(QSize paperPixels, QPoint printableOffset, int pixelsPerInchX,
                  int pixelsPerInchY);

    [[nodiscard]] int PageCount() const { return static_cast<int>(pages_.size()); }
    [[nodiscard]] const QPicture& Page(int index) const { return pages_.at(index); }

    [[nodiscard]] int PaperWidth() const { return paper_.width(); }
    [[nodiscard]] int PaperHeight() const { return paper_.height(); }
    [[nodiscard]] int PixelsPerInchX() const { return dpiX_; }
    [[nodiscard]] int PixelsPerInchY() const { return dpiY_; }
    [[nodiscard]] int OffsetX() const { return offset_.x(); }
    [[nodiscard]] int OffsetY() const { return offset_.y(); }

    void Clear() { pages_.clear(); }
    void AddPage(QPicture picture) { pages_.push_back(std::move(picture)); }

    // Draws page index so that the whole paper fills box (a preview page at any zoom).
    void DrawPage(QPainter& painter, int index, const QRectF& box) const;

private:
    QSize paper_;
    QPoint offset_;
    int dpiX_ = 0;
    int dpiY_ = 0;
    std::vector<QPicture> pages_;
};

} // namespace qv
