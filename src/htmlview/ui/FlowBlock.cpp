#include "htmlview/ui/FlowBlock.h"

#include "htmlview/ui/PageObjects.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextObjectInterface>
#include <QTextTable>

#include <algorithm>

namespace qv {

namespace {

QTextCharFormat FormatAt(const QTextBlock& block, int position) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.contains(position))
            return fragment.charFormat();
    }
    return {};
}

// Table rows are kept whole on a page: one extent from the top of a row's highest cell text to
// the bottom of its lowest.
void CollectTableRows(const QTextDocument& document, const QTextTable& table, double top,
                      std::vector<VerticalExtent>& extents) {
    const QAbstractTextDocumentLayout* layout = document.documentLayout();
    for (int r = 0; r < table.rows(); ++r) {
        VerticalExtent row{1e300, -1e300};
        for (int c = 0; c < table.columns(); ++c) {
            const QTextTableCell cell = table.cellAt(r, c);
            const QRectF first = layout->blockBoundingRect(cell.firstCursorPosition().block());
            const QRectF last = layout->blockBoundingRect(cell.lastCursorPosition().block());
            row.top = std::min(row.top, first.top());
            row.bottom = std::max(row.bottom, last.bottom());
        }
        if (row.bottom > row.top)
            extents.push_back({top + row.top, top + row.bottom});
    }
}

void CollectFrames(const QTextDocument& document, const QTextFrame& frame, double top,
                   std::vector<VerticalExtent>& extents) {
    for (const QTextFrame* child : frame.childFrames()) {
        if (const auto* table = qobject_cast<const QTextTable*>(child))
            CollectTableRows(document, *table, top, extents);
        CollectFrames(document, *child, top, extents);
    }
}

// Qt lays an image floated at a side out as a frame of its own that spans no block: its one
// character stands in the paragraph it is anchored in.
void CollectFloats(const QTextFrame& frame, std::vector<int>& positions) {
    for (const QTextFrame* child : frame.childFrames()) {
        if (child->firstPosition() > child->lastPosition())
            positions.push_back(child->lastPosition());
        else
            CollectFloats(*child, positions);
    }
}

} // namespace

FlowBlock::FlowBlock(std::unique_ptr<QTextDocument> document)
    : document_(std::move(document)), leading_(document_->firstBlock().blockFormat().topMargin()),
      trailing_(document_->lastBlock().blockFormat().bottomMargin()) {
    CollectFloats(*document_->rootFrame(), floats_);
}

void FlowBlock::Layout(double width) {
    // Setting the width lays the whole document out again, even when it does not change.
    if (document_->textWidth() != width)
        document_->setTextWidth(width);
}

QSizeF FlowBlock::Size() const {
    return document_->documentLayout()->documentSize() + QSizeF(0, leading_ + trailing_);
}

void FlowBlock::Draw(QPainter& painter, const QRectF& clip, bool selection) const {
    QAbstractTextDocumentLayout::PaintContext context;
    // Qt's layout also draws the blocks that only touch the clip's edges; a printed page starts
    // and ends between two lines, so the clip is narrowed by its finest step to leave them out.
    constexpr double Edge = 1.0 / 64;
    context.clip = clip.translated(0, -leading_).adjusted(0, Edge, 0, -Edge);
    context.palette.setColor(QPalette::Text, Qt::black);
    if (selection && selection_.hasSelection()) {
        QAbstractTextDocumentLayout::Selection selected;
        selected.cursor = selection_;
        selected.format.setBackground(QPalette().brush(QPalette::Highlight));
        selected.format.setForeground(QPalette().brush(QPalette::HighlightedText));
        context.selections.append(selected);
    }
    painter.save();
    painter.translate(0, leading_);
    // Qt's layout draws a paragraph from the line just above the clip: on paper the clip hides
    // it, but a PDF's text would hold it twice, at the end of one page and the top of the next.
    // A paragraph that a printed page's top cuts is drawn here from its first line on the page.
    std::vector<QTextBlock> cut;
    if (!selection && context.clip.top() > 0)
        cut = BlocksCutAt(context.clip.top());
    for (QTextBlock& block : cut)
        block.setVisible(false);
    document_->documentLayout()->draw(&painter, context);
    painter.setPen(Qt::black);
    for (QTextBlock& block : cut) {
        block.setVisible(true);
        DrawLinesWithin(painter, block, context.clip);
    }
    painter.restore();
}

std::vector<QTextBlock> FlowBlock::BlocksCutAt(double y) const {
    std::vector<QTextBlock> cut;
    const QAbstractTextDocumentLayout* layout = document_->documentLayout();
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* text = block.layout();
        const QRectF box = layout->blockBoundingRect(block);
        if (text != nullptr && text->lineCount() > 1 && box.top() < y && box.bottom() > y)
            cut.push_back(block);
    }
    return cut;
}

void FlowBlock::DrawLinesWithin(QPainter& painter, const QTextBlock& block,
                                const QRectF& clip) const {
    const QTextLayout* text = block.layout();
    const QPointF at = document_->documentLayout()->blockBoundingRect(block).topLeft();
    for (int i = 0; i < text->lineCount(); ++i) {
        const QTextLine line = text->lineAt(i);
        const double top = at.y() + line.y();
        if (top + line.height() <= clip.top())
            continue;
        if (top >= clip.bottom())
            break;
        line.draw(&painter, at);
    }
}

void FlowBlock::Select(QPointF from, QPointF to) {
    const auto positionAt = [this](QPointF point, int outside) {
        point.ry() -= leading_;
        if (point.y() < 0 || point.y() >= document_->documentLayout()->documentSize().height())
            return outside;
        return std::max(0, document_->documentLayout()->hitTest(point, Qt::FuzzyHit));
    };
    const int end = document_->characterCount() - 1;
    selection_ = QTextCursor(document_.get());
    selection_.setPosition(std::clamp(positionAt(from, 0), 0, end));
    selection_.setPosition(std::clamp(positionAt(to, end), 0, end), QTextCursor::KeepAnchor);
}

std::string FlowBlock::SelectedText() const {
    QString text = selection_.selectedText();
    text.remove(QChar::ObjectReplacementCharacter);
    text.remove(QChar(0x200B)); // break opportunities the view put into overlong words
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return text.toStdString();
}

std::optional<PageHit> FlowBlock::HitTest(QPointF point) const {
    point.ry() -= leading_;
    const int position = document_->documentLayout()->hitTest(point, Qt::FuzzyHit);
    if (position < 0)
        return std::nullopt;
    // The hit position lies before or after the object, depending on the half that was hit (a
    // floated image gives its own position).
    if (auto hit = ObjectAt(position, point))
        return hit;
    return position > 0 ? ObjectAt(position - 1, point) : std::nullopt;
}

std::optional<PageHit> FlowBlock::ObjectAt(int position, QPointF point) const {
    const QTextBlock block = document_->findBlock(position);
    if (!block.isValid() || block.layout() == nullptr)
        return std::nullopt;
    const QTextCharFormat format = FormatAt(block, position);
    const int type = format.objectType();
    if (type != ControlObjectType && type != ImageObjectType)
        return std::nullopt;
    if (!CharacterBox(block, position).contains(point))
        return std::nullopt;
    return PageHit{type == ControlObjectType ? PageObjectKind::Control : PageObjectKind::Image,
                   format.intProperty(ObjectIndexProperty)};
}

// The box of an inline object at a position, placed on its line as Qt's layout places it.
QRectF FlowBlock::CharacterBox(const QTextBlock& block, int position) const {
    const QTextCharFormat format = FormatAt(block, position);
    if (format.hasProperty(FloatSideProperty))
        return FloatBox(format);
    const int offset = position - block.position();
    const QTextLine line = block.layout()->lineForTextPosition(offset);
    if (!line.isValid())
        return {};
    QAbstractTextDocumentLayout* layout = document_->documentLayout();
    const QRectF blockRect = layout->blockBoundingRect(block);
    const double x1 = line.cursorToX(offset);
    const double x2 = line.cursorToX(offset + 1);
    QSizeF size(std::abs(x2 - x1), line.height());
    if (QTextObjectInterface* handler = layout->handlerForObject(format.objectType()))
        size = handler->intrinsicSize(document_.get(), position, format);
    double ascent = size.height();
    if (format.verticalAlignment() == QTextCharFormat::AlignMiddle) {
        const QFontMetricsF metrics(format.font());
        ascent = (size.height() + metrics.xHeight() / 2) / 2;
    }
    const double top = blockRect.top() + line.y() + line.ascent() - ascent;
    return {blockRect.left() + std::min(x1, x2), top, size.width(), size.height()};
}

// The image's box inside the room that Qt's layout gives the float.
QRectF FlowBlock::FloatBox(const QTextFormat& format) const {
    auto* frame = qobject_cast<QTextFrame*>(document_->objectForFormat(format));
    if (frame == nullptr)
        return {};
    return document_->documentLayout()->frameBoundingRect(frame).marginsRemoved(FloatGap(format));
}

std::optional<QRectF> FlowBlock::ObjectRect(PageObjectKind kind, int index) const {
    const int type = kind == PageObjectKind::Control ? ControlObjectType : ImageObjectType;
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.objectType() == type && format.intProperty(ObjectIndexProperty) == index)
                return CharacterBox(block, it.fragment().position()).translated(0, leading_);
        }
    }
    return std::nullopt;
}

void FlowBlock::CollectExtents(double top, std::vector<VerticalExtent>& extents) const {
    top += leading_;
    const QAbstractTextDocumentLayout* layout = document_->documentLayout();
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* text = block.layout();
        if (text == nullptr)
            continue;
        const double blockTop = top + layout->blockBoundingRect(block).top();
        for (int i = 0; i < text->lineCount(); ++i) {
            const QTextLine line = text->lineAt(i);
            extents.push_back({blockTop + line.y(), blockTop + line.y() + line.height()});
        }
    }
    CollectFrames(*document_, *document_->rootFrame(), top, extents);
    for (const int position : floats_) {
        const QRectF box = FloatBox(FormatAt(document_->findBlock(position), position));
        extents.push_back({top + box.top(), top + box.bottom()});
    }
}

std::vector<int> FlowBlock::RowControls(QPointF point) const {
    point.ry() -= leading_;
    const QAbstractTextDocumentLayout* layout = document_->documentLayout();
    const int position = layout->hitTest(point, Qt::FuzzyHit);
    if (position < 0)
        return {};
    QTextCursor cursor(document_.get());
    cursor.setPosition(position);
    const QTextTable* table = cursor.currentTable();
    if (table == nullptr ||
        !layout->frameBoundingRect(const_cast<QTextTable*>(table)).contains(point))
        return {};
    const int row = table->cellAt(position).row();
    std::vector<int> controls;
    for (int c = 0; c < table->columns(); ++c) {
        const QTextTableCell cell = table->cellAt(row, c);
        if (cell.column() != c) // the rest of a cell spanning columns
            continue;
        for (int p = cell.firstPosition(); p < cell.lastPosition();) {
            const QTextBlock block = document_->findBlock(p);
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.objectType() == ControlObjectType)
                    controls.push_back(format.intProperty(ObjectIndexProperty));
            }
            p = block.position() + block.length();
        }
    }
    return controls;
}

} // namespace qv
