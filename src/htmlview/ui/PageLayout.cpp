/*
 * Lays a built page out as one column of blocks and passes drawing, selection, hit tests, ink and
 * pagination on to those blocks, each working in its own coordinates offset by its origin. Build
 * resets everything, reads the body's colours and background image, then has a PageBuilder fill
 * blocks_ through an object handler owned here. Block origins and size_ are set only by Layout, so
 * it runs before any query that uses positions. Page points go into a block by subtracting its
 * origin, and results come back out by adding it.
 */
#include "htmlview/ui/PageLayout.h"

#include "htmlview/HtmlValues.h"
#include "htmlview/ui/PageBuilder.h"

#include <QPainter>

#include <algorithm>

namespace qv {

PageLayout::PageLayout() = default;
PageLayout::~PageLayout() = default;

void PageLayout::Clear() {
    // Blocks go before the handler they draw through.
    blocks_.clear();
    handler_.reset();
    backgroundImage_ = QImage();
    backgroundTile_ = QPixmap();
    background_ = QColor();
    // No real width equals -1, so the next Layout call lays the page out again.
    width_ = -1;
    size_ = QSizeF();
}

void PageLayout::ShowEmpty(const QColor& background) {
    Clear();
    background_ = background;
}

void PageLayout::Build(const HtmlDocument& document, const PageDefaults& defaults,
                       PageObjects& objects, double likelyWidth) {
    Clear();
    // Made before the builder, which takes it by reference; the blocks it builds keep using it for
    // sizing and painting inline objects.
    handler_ = std::make_unique<InlineObjectHandler>(objects, nullptr);
    TextStyle style = DefaultTextStyle(defaults);
    background_ = defaults.background;
    ImageReader images(defaults.imageFallbackFolder);
    if (document.Body() != NoNode) {
        const HtmlNode& body = document.Node(document.Body());
        if (const auto color = ParseHtmlColor(body.AttributeOr("bgcolor", "")))
            background_ = QColor::fromRgb(*color);
        if (const auto color = ParseHtmlColor(body.AttributeOr("text", "")))
            style.color = 0xFF000000 | *color;
        if (const std::string* source = body.Attribute("background");
            source != nullptr && defaults.viewImages) {
            backgroundImage_ = images.Read(*source);
            backgroundTile_ = QPixmap::fromImage(backgroundImage_);
        }
    }
    PageBuilder builder(document, defaults, objects, images, *handler_, blocks_,
                        likelyWidth > 0 ? ContentWidth(likelyWidth) : -1);
    builder.Build(style);
}

void PageLayout::Layout(double width) {
    // An exact match keeps every block's layout and origin as they are.
    if (width == width_)
        return;
    width_ = width;
    const double contentWidth = ContentWidth(width);
    // Blocks stack down from the top margin, each starting where the one before ended.
    double y = BodyMargin;
    double right = width;
    for (const auto& block : blocks_) {
        block->Layout(contentWidth);
        block->origin = QPointF(BodyMargin, y);
        const QSizeF size = block->Size();
        y += size.height();
        // The page is at least as wide as asked, and wider when a block overflows: width 600 with
        // a 700-wide block gives 716.
        right = std::max(right, BodyMargin * 2 + size.width());
    }
    // The bottom margin is added below the last block.
    size_ = QSizeF(right, y + BodyMargin);
}

void PageLayout::Select(QPointF from, QPointF to) {
    // Points are ordered by row, then column, so a drag upward or leftward selects the same span
    // as the reverse drag.
    if (std::pair(to.y(), to.x()) < std::pair(from.y(), from.x()))
        std::swap(from, to);
    constexpr double Far = 1e9;
    for (const auto& block : blocks_) {
        const double top = block->origin.y();
        const double bottom = top + block->Size().height();
        // Blocks wholly above or below the span lose any earlier selection.
        if (to.y() < top || from.y() >= bottom) {
            block->ClearSelection();
            continue;
        }
        // A block that the span enters from above is selected from its very start; one the span
        // leaves below is selected to its end.
        const QPointF start = from.y() < top ? QPointF(-Far, -Far) : from - block->origin;
        const QPointF end = to.y() >= bottom ? QPointF(Far, Far) : to - block->origin;
        block->Select(start, end);
    }
}

void PageLayout::SelectAll() {
    Select(QPointF(-1e9, -1e9), QPointF(1e9, 1e9));
}

void PageLayout::ClearSelection() {
    for (const auto& block : blocks_)
        block->ClearSelection();
}

std::string PageLayout::SelectedText() const {
    std::string text;
    for (const auto& block : blocks_) {
        const std::string part = block->SelectedText();
        if (part.empty())
            continue;
        // Parts from separate blocks are joined with a line break, unless the previous part
        // already ends with one.
        if (!text.empty() && !text.ends_with("\r\n"))
            text += "\r\n"; // blocks are paragraphs of their own
        text += part;
    }
    return text;
}

void PageLayout::Draw(QPainter& painter, const QRectF& clip, bool selection) const {
    for (const auto& block : blocks_) {
        const QRectF area(block->origin, block->Size());
        // Blocks outside the clip are skipped; the rest get the clip in their own coordinates
        // under a translated painter.
        if (area.bottom() <= clip.top() || area.top() >= clip.bottom())
            continue;
        painter.save();
        painter.translate(block->origin);
        block->Draw(painter, clip.translated(-block->origin), selection);
        painter.restore();
    }
}

namespace {

int64_t Area(const QRect& rect) {
    // Computed in 64 bits so the product of two large sides cannot overflow an int.
    return int64_t{rect.width()} * rect.height();
}

// Rectangles joined from the top down into a few boxes where a box paints little more than its
// parts: every fill and every glyph drawn inside a clip of many rectangles costs more than the
// bit of ground a box paints again for nothing.
std::vector<QRect> Boxes(std::vector<QRect> rects) {
    // Sorted by top, so each rectangle is only tried against the last box, the one nearest above
    // it.
    std::sort(rects.begin(), rects.end(),
              [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    constexpr int64_t Slack = 64 * 64;
    std::vector<QRect> boxes;
    for (const QRect& rect : rects) {
        if (!boxes.empty()) {
            QRect& box = boxes.back();
            const QRect joined = box | rect;
            // Joins when the union is at most a quarter larger than both parts plus 4096 pixels:
            // two 10x10 squares 200 apart give 2100 ≤ 4346 and join; 1000 apart give 10100 and
            // start a new box.
            if (Area(joined) <= (Area(box) + Area(rect)) * 5 / 4 + Slack) {
                box = joined;
                continue;
            }
        }
        boxes.push_back(rect);
    }
    return boxes;
}

} // namespace

QRegion PageLayout::Ink(const QRectF& clip, bool selection) const {
    // Lines just outside the clip may reach into it (a tall accent, a large italic letter).
    constexpr double Reach = 64;
    // Only the vertical reach is widened; blocks stack vertically, so a block just above or below
    // can still spill ink into the clip.
    const QRectF wider = clip.adjusted(0, -Reach, 0, Reach);
    std::vector<QRectF> rects;
    for (const auto& block : blocks_) {
        const QRectF area(block->origin, block->Size());
        if (area.bottom() <= wider.top() || area.top() >= wider.bottom())
            continue;
        const size_t first = rects.size();
        block->CollectInk(wider.translated(-block->origin), selection, rects);
        // Rectangles a block adds come in its own coordinates; they are moved to the page's.
        for (size_t i = first; i < rects.size(); ++i)
            rects[i].translate(block->origin);
    }
    const QRect shown = clip.toAlignedRect();
    std::vector<QRect> pixels;
    for (const QRectF& rect : rects)
        if (const QRect inside = rect.toAlignedRect() & shown; !inside.isEmpty())
            pixels.push_back(inside);
    QRegion ink;
    for (const QRect& box : Boxes(std::move(pixels)))
        ink += box;
    return ink;
}

std::optional<PageHit> PageLayout::HitTest(QPointF point) const {
    for (const auto& block : blocks_) {
        const QRectF area(block->origin, block->Size());
        // Tops are inclusive and bottoms exclusive, so a point on a boundary belongs to the lower
        // block; a point in the top or bottom margin finds none.
        if (point.y() >= area.top() && point.y() < area.bottom())
            return block->HitTest(point - block->origin);
    }
    return std::nullopt;
}

std::vector<int> PageLayout::RowControls(QPointF point) const {
    for (const auto& block : blocks_) {
        const QRectF area(block->origin, block->Size());
        if (point.y() >= area.top() && point.y() < area.bottom())
            return block->RowControls(point - block->origin);
    }
    return {};
}

std::optional<QRectF> PageLayout::ObjectRect(PageObjectKind kind, int index) const {
    for (const auto& block : blocks_)
        if (const auto rect = block->ObjectRect(kind, index))
            return rect->translated(block->origin);
    return std::nullopt;
}

std::vector<double> PageLayout::PageTops(double pageHeight) const {
    std::vector<double> tops;
    // Pages for plain breaking, without repeated table headers.
    for (const PrintedSlice& slice : PrintedSlices(pageHeight, false))
        tops.push_back(slice.top);
    return tops;
}

std::vector<PrintedSlice> PageLayout::PrintedSlices(double pageHeight, bool repeatHeaders) const {
    std::vector<VerticalExtent> extents;
    std::vector<RepeatedBand> bands;
    double contentBottom = 0;
    for (const auto& block : blocks_) {
        // Each block reports its extents at its page position, so the breaker sees the whole page
        // in one coordinate space.
        block->CollectExtents(block->origin.y(), extents);
        if (repeatHeaders)
            block->CollectRepeatedBands(block->origin.y(), bands);
        // The bottom of the lowest block, without the bottom margin.
        contentBottom = std::max(contentBottom, block->origin.y() + block->Size().height());
    }
    return PageBreaker(std::move(extents), std::move(bands)).Slices(contentBottom, pageHeight);
}

} // namespace qv
