#pragma once
// A laid-out page is a column of blocks: runs of rich content laid out by Qt's text engine, and
// plain tables and paragraphs of plain styled text laid out by the view itself. Coordinates are
// pixels of 1/96 inch, relative to the block's top-left corner.

#include "htmlview/PageBreaks.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace qv {

enum class PageObjectKind { Control, Image };

// An object under a point: a form control or an image, by its index in the page's tables.
struct PageHit {
    PageObjectKind kind = PageObjectKind::Control;
    int index = 0;

    bool operator==(const PageHit&) const = default;
};

class PageBlock {
public:
    virtual ~PageBlock() = default;

    // Lays the block out for the given available width.
    virtual void Layout(double width) = 0;
    // The laid-out size; the width may exceed the available width (a table that cannot shrink).
    [[nodiscard]] virtual QSizeF Size() const = 0;
    // Draws the part of the block that meets the inside of clip, with the selection when asked
    // (the screen shows it, printed pages do not). What only touches its edge is left out: a
    // printed page ends where the next line or row starts, and text drawn there, though clipped
    // away, would still be in a PDF's text.
    virtual void Draw(QPainter& painter, const QRectF& clip, bool selection) const = 0;
    // Where Draw paints inside clip, as rectangles that also hold what ink reaches past a
    // glyph's box (italic overhangs, accents, underlines). A block that cannot tell gives the
    // whole band of the clip it stands in.
    virtual void CollectInk(const QRectF& clip, bool /*selection*/,
                            std::vector<QRectF>& rects) const {
        constexpr double Reach = 8;
        const QRectF band(clip.left(), -Reach, clip.width(), Size().height() + 2 * Reach);
        rects.push_back(band.intersected(clip));
    }
    [[nodiscard]] virtual std::optional<PageHit> HitTest(QPointF point) const = 0;
    // The vertical extents that a page break must not cut, shifted by top.
    virtual void CollectExtents(double top, std::vector<VerticalExtent>& extents) const = 0;
    // The rows printed again at the top of each page the block goes on to, shifted by top.
    virtual void CollectRepeatedBands(double, std::vector<RepeatedBand>&) const {}
    // Selects from one point to another (from above to); points outside the block select from
    // its start or to its end.
    virtual void Select(QPointF from, QPointF to) = 0;
    virtual void ClearSelection() = 0;
    // The selected text, UTF-8, lines ending in CR LF.
    [[nodiscard]] virtual std::string SelectedText() const = 0;
    // The box of a control or an image, when the block holds it.
    [[nodiscard]] virtual std::optional<QRectF> ObjectRect(PageObjectKind, int) const {
        return std::nullopt;
    }
    // The controls in the table row under a point, in page order (the row's text labels them).
    [[nodiscard]] virtual std::vector<int> RowControls(QPointF) const { return {}; }

    QPointF origin; // the top-left corner on the page, set by the page layout
};

} // namespace qv
