#pragma once
// A run of rich page content laid out and drawn by Qt's text engine.

#include "htmlview/ui/PageBlock.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>
#include <vector>

namespace qv {

class FlowBlock final : public PageBlock {
public:
    explicit FlowBlock(std::unique_ptr<QTextDocument> document);

    void Layout(double width) override;
    [[nodiscard]] QSizeF Size() const override;
    void Draw(QPainter& painter, const QRectF& clip, bool selection) const override;
    void Select(QPointF from, QPointF to) override;
    void ClearSelection() override { selection_ = QTextCursor(); }
    [[nodiscard]] std::string SelectedText() const override;
    [[nodiscard]] std::optional<PageHit> HitTest(QPointF point) const override;
    void CollectExtents(double top, std::vector<VerticalExtent>& extents) const override;
    [[nodiscard]] std::optional<QRectF> ObjectRect(PageObjectKind kind, int index) const override;
    [[nodiscard]] std::vector<int> RowControls(QPointF point) const override;

    [[nodiscard]] QTextDocument& Document() const { return *document_; }

private:
    [[nodiscard]] std::optional<PageHit> ObjectAt(int position, QPointF point) const;
    [[nodiscard]] QRectF CharacterBox(const QTextBlock& block, int position) const;
    [[nodiscard]] QRectF FloatBox(const QTextFormat& format) const;
    // The paragraphs of more than one line that the line at y (a page's top) cuts.
    [[nodiscard]] std::vector<QTextBlock> BlocksCutAt(double y) const;
    void DrawLinesWithin(QPainter& painter, const QTextBlock& block, const QRectF& clip) const;

    std::unique_ptr<QTextDocument> document_;
    // Qt's layout leaves out the first block's top margin and the last block's bottom margin;
    // between blocks of a page they count, so the block adds them around the document.
    double leading_ = 0;
    double trailing_ = 0;
    QTextCursor selection_;
    std::vector<int> floats_; // positions of the images floated at a side
};

} // namespace qv
