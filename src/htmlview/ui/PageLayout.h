#pragma once
// A loaded page laid out for one width: the body's colours and background image and the column
// of blocks that hold its content. The same layout is drawn on the screen, into the page
// recorder's pictures and on the printer.

#include "htmlview/HtmlTree.h"
#include "htmlview/ui/PageBlock.h"
#include "htmlview/ui/PageObjects.h"
#include "htmlview/ui/PageStyle.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRegion>

#include <memory>
#include <vector>

namespace qv {

class PageLayout final {
public:
    PageLayout();
    ~PageLayout();
    PageLayout(const PageLayout&) = delete;
    PageLayout& operator=(const PageLayout&) = delete;

    // Builds the blocks of a document; images are read here, through objects. The text engine
    // lays each run of content out once as it is built, at the width the page will likely be
    // shown at (0: unknown), so that showing it at that width needs no second layout.
    void Build(const HtmlDocument& document, const PageDefaults& defaults, PageObjects& objects,
               double likelyWidth = 0);
    void Clear();
    // No blocks, only the background.
    void ShowEmpty(const QColor& background);

    // Lays the page out for a width (the body margin included) unless it already is.
    void Layout(double width);
    [[nodiscard]] double LaidOutWidth() const { return width_; }
    [[nodiscard]] QSizeF Size() const { return size_; }

    void Draw(QPainter& painter, const QRectF& clip, bool selection = false) const;
    // Where Draw paints inside clip, in whole pixels: all that a page drawn over another on the
    // same ground changes.
    [[nodiscard]] QRegion Ink(const QRectF& clip, bool selection) const;
    // Selects the content between two points of the page (in either order).
    void Select(QPointF from, QPointF to);
    void SelectAll();
    void ClearSelection();
    [[nodiscard]] std::string SelectedText() const;
    [[nodiscard]] std::optional<PageHit> HitTest(QPointF point) const;
    [[nodiscard]] std::vector<int> RowControls(QPointF point) const;
    [[nodiscard]] std::optional<QRectF> ObjectRect(PageObjectKind kind, int index) const;
    // The tops of the printed pages for the given page height.
    [[nodiscard]] std::vector<double> PageTops(double pageHeight) const;
    // The printed pages; with repeatHeaders a table's first row heads each page it goes on to.
    [[nodiscard]] std::vector<PrintedSlice> PrintedSlices(double pageHeight,
                                                          bool repeatHeaders) const;

    [[nodiscard]] const std::vector<std::unique_ptr<PageBlock>>& Blocks() const { return blocks_; }
    [[nodiscard]] QColor Background() const { return background_; }
    [[nodiscard]] const QImage& BackgroundImage() const { return backgroundImage_; }
    // The same image as a pixmap, converted once for all the paints of the page.
    [[nodiscard]] const QPixmap& BackgroundTile() const { return backgroundTile_; }

    // The margin around the body, as in browsers.
    static constexpr double BodyMargin = 8;
    [[nodiscard]] static double ContentWidth(double width) {
        return width > 2 * BodyMargin ? width - 2 * BodyMargin : 0;
    }

private:
    std::unique_ptr<InlineObjectHandler> handler_;
    std::vector<std::unique_ptr<PageBlock>> blocks_; // after handler_: blocks use it
    QColor background_;
    QImage backgroundImage_;
    QPixmap backgroundTile_;
    double width_ = -1;
    QSizeF size_;
};

} // namespace qv
