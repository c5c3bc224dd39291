#include "htmlview/ui/PageBuilder.h"

#include "htmlview/HtmlValues.h"
#include "htmlview/ui/FlowBlock.h"
#include "htmlview/ui/GridTable.h"
#include "platform/QtText.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <optional>
#include <utility>

namespace qv {

namespace {

constexpr double IndentStep = 40;
constexpr double MissingImageSize = 16;
// Qt's layout time doubles with every level of tables nested in tables; deeper tables are
// shown as plain paragraphs, one per cell, so that no page can stall the window.
constexpr int MaxTableNesting = 5;
// The text engine's line breaking slows down with the square of a word's length: a longer run
// without a blank gets a break opportunity after this many characters, and the flow holding one
// may break it anywhere to fit the line.
constexpr int MaxWordLength = 200;
constexpr QChar ZeroWidthSpace(0x200B);
// Printing and drawing a paragraph cost the square of its length in the text engine, so a
// paragraph goes on in a new block of the same format after this many characters, at a break
// opportunity (a line there ends early: no real paragraph is this long).
constexpr int MaxBlockLength = 10'000;

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

QString LowerAttribute(const HtmlNode& node, std::string_view name) {
    return Utf8ToQString(node.AttributeOr(name, "")).trimmed().toLower();
}

Qt::Alignment AlignmentOf(const HtmlNode& node, Qt::Alignment fallback) {
    const QString align = LowerAttribute(node, "align");
    if (align == u"center" || align == u"middle")
        return Qt::AlignHCenter;
    if (align == u"right")
        return Qt::AlignRight;
    if (align == u"left")
        return Qt::AlignLeft;
    if (align == u"justify")
        return Qt::AlignJustify;
    return fallback;
}

QTextCharFormat::VerticalAlignment ObjectAlignment(const HtmlNode& node) {
    const QString align = LowerAttribute(node, "align");
    if (align == u"middle" || align == u"center" || align == u"absmiddle")
        return QTextCharFormat::AlignMiddle;
    if (align == u"top" || align == u"texttop")
        return QTextCharFormat::AlignTop;
    return QTextCharFormat::AlignNormal;
}

// Images aligned left or right float at that edge with the text flowing beside them.
std::optional<FloatSide> ImageFloat(const HtmlNode& node) {
    const QString align = LowerAttribute(node, "align");
    if (align == u"left")
        return FloatSide::Left;
    if (align == u"right")
        return FloatSide::Right;
    return std::nullopt;
}

// A heading's text style, from the style around it, and its margin above and below.
TextStyle HeadingStyle(const TextStyle& style, int level, double& margin) {
    static constexpr double Sizes[] = {2.0, 1.5, 1.17, 1.0, 0.83, 0.67};
    static constexpr double Margins[] = {0.67, 0.83, 1.0, 1.33, 1.67, 2.33};
    TextStyle heading = style;
    heading.bold = true;
    heading.pixelSize = style.basePixelSize * Sizes[level];
    margin = heading.pixelSize * Margins[level];
    return heading;
}

bool IsHeading(HtmlTag tag) {
    return tag >= HtmlTag::H1 && tag <= HtmlTag::H6;
}

// Elements of the body that show nothing.
bool ShowsNothing(HtmlTag tag) {
    return tag == HtmlTag::Head || tag == HtmlTag::Title || tag == HtmlTag::Meta ||
           tag == HtmlTag::Script || tag == HtmlTag::Style;
}

bool HoldsVisibleText(const HtmlDocument& doc, int32_t index) {
    const HtmlNode& node = doc.Node(index);
    if (node.kind == HtmlNodeKind::Text)
        return node.text.find_first_not_of(" \t\n\r\f") != std::string::npos;
    if (node.tag == HtmlTag::Br)
        return true;
    for (int32_t c = node.firstChild; c != NoNode; c = doc.Node(c).nextSibling)
        if (HoldsVisibleText(doc, c))
            return true;
    return false;
}

bool HoldsCheckBox(const HtmlDocument& doc, int32_t index) {
    std::vector<int32_t> pending{index};
    while (!pending.empty()) {
        const HtmlNode& node = doc.Node(pending.back());
        pending.pop_back();
        if (node.tag == HtmlTag::Input &&
            Utf8ToQString(node.AttributeOr("type", "")).trimmed().toLower() == u"checkbox")
            return true;
        for (int32_t c = node.firstChild; c != NoNode; c = doc.Node(c).nextSibling)
            pending.push_back(c);
    }
    return false;
}

// A row holding a check box is an answer: its cells start at the top, so that the box stands
// beside the first line of a long answer rather than beside its middle.
QTextCharFormat::VerticalAlignment CellAlignment(const HtmlNode& cell, const HtmlNode& row,
                                                 const HtmlNode& table, bool answerRow) {
    QString align = LowerAttribute(cell, "valign");
    if (align.isEmpty())
        align = LowerAttribute(row, "valign");
    if (align.isEmpty() && answerRow)
        return QTextCharFormat::AlignTop;
    if (align.isEmpty())
        align = LowerAttribute(table, "valign");
    if (align == u"top")
        return QTextCharFormat::AlignTop;
    if (align == u"bottom")
        return QTextCharFormat::AlignBottom;
    return QTextCharFormat::AlignMiddle;
}

std::optional<double> PixelLength(const HtmlNode& node, std::string_view name) {
    const auto length = ParseHtmlLength(node.AttributeOr(name, ""));
    if (!length || length->percent)
        return std::nullopt;
    return length->value;
}

QTextListFormat::Style ListStyle(const HtmlNode& list, int depth) {
    const QString type = Utf8ToQString(list.AttributeOr("type", ""));
    if (list.tag == HtmlTag::Ol) {
        if (type == u"a")
            return QTextListFormat::ListLowerAlpha;
        if (type == u"A")
            return QTextListFormat::ListUpperAlpha;
        if (type == u"i")
            return QTextListFormat::ListLowerRoman;
        if (type == u"I")
            return QTextListFormat::ListUpperRoman;
        return QTextListFormat::ListDecimal;
    }
    if (type.compare(u"circle", Qt::CaseInsensitive) == 0)
        return QTextListFormat::ListCircle;
    if (type.compare(u"square", Qt::CaseInsensitive) == 0)
        return QTextListFormat::ListSquare;
    if (type.compare(u"disc", Qt::CaseInsensitive) == 0)
        return QTextListFormat::ListDisc;
    static constexpr QTextListFormat::Style ByDepth[] = {
        QTextListFormat::ListDisc, QTextListFormat::ListCircle, QTextListFormat::ListSquare};
    return ByDepth[std::min(depth, 2)];
}

// A table's rows with each cell's place in the grid, spans taken into account.
struct TableCellPlace {
    int32_t cell;
    int32_t row;
    int r;
    int c;
    int rowSpan;
    int columnSpan;
};

// The format a cell starts from; firstBlockStyle is the style its first block was started in.
// The text engine copies a cell's format dozens of times while it lays out and draws the table;
// the font of its first block matters only where the block has no text of its own (its height)
// or carries a list's bullet, so a cell with text keeps only the cell's own properties.
QTextTableCellFormat CellFormatBase(const QTextTableCell& cell,
                                    const std::optional<TextStyle>& firstBlockStyle) {
    const QTextBlock first = cell.firstCursorPosition().block();
    if (first.length() > 1 && first.textList() == nullptr)
        return {};
    QTextTableCellFormat format = cell.format().toTableCellFormat();
    if (firstBlockStyle)
        format.merge(CharFormatOf(*firstBlockStyle));
    return format;
}

std::vector<int32_t> TableRows(const HtmlDocument& doc, int32_t table) {
    std::vector<int32_t> trs;
    for (int32_t c = doc.Node(table).firstChild; c != NoNode; c = doc.Node(c).nextSibling) {
        if (doc.Node(c).tag == HtmlTag::Tr)
            trs.push_back(c);
        else
            for (int32_t r = doc.Node(c).firstChild; r != NoNode; r = doc.Node(r).nextSibling)
                if (doc.Node(r).tag == HtmlTag::Tr)
                    trs.push_back(r);
    }
    return trs;
}

bool IsCell(const HtmlNode& node) {
    return node.tag == HtmlTag::Td || node.tag == HtmlTag::Th;
}

int Span(const HtmlNode& cell, std::string_view name, int most) {
    return std::clamp(ParseHtmlInteger(cell.AttributeOr(name, "")).value_or(1), 1,
                      std::max(1, most));
}

// The text engine's table layout grows much faster than the area its spans cover: a stair of
// 200 rows each spanning to the end takes seconds. Spans that cover far more than the cells
// themselves are dropped; an ordinary table's spans cover a few cells each.
bool SpansAreAffordable(const std::vector<TableCellPlace>& places) {
    const int64_t cells = static_cast<int64_t>(places.size());
    int64_t covered = 0;
    for (const TableCellPlace& place : places)
        covered += int64_t{place.rowSpan} * place.columnSpan;
    return covered - cells <= cells + 1000;
}

// Each place of the grid costs the text engine about as much as a cell with text, empty or not:
// a grid far larger than the cells present (one row far wider than the others) takes seconds. An
// ordinary table's grid holds about as many places as it has cells.
bool GridIsAffordable(size_t cells, int rows, int columns) {
    return int64_t{rows} * columns <= 2 * static_cast<int64_t>(cells) + 4000;
}

// Columns in which no cell begins hold nothing and would only cost layout time: they are
// dropped, and each span counts the remaining columns it covers.
void DropEmptyColumns(std::vector<TableCellPlace>& places, int& columns) {
    std::vector<int> startsBefore(static_cast<size_t>(columns) + 1, 0);
    for (const TableCellPlace& place : places)
        startsBefore[place.c + 1] = 1;
    for (size_t c = 1; c < startsBefore.size(); ++c)
        startsBefore[c] += startsBefore[c - 1];
    for (TableCellPlace& place : places) {
        const int end = std::min(place.c + place.columnSpan, columns);
        place.columnSpan = std::max(1, startsBefore[end] - startsBefore[place.c]);
        place.c = startsBefore[place.c];
    }
    columns = startsBefore.back();
}

// Spans reach no further than the table's real size: a row span ends at the last row, and a
// column span covers at most as many columns as the widest row has cells (a wider span only
// adds empty columns). Pasted tables with spans of thousands stay as cheap as their cells. Spans
// that still cover or make far more than the cells are dropped.
std::vector<TableCellPlace> PlaceCells(const HtmlDocument& doc, int32_t table, int& rows,
                                       int& columns, bool withSpans = true) {
    constexpr int MaxColumnSpan = 1000;
    const std::vector<int32_t> trs = TableRows(doc, table);
    rows = static_cast<int>(trs.size());
    int widest = 0;
    for (const int32_t tr : trs) {
        int cells = 0;
        for (int32_t td = doc.Node(tr).firstChild; td != NoNode; td = doc.Node(td).nextSibling)
            cells += IsCell(doc.Node(td)) ? 1 : 0;
        widest = std::max(widest, cells);
    }
    std::vector<int> freeFromRow; // per column: the first row not covered by a span from above
    std::vector<TableCellPlace> places;
    for (int r = 0; r < rows; ++r) {
        int column = 0;
        for (int32_t td = doc.Node(trs[r]).firstChild; td != NoNode;
             td = doc.Node(td).nextSibling) {
            const HtmlNode& cell = doc.Node(td);
            if (!IsCell(cell))
                continue;
            while (column < static_cast<int>(freeFromRow.size()) && freeFromRow[column] > r)
                ++column;
            // A span stops short of a column that a cell above still covers: cells never
            // overlap, which the text engine's merged cells cannot represent.
            int columnSpan = withSpans ? Span(cell, "colspan", std::min(widest, MaxColumnSpan)) : 1;
            for (int c = column + 1; c < column + columnSpan; ++c)
                if (c < static_cast<int>(freeFromRow.size()) && freeFromRow[c] > r) {
                    columnSpan = c - column;
                    break;
                }
            const int rowSpan = withSpans ? Span(cell, "rowspan", rows - r) : 1;
            if (static_cast<int>(freeFromRow.size()) < column + columnSpan)
                freeFromRow.resize(column + columnSpan, 0);
            for (int c = column; c < column + columnSpan; ++c)
                freeFromRow[c] = std::max(freeFromRow[c], r + rowSpan);
            places.push_back({td, trs[r], r, column, rowSpan, columnSpan});
            column += columnSpan;
        }
    }
    columns = static_cast<int>(freeFromRow.size());
    DropEmptyColumns(places, columns);
    if (withSpans &&
        !(SpansAreAffordable(places) && GridIsAffordable(places.size(), rows, columns)))
        return PlaceCells(doc, table, rows, columns, false);
    return places;
}

} // namespace

PageBuilder::PageBuilder(const HtmlDocument& document, const PageDefaults& defaults,
                         PageObjects& objects, ImageReader& images, InlineObjectHandler& handler,
                         std::vector<std::unique_ptr<PageBlock>>& blocks, double textWidth)
    : html_(document), defaults_(defaults), objects_(objects), images_(images), handler_(handler),
      blocks_(blocks), textWidth_(textWidth) {}

void PageBuilder::Build(const TextStyle& bodyStyle) {
    bodyStyle_ = bodyStyle;
    StartFlow();
    const int32_t body = html_.Body() != NoNode ? html_.Body() : html_.Root();
    BodyChildren(body);
    FinishFlow();
}

// A run of the body's paragraphs of plain styled text (a question page's heading) is laid out by
// the tables' own line code, which costs a fraction of a text document; runs holding anything
// else stay in the text engine.
void PageBuilder::BodyChildren(int32_t body) {
    bool decided = false; // the nodes up to decidedUntil (NoNode: the end) need the text engine
    int32_t decidedUntil = NoNode;
    for (int32_t c = html_.Node(body).firstChild; c != NoNode;) {
        if (decided && c == decidedUntil)
            decided = false;
        if (!document_ && !decided) {
            std::vector<GridTable::Paragraph> paragraphs;
            bool endsAtTable = false;
            const int32_t end = PlainParagraphs(c, paragraphs, endsAtTable);
            if (!paragraphs.empty())
                blocks_.push_back(std::make_unique<GridTable>(html_, paragraphs, objects_));
            if (endsAtTable) {
                AddGridTable(end, bodyStyle_, Qt::AlignLeft);
                c = html_.Node(end).nextSibling;
                continue;
            }
            if (!paragraphs.empty()) {
                c = end;
                continue;
            }
            decided = end != c;
            decidedUntil = end;
        }
        const HtmlNode& node = html_.Node(c);
        if (node.kind == HtmlNodeKind::Text)
            AddText(node.text, bodyStyle_, Context{});
        else
            Element(c, bodyStyle_, Context{});
        c = node.nextSibling;
    }
}

// The paragraphs of the run of the body's children from first up to the next plain table or the
// end, and where the run ends. When a node of the run needs the text engine, no paragraphs and
// that node.
int32_t PageBuilder::PlainParagraphs(int32_t first, std::vector<GridTable::Paragraph>& paragraphs,
                                     bool& endsAtTable) const {
    int32_t implicitFrom = NoNode; // text and inline elements outside any paragraph element
    // Text outside a paragraph element makes one of its own where it shows something.
    const auto endImplicit = [&](int32_t stop) {
        const int32_t from = std::exchange(implicitFrom, NoNode);
        if (from == NoNode)
            return true;
        if (!GridTable::IsPlainText(html_, from, stop))
            return false;
        for (int32_t n = from; n != stop; n = html_.Node(n).nextSibling)
            if (HoldsVisibleText(html_, n)) {
                paragraphs.push_back({from, stop, bodyStyle_, Qt::AlignLeft, 0});
                break;
            }
        return true;
    };
    const auto fail = [&](int32_t at) {
        paragraphs.clear();
        return at;
    };
    int32_t c = first;
    for (; c != NoNode; c = html_.Node(c).nextSibling) {
        const HtmlNode& node = html_.Node(c);
        if (node.kind == HtmlNodeKind::Text || GridTable::IsInlineStyle(node.tag)) {
            if (implicitFrom == NoNode)
                implicitFrom = c;
            continue;
        }
        // Between paragraphs an element that shows nothing is passed over; inside text it would
        // have to be left out of the text.
        if (ShowsNothing(node.tag) && implicitFrom == NoNode)
            continue;
        const int32_t from = implicitFrom;
        if (!endImplicit(c))
            return fail(from);
        if (node.tag == HtmlTag::Table && GridTable::IsPlain(html_, c)) {
            endsAtTable = true;
            return c;
        }
        const Qt::Alignment align = AlignmentOf(node, Qt::AlignLeft);
        if (!(node.tag == HtmlTag::P || IsHeading(node.tag)) || align == Qt::AlignJustify ||
            !HoldsVisibleText(html_, c) || !GridTable::IsPlainText(html_, node.firstChild, NoNode))
            return fail(c);
        double margin = bodyStyle_.pixelSize;
        TextStyle style = bodyStyle_;
        if (IsHeading(node.tag))
            style = HeadingStyle(
                bodyStyle_, static_cast<int>(node.tag) - static_cast<int>(HtmlTag::H1), margin);
        paragraphs.push_back({node.firstChild, NoNode, style, align, margin});
    }
    const int32_t from = implicitFrom;
    return endImplicit(NoNode) ? NoNode : fail(from);
}

// A flow's text document is made when content first needs it: a page's empty flows (before a
// plain table, the cleared view) cost nothing.
void PageBuilder::StartFlow() {
    document_.reset();
    cursor_ = QTextCursor();
    flowHasContent_ = blockUsed_ = blockOpen_ = lineHasContent_ = pendingSpace_ = false;
    longWords_ = false;
    wordLength_ = 0;
    bufferStyleValid_ = false;
    buffer_.clear();
}

void PageBuilder::OpenDocument() {
    if (document_)
        return;
    document_ = std::make_unique<QTextDocument>();
    document_->setDocumentMargin(0);
    document_->setUseDesignMetrics(true);
    document_->setIndentWidth(IndentStep);
    document_->setDefaultFont(FontOf(bodyStyle_));
    // Built in one edit without undo: otherwise the text engine lays the document out again
    // after every insertion, which costs the square of the page's size.
    document_->setUndoRedoEnabled(false);
    // The text engine is set up on the empty document: created at the end, it would lay the
    // whole document out once on creation and again when the edit closes.
    document_->setTextWidth(textWidth_);
    document_->documentLayout()->registerHandler(ControlObjectType, &handler_);
    document_->documentLayout()->registerHandler(ImageObjectType, &handler_);
    cursor_ = QTextCursor(document_.get());
    cursor_.beginEditBlock();
}

void PageBuilder::FinishFlow() {
    Flush();
    if (!document_)
        return;
    if (flowHasContent_)
        CollapseEmptyBlocks();
    if (longWords_) {
        QTextOption option = document_->defaultTextOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document_->setDefaultTextOption(option);
    }
    // The text engine shapes a paragraph when it lays it out and, unless it keeps the glyphs,
    // shapes it again every time it draws it.
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
    QTextCursor(document_.get()).endEditBlock();
    if (flowHasContent_)
        blocks_.push_back(std::make_unique<FlowBlock>(std::move(document_)));
    cursor_ = QTextCursor();
    document_.reset();
}

// Empty paragraphs take no height, as in browsers (the document's first block before a table,
// the block Qt keeps after every table, "<p></p>"); their margins stay.
void PageBuilder::CollapseEmptyBlocks() {
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
        if (block.length() > 1 || block.textList() != nullptr ||
            block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
            continue;
        QTextBlockFormat format = block.blockFormat();
        format.setLineHeight(0, QTextBlockFormat::FixedHeight);
        QTextCursor(block).setBlockFormat(format);
    }
}

QTextBlockFormat PageBuilder::ContextFormat(const Context& context) const {
    QTextBlockFormat format;
    format.setAlignment(context.align);
    format.setLeftMargin(context.indent + IndentStep * context.listDepth);
    if (context.preformatted)
        format.setNonBreakableLines(true);
    return format;
}

void PageBuilder::StartBlock(const QTextBlockFormat& format, const TextStyle& style) {
    Flush();
    OpenDocument();
    if (blockUsed_) {
        cursor_.insertBlock(format, CharFormatOf(style));
    } else {
        cursor_.setBlockFormat(format);
        // A cell's first block holds the cell's format: the table sets both at once.
        if (cellStart_)
            cellBlockStyle_ = style;
        else
            cursor_.setBlockCharFormat(CharFormatOf(style));
    }
    blockUsed_ = lineHasContent_ = pendingSpace_ = false;
    blockOpen_ = true;
    wordLength_ = blockLength_ = 0;
}

void PageBuilder::EndBlock() {
    Flush();
    blockOpen_ = false;
}

void PageBuilder::EnsureBlock(const Context& context, const TextStyle& style) {
    if (!blockOpen_)
        StartBlock(ContextFormat(context), style);
}

void PageBuilder::UseStyle(const TextStyle& style) {
    if (bufferStyleValid_ && bufferStyle_ == style)
        return;
    Flush();
    bufferStyle_ = style;
    bufferFormat_ = CharFormatOf(style);
    bufferStyleValid_ = true;
}

void PageBuilder::Flush() {
    if (buffer_.isEmpty())
        return;
    cursor_.insertText(buffer_, bufferFormat_);
    buffer_.clear();
}

void PageBuilder::AddText(const std::string& text, const TextStyle& style, const Context& context) {
    const QString chars = Utf8ToQString(text);
    bool started = false;
    for (const QChar c : chars) {
        if (started && c.isLowSurrogate()) {
            // The second half of a character past U+FFFF: no break may come between the halves.
            buffer_ += c;
            continue;
        }
        if (context.preformatted) {
            if (c == u'\r')
                continue;
        } else if (IsBlank(c)) {
            pendingSpace_ = pendingSpace_ || lineHasContent_;
            continue;
        }
        if (!started) {
            EnsureBlock(context, style);
            UseStyle(style);
            started = true;
        }
        if (pendingSpace_ && !ContinueLongBlock()) {
            buffer_ += u' ';
            wordLength_ = 0;
        }
        pendingSpace_ = false;
        if (IsBlank(c)) // preformatted
            wordLength_ = 0;
        else
            CountWordCharacter();
        buffer_ += c == u'\n' ? QChar(QChar::LineSeparator) : c;
        ++blockLength_;
        lineHasContent_ = blockUsed_ = flowHasContent_ = true;
    }
}

void PageBuilder::CountWordCharacter() {
    if (++wordLength_ <= MaxWordLength)
        return;
    if (!ContinueLongBlock())
        buffer_ += ZeroWidthSpace;
    wordLength_ = 1;
    longWords_ = true;
}

bool PageBuilder::ContinueLongBlock() {
    if (blockLength_ < MaxBlockLength || cursor_.currentList() != nullptr)
        return false;
    Flush();
    QTextBlockFormat format = cursor_.blockFormat();
    QTextBlockFormat next = format;
    format.setBottomMargin(0);
    next.setTopMargin(0);
    cursor_.setBlockFormat(format);
    cursor_.insertBlock(next);
    blockLength_ = 0;
    wordLength_ = 0;
    return true;
}

void PageBuilder::AddBreak(const TextStyle& style, const Context& context) {
    EnsureBlock(context, style);
    UseStyle(style);
    buffer_ += QChar(QChar::LineSeparator);
    wordLength_ = 0;
    ++blockLength_;
    pendingSpace_ = lineHasContent_ = false;
    blockUsed_ = flowHasContent_ = true;
}

void PageBuilder::AddObject(const QTextCharFormat& format, const TextStyle& style,
                            const Context& context) {
    EnsureBlock(context, style);
    if (pendingSpace_) {
        UseStyle(style);
        buffer_ += u' ';
        pendingSpace_ = false;
    }
    CountWordCharacter();
    Flush();
    cursor_.insertText(QString(QChar::ObjectReplacementCharacter), format);
    ++blockLength_;
    lineHasContent_ = blockUsed_ = flowHasContent_ = true;
}

// A floated object is anchored in the current paragraph but takes no room in its line: blanks
// around it still separate the words beside it, and at the start of a line they are dropped.
void PageBuilder::AddFloat(const QTextCharFormat& format, FloatSide side, const TextStyle& style,
                           const Context& context) {
    EnsureBlock(context, style);
    Flush();
    cursor_.insertImage(format.toImageFormat(), side == FloatSide::Left
                                                    ? QTextFrameFormat::FloatLeft
                                                    : QTextFrameFormat::FloatRight);
    blockUsed_ = flowHasContent_ = true;
}

void PageBuilder::Children(int32_t index, const TextStyle& style, const Context& context) {
    for (int32_t c = html_.Node(index).firstChild; c != NoNode; c = html_.Node(c).nextSibling) {
        const HtmlNode& node = html_.Node(c);
        if (node.kind == HtmlNodeKind::Text)
            AddText(node.text, style, context);
        else
            Element(c, style, context);
    }
}

void PageBuilder::Element(int32_t index, const TextStyle& style, const Context& context) {
    const HtmlNode& node = html_.Node(index);
    Context inner = context;
    switch (node.tag) {
    case HtmlTag::Head:
    case HtmlTag::Title:
    case HtmlTag::Meta:
    case HtmlTag::Script:
    case HtmlTag::Style:
        return;
    case HtmlTag::Br:
        AddBreak(style, context);
        return;
    case HtmlTag::Hr:
        HorizontalRule(index, style, context);
        return;
    case HtmlTag::Img:
        Image(index, style, context);
        return;
    case HtmlTag::Input:
        Control(index, style, context);
        return;
    case HtmlTag::Table:
        Table(index, style, context);
        return;
    case HtmlTag::P:
        BlockElement(index, style, context, style.pixelSize);
        return;
    case HtmlTag::Div:
    case HtmlTag::Form:
    case HtmlTag::Dl:
    case HtmlTag::Dt:
    case HtmlTag::Caption:
        BlockElement(index, style, context, 0);
        return;
    case HtmlTag::Center:
        inner.align = Qt::AlignHCenter;
        BlockElement(index, style, inner, 0);
        return;
    case HtmlTag::Dd:
    case HtmlTag::Blockquote:
        inner.indent += IndentStep;
        BlockElement(index, style, inner, node.tag == HtmlTag::Dd ? 0 : style.pixelSize);
        return;
    case HtmlTag::Pre: {
        inner.preformatted = true;
        TextStyle pre = style;
        pre.family = style.monoFamily;
        BlockElement(index, pre, inner, style.pixelSize);
        return;
    }
    case HtmlTag::H1:
    case HtmlTag::H2:
    case HtmlTag::H3:
    case HtmlTag::H4:
    case HtmlTag::H5:
    case HtmlTag::H6:
        Heading(index, style, context, static_cast<int>(node.tag) - static_cast<int>(HtmlTag::H1));
        return;
    case HtmlTag::Ul:
    case HtmlTag::Ol:
        List(index, style, context);
        return;
    case HtmlTag::Li:
        ListItem(index, style, context);
        return;
    default:
        Children(index, ApplyInlineElement(node, style), context);
        return;
    }
}

void PageBuilder::BlockElement(int32_t index, const TextStyle& style, const Context& context,
                               double margin) {
    Context inner = context;
    inner.align = AlignmentOf(html_.Node(index), context.align);
    QTextBlockFormat format = ContextFormat(inner);
    format.setTopMargin(margin);
    format.setBottomMargin(margin);
    EndBlock();
    StartBlock(format, style);
    Children(index, style, inner);
    EndBlock();
}

void PageBuilder::Heading(int32_t index, const TextStyle& style, const Context& context,
                          int level) {
    double margin = 0;
    const TextStyle heading = HeadingStyle(style, level, margin);
    Context inner = context;
    inner.align = AlignmentOf(html_.Node(index), context.align);
    QTextBlockFormat format = ContextFormat(inner);
    format.setTopMargin(margin);
    format.setBottomMargin(margin);
    format.setHeadingLevel(level + 1);
    EndBlock();
    StartBlock(format, heading);
    Children(index, heading, inner);
    EndBlock();
}

void PageBuilder::List(int32_t index, const TextStyle& style, const Context& context) {
    ListState state;
    state.format.setStyle(ListStyle(html_.Node(index), context.listDepth));
    state.format.setIndent(context.listDepth + 1);
    Context inner = context;
    inner.list = &state;
    inner.listDepth = context.listDepth + 1;
    EndBlock();
    Children(index, style, inner);
    EndBlock();
}

void PageBuilder::ListItem(int32_t index, const TextStyle& style, const Context& context) {
    ListState implicit;
    Context inner = context;
    if (inner.list == nullptr) { // an item outside any list
        implicit.format.setStyle(QTextListFormat::ListDisc);
        implicit.format.setIndent(context.listDepth + 1);
        inner.list = &implicit;
        inner.listDepth = context.listDepth + 1;
    }
    ListState& list = *inner.list;
    QTextBlockFormat format;
    format.setAlignment(inner.align);
    format.setLeftMargin(inner.indent);
    EndBlock();
    StartBlock(format, style);
    if (list.list == nullptr)
        list.list = cursor_.createList(list.format);
    else
        list.list->add(cursor_.block());
    blockUsed_ = true; // the bullet is content: an empty item still gets its own line
    inner.list = nullptr;
    Children(index, style, inner);
    EndBlock();
}

void PageBuilder::HorizontalRule(int32_t index, const TextStyle& style, const Context& context) {
    const HtmlNode& node = html_.Node(index);
    QTextBlockFormat format = ContextFormat(context);
    const auto width = ParseHtmlLength(node.AttributeOr("width", ""));
    format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                       width ? QTextLength(width->percent ? QTextLength::PercentageLength
                                                          : QTextLength::FixedLength,
                                           width->value)
                             : QTextLength(QTextLength::PercentageLength, 100));
    format.setTopMargin(style.basePixelSize / 2);
    format.setBottomMargin(style.basePixelSize / 2);
    EndBlock();
    StartBlock(format, style);
    blockUsed_ = flowHasContent_ = true;
    EndBlock();
}

void PageBuilder::Table(int32_t index, const TextStyle& style, const Context& context) {
    if (context.tableDepth == 0 && context.listDepth == 0 && GridTable::IsPlain(html_, index)) {
        AddGridTable(index, style, context.align);
        return;
    }
    if (context.tableDepth >= MaxTableNesting)
        FlatTable(index, style, context);
    else
        FlowTable(index, style, context);
}

void PageBuilder::AddGridTable(int32_t index, const TextStyle& style, Qt::Alignment align) {
    FinishFlow();
    blocks_.push_back(std::make_unique<GridTable>(html_, index, style, align, objects_));
    StartFlow();
}

void PageBuilder::FlatTable(int32_t index, const TextStyle& style, const Context& context) {
    int rows = 0;
    int columns = 0;
    for (const TableCellPlace& place : PlaceCells(html_, index, rows, columns))
        BlockElement(place.cell, style, context, 0);
}

void PageBuilder::FlowTable(int32_t index, const TextStyle& style, const Context& context) {
    const HtmlNode& node = html_.Node(index);
    int rows = 0;
    int columns = 0;
    const std::vector<TableCellPlace> places = PlaceCells(html_, index, rows, columns);
    if (rows == 0 || columns == 0)
        return;
    // Still far larger than its cells without spans (rows of one cell beside a row of hundreds):
    // the cells follow one another, every one of them shown.
    if (!GridIsAffordable(places.size(), rows, columns)) {
        FlatTable(index, style, context);
        return;
    }
    QTextTableFormat format;
    int border = 0;
    if (const std::string* value = node.Attribute("border"))
        border = std::clamp(ParseHtmlInteger(*value).value_or(1), 0, 100);
    format.setBorder(border);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    const auto borderColor = ParseHtmlColor(node.AttributeOr("bordercolor", ""));
    format.setBorderBrush(QColor::fromRgb(borderColor.value_or(0x808080)));
    format.setCellPadding(
        std::clamp(ParseHtmlInteger(node.AttributeOr("cellpadding", "")).value_or(1), 0, 1000));
    format.setCellSpacing(
        std::clamp(ParseHtmlInteger(node.AttributeOr("cellspacing", "")).value_or(2), 0, 1000));
    if (const auto width = ParseHtmlLength(node.AttributeOr("width", "")))
        format.setWidth(
            QTextLength(width->percent ? QTextLength::PercentageLength : QTextLength::FixedLength,
                        width->value));
    format.setAlignment(AlignmentOf(node, context.align) & Qt::AlignHorizontal_Mask);
    if (const auto color = ParseHtmlColor(node.AttributeOr("bgcolor", "")))
        format.setBackground(QColor::fromRgb(*color));

    std::vector<bool> answerRows(static_cast<size_t>(rows), false);
    for (const TableCellPlace& place : places)
        if (!answerRows[static_cast<size_t>(place.r)] && HoldsCheckBox(html_, place.cell))
            answerRows[static_cast<size_t>(place.r)] = true;
    EndBlock();
    OpenDocument();
    // A table in a cell: the outer cell's state comes back after it.
    const std::optional<TextStyle> outerCellBlockStyle = cellBlockStyle_;
    QTextTable* table = cursor_.insertTable(rows, columns, format);
    flowHasContent_ = true;
    for (const TableCellPlace& place : places)
        if (place.rowSpan > 1 || place.columnSpan > 1)
            table->mergeCells(place.r, place.c, place.rowSpan, place.columnSpan);
    for (const TableCellPlace& place : places) {
        const HtmlNode& cell = html_.Node(place.cell);
        const HtmlNode& row = html_.Node(place.row);
        const bool header = cell.tag == HtmlTag::Th;
        Context inner;
        inner.tableDepth = context.tableDepth + 1;
        inner.align =
            AlignmentOf(cell, AlignmentOf(row, header ? Qt::AlignHCenter : Qt::AlignLeft));
        TextStyle cellStyle = style;
        cellStyle.bold = cellStyle.bold || header;
        cursor_ = table->cellAt(place.r, place.c).firstCursorPosition();
        blockUsed_ = blockOpen_ = lineHasContent_ = pendingSpace_ = false;
        cellStart_ = true;
        cellBlockStyle_.reset();
        Children(place.cell, cellStyle, inner);
        Flush();
        cellStart_ = false;
        // The cell's format lives in the character format of its first block, which the content
        // has just set: applied before, the background was lost.
        QTextTableCell tableCell = table->cellAt(place.r, place.c);
        QTextTableCellFormat cellFormat = CellFormatBase(tableCell, cellBlockStyle_);
        if (place.rowSpan > 1 || place.columnSpan > 1) {
            cellFormat.setTableCellRowSpan(place.rowSpan);
            cellFormat.setTableCellColumnSpan(place.columnSpan);
        }
        cellFormat.setVerticalAlignment(
            CellAlignment(cell, row, node, answerRows[static_cast<size_t>(place.r)]));
        const auto background = ParseHtmlColor(cell.AttributeOr("bgcolor", ""));
        const auto rowBackground = ParseHtmlColor(row.AttributeOr("bgcolor", ""));
        if (background || rowBackground)
            cellFormat.setBackground(QColor::fromRgb(background ? *background : *rowBackground));
        tableCell.setFormat(cellFormat);
    }
    cursor_ = table->lastCursorPosition();
    cursor_.movePosition(QTextCursor::NextBlock);
    blockUsed_ = blockOpen_ = lineHasContent_ = pendingSpace_ = false;
    cellBlockStyle_ = outerCellBlockStyle; // the cursor is past the outer cell's first block
}

void PageBuilder::Image(int32_t index, const TextStyle& style, const Context& context) {
    const HtmlNode& node = html_.Node(index);
    PageImage image;
    image.info.src = std::string(node.AttributeOr("src", ""));
    image.info.alt = std::string(node.AttributeOr("alt", ""));
    if (defaults_.viewImages)
        image.image = images_.Read(image.info.src);
    image.info.loaded = !image.image.isNull();
    const QSizeF natural =
        image.info.loaded ? QSizeF(image.image.size()) : QSizeF(MissingImageSize, MissingImageSize);
    const auto width = PixelLength(node, "width");
    const auto height = PixelLength(node, "height");
    image.size = natural;
    if (width && height)
        image.size = QSizeF(*width, *height);
    else if (width)
        image.size = QSizeF(
            *width, natural.width() > 0 ? *width * natural.height() / natural.width() : *width);
    else if (height)
        image.size = QSizeF(
            natural.height() > 0 ? *height * natural.width() / natural.height() : *height, *height);
    image.button = node.HasAttribute("active") || InLink(index);
    QTextCharFormat format;
    format.setObjectType(ImageObjectType);
    format.setProperty(ObjectIndexProperty, static_cast<int>(objects_.images.size()));
    if (image.button)
        objects_.focusOrder.push_back(
            {PageObjectKind::Image, static_cast<int>(objects_.images.size())});
    objects_.images.push_back(std::move(image));
    if (const auto side = ImageFloat(node)) {
        format.setProperty(FloatSideProperty, static_cast<int>(*side));
        AddFloat(format, *side, style, context);
        return;
    }
    format.setVerticalAlignment(ObjectAlignment(node));
    AddObject(format, style, context);
}

bool PageBuilder::InLink(int32_t index) const {
    for (int32_t n = html_.Node(index).parent; n != NoNode; n = html_.Node(n).parent)
        if (html_.Node(n).tag == HtmlTag::A && html_.Node(n).HasAttribute("href"))
            return true;
    return false;
}

void PageBuilder::Control(int32_t index, const TextStyle& style, const Context& context) {
    const std::optional<int> control = AddControl(objects_, html_.Node(index));
    if (!control)
        return;
    QTextCharFormat format;
    format.setObjectType(ControlObjectType);
    format.setProperty(ObjectIndexProperty, *control);
    format.setProperty(TextPixelSizeProperty, style.pixelSize);
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    AddObject(format, style, context);
}

} // namespace qv
