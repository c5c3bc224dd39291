/*
 * Builds a recorder from a printer's paper or from given numbers, and draws one page through the
 * drawer set by SetPages, scaled so the whole paper fills a preview box.
 */
#include "htmlview/ui/TPageRecorder.h"

#include <QPainter>
#include <QPrinter>

namespace qv {

TPageRecorder::TPageRecorder(const QPrinter& printer)
    : paper_(printer.paperRect(QPrinter::DevicePixel).size().toSize()),
      offset_((printer.pageRect(QPrinter::DevicePixel).topLeft() -
               printer.paperRect(QPrinter::DevicePixel).topLeft())
                  .toPoint()),
      dpiX_(printer.logicalDpiX()), dpiY_(printer.logicalDpiY()) {}

TPageRecorder::TPageRecorder(QSize paperPixels, QPoint printableOffset, int pixelsPerInchX,
                             int pixelsPerInchY)
    : paper_(paperPixels), offset_(printableOffset), dpiX_(pixelsPerInchX), dpiY_(pixelsPerInchY) {}

void TPageRecorder::DrawPage(QPainter& painter, int index, const QRectF& box) const {
    // An index out of range or an empty paper draws nothing; the empty check also keeps the scale
    // below from dividing by zero.
    if (index < 0 || index >= PageCount() || paper_.isEmpty())
        return;
    painter.save();
    painter.translate(box.topLeft());
    painter.scale(box.width() / paper_.width(), box.height() / paper_.height());
    // The printable offset is applied after scaling, so the drawer's origin sits on the printable
    // corner in device pixels.
    painter.translate(offset_);
    drawer_(painter, index);
    painter.restore();
}

} // namespace qv
