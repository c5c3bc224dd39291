/*
 * Lays out, measures and draws an HTML table whose structure passes a strict check, or a run of
 * paragraphs treated as a one-column table, without handing it to the text engine. The
 * constructors walk the document once. They store rows, cells, and text runs with collapsed blanks
 * in one UTF-32 buffer, and they deduplicate fonts per style. MeasureCells then takes every
 * character's advance and the columns' narrowest and widest widths. Layout(width) must run before
 * drawing or hit testing: it fixes column widths, row tops and heights, and clears the per-cell
 * cache of broken lines that Draw, CollectInk and TextInk fill. Glyph runs are blended through the
 * font's GlyphCoverage when the painter allows it, and by Qt otherwise.
 */
#include "htmlview/ui/GridTable.h"

#include "common/AsciiText.h"
#include "common/Cp1251.h"
#include "htmlview/HtmlValues.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// The HTML blanks only: a no-break space or any other Unicode space counts as content and is never
// collapsed.
bool IsBlank(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Unknown counts as inline too, so an unrecognised tag passes the plain check and AddContent still
// reads its children as text in the inherited style.
bool IsInlineStyleTag(HtmlTag tag) {
    switch (tag) {
    case HtmlTag::A:
    case HtmlTag::B:
    case HtmlTag::Big:
    case HtmlTag::Br:
    case HtmlTag::Code:
    case HtmlTag::Em:
    case HtmlTag::Font:
    case HtmlTag::I:
    case HtmlTag::S:
    case HtmlTag::Small:
    case HtmlTag::Span:
    case HtmlTag::Strike:
    case HtmlTag::Strong:
    case HtmlTag::Tt:
    case HtmlTag::U:
    case HtmlTag::Unknown:
        return true;
    default:
        return false;
    }
}

// A missing or unparsable span counts as 1, and only a value above 1 fails. For example,
// colspan="2" fails, while colspan="0" or colspan="x" passes.
bool IsSingleSpan(const HtmlNode& cell) {
    const auto span = [&cell](std::string_view name) {
        const std::string* value = cell.Attribute(name);
        return value == nullptr || ParseHtmlInteger(*value).value_or(1) <= 1;
    };
    return span("colspan") && span("rowspan");
}

bool IsCell(HtmlTag tag) {
    return tag == HtmlTag::Td || tag == HtmlTag::Th;
}

// Text may stand only in a cell or an inline element, so text directly under a table, section or
// row makes the table not plain. Inputs must be indicator inputs directly in a cell, sections sit
// only under the table, and rows sit under the table or a section. Cells sit under rows and span
// one column and one row. Anything else must be an inline tag inside a cell or another inline
// element.
bool IsAllowedIn(HtmlTag parent, const HtmlNode& child) {
    if (child.kind == HtmlNodeKind::Text)
        return IsCell(parent) || IsInlineStyleTag(parent);
    switch (child.tag) {
    case HtmlTag::Input:
        return IsCell(parent) && IsIndicatorInput(child);
    case HtmlTag::Tbody:
    case HtmlTag::Thead:
    case HtmlTag::Tfoot:
        return parent == HtmlTag::Table;
    case HtmlTag::Tr:
        return parent == HtmlTag::Table || parent == HtmlTag::Tbody || parent == HtmlTag::Thead ||
               parent == HtmlTag::Tfoot;
    case HtmlTag::Td:
    case HtmlTag::Th:
        return parent == HtmlTag::Tr && IsSingleSpan(child);
    default:
        return (parent == HtmlTag::Td || parent == HtmlTag::Th || IsInlineStyleTag(parent)) &&
               IsInlineStyleTag(child.tag);
    }
}

// An element is never blank text; an empty text node is, since all_of holds on an empty range.
bool IsBlankText(const HtmlNode& node) {
    return node.kind == HtmlNodeKind::Text &&
           std::all_of(node.text.begin(), node.text.end(),
                       [](char c) { return IsBlank(static_cast<unsigned char>(c)); });
}

// The control a cell holds, when it holds one; NoNode otherwise.
int32_t CellControlNode(const HtmlDocument& doc, const HtmlNode& cell) {
    // Only direct children are searched, which is the only place IsAllowedIn admits an input; the
    // first one found wins.
    for (int32_t c = cell.firstChild; c != NoNode; c = doc.Node(c).nextSibling)
        if (doc.Node(c).tag == HtmlTag::Input)
            return c;
    return NoNode;
}

// A control is laid out here only alone in its cell, blanks aside.
bool ControlStandsAlone(const HtmlDocument& doc, const HtmlNode& cell) {
    // Any element other than an input, or any non-blank text, ends the check at once; two inputs
    // fail as well as none.
    int controls = 0;
    for (int32_t c = cell.firstChild; c != NoNode; c = doc.Node(c).nextSibling) {
        const HtmlNode& child = doc.Node(c);
        if (child.tag == HtmlTag::Input)
            ++controls;
        else if (!IsBlankText(child))
            return false;
    }
    return controls == 1;
}

// Codes used throughout are 0 left, 1 centre, 2 right. Matching ignores ASCII case and accepts
// "middle" as centre, so "RIGHT" gives 2 and an empty or unknown value gives the fallback.
uint8_t HorizontalAlign(std::string_view value, uint8_t fallback) {
    if (EqualsIgnoreAsciiCase(value, "center") || EqualsIgnoreAsciiCase(value, "middle"))
        return 1;
    if (EqualsIgnoreAsciiCase(value, "right"))
        return 2;
    if (EqualsIgnoreAsciiCase(value, "left"))
        return 0;
    return fallback;
}

// Codes are 0 top, 1 middle, 2 bottom; "center" is taken as middle, and anything else leaves the
// fallback.
uint8_t VerticalAlign(std::string_view value, uint8_t fallback) {
    if (EqualsIgnoreAsciiCase(value, "top"))
        return 0;
    if (EqualsIgnoreAsciiCase(value, "bottom"))
        return 2;
    if (EqualsIgnoreAsciiCase(value, "middle") || EqualsIgnoreAsciiCase(value, "center"))
        return 1;
    return fallback;
}

// Whether a font draws the character with one glyph of its own, placed by its advance and pair
// kerning alone: no marks, invisible format characters, or scripts that need shaping.
bool DrawnAsOneGlyph(char32_t c) {
    // A character outside the Basic Multilingual Plane would need two UTF-16 units and cannot be
    // held in the single QChar used below.
    if (c >= 0x10000)
        return false;
    const QChar ch(static_cast<char16_t>(c));
    if (ch.isSurrogate() || ch.isMark() || ch.category() == QChar::Other_Format ||
        ch.category() == QChar::Other_Control)
        return false;
    // Common covers digits, punctuation and spaces shared by these scripts; every other script
    // goes to Qt for shaping.
    switch (ch.script()) {
    case QChar::Script_Common:
    case QChar::Script_Latin:
    case QChar::Script_Greek:
    case QChar::Script_Cyrillic:
        return true;
    default:
        return false;
    }
}

// What a table holds, counted before it is read so that its arrays are allocated once.
struct TableExtent {
    size_t rows = 0;
    size_t cells = 0;
    size_t textBytes = 0; // no fewer than its characters
};

// Walks the table's whole subtree in document order without a stack: it goes down to a first
// child, or else up until some ancestor has a next sibling. It stops on getting back to the table,
// so the table's own siblings are never visited. Rows, cells and text bytes are counted at any
// depth, including inside sections.
TableExtent ExtentOf(const HtmlDocument& doc, int32_t table) {
    TableExtent extent;
    for (int32_t n = doc.Node(table).firstChild; n != NoNode;) {
        const HtmlNode& node = doc.Node(n);
        extent.rows += node.tag == HtmlTag::Tr ? 1 : 0;
        extent.cells += IsCell(node.tag) ? 1 : 0;
        extent.textBytes += node.kind == HtmlNodeKind::Text ? node.text.size() : 0;
        if (node.firstChild != NoNode) {
            n = node.firstChild;
            continue;
        }
        // Climbs out of finished subtrees; reaching the table itself means every descendant was
        // seen.
        while (n != table && doc.Node(n).nextSibling == NoNode)
            n = doc.Node(n).parent;
        n = n == table ? NoNode : doc.Node(n).nextSibling;
    }
    return extent;
}

// A parsed colour is made fully opaque; a missing or unparsable one returns the fallback. Callers
// pass 0, whose zero alpha the drawing code treats as no fill.
QRgb ColorAttribute(const HtmlNode& node, std::string_view name, QRgb fallback) {
    const auto color = ParseHtmlColor(node.AttributeOr(name, ""));
    return color ? 0xFF000000 | *color : fallback;
}

} // namespace

// Collapses the blanks of a cell's text while its runs are appended.
struct GridTable::CellBuilder {
    // openRun is the index in runs_ of the run that text is appended to, or -1 at a cell's start
    // and after a line break. pendingSpace marks a blank seen after content, written as one space
    // only if more content follows. lineHasContent makes blanks at a line's start vanish.
    int64_t openRun = -1;
    bool pendingSpace = false;
    bool lineHasContent = false;
};

// Checks every element of the table depth first with an explicit stack and fails on the first
// child not allowed under its parent, or the first cell whose control is not alone. For example, a
// caption fails, since it is neither a section, a row, nor an inline tag inside a cell.
bool GridTable::IsPlain(const HtmlDocument& doc, int32_t table) {
    bool hasRow = false;
    std::vector<int32_t> pending;
    pending.reserve(16); // a table, its body, rows, cells and a few inline elements deep
    pending.push_back(table);
    while (!pending.empty()) {
        const HtmlNode& node = doc.Node(pending.back());
        pending.pop_back();
        for (int32_t c = node.firstChild; c != NoNode; c = doc.Node(c).nextSibling) {
            const HtmlNode& child = doc.Node(c);
            if (!IsAllowedIn(node.tag, child))
                return false;
            hasRow = hasRow || child.tag == HtmlTag::Tr;
            if (IsCell(child.tag) && CellControlNode(doc, child) != NoNode &&
                !ControlStandsAlone(doc, child))
                return false;
            if (child.kind == HtmlNodeKind::Element)
                pending.push_back(c);
        }
    }
    // A table whose elements all pass but which holds no row, such as an empty tbody, is still not
    // plain.
    return hasRow;
}

// Each array is reserved from ExtentOf's counts so that appending rows, cells, runs and text does
// not reallocate. A row child of the table is added directly; any other child is taken as a
// section whose children go to AddRow, which skips anything that is not a row.
GridTable::GridTable(const HtmlDocument& doc, int32_t table, const TextStyle& style,
                     Qt::Alignment align, PageObjects& objects)
    : objects_(&objects) {
    const HtmlNode& node = doc.Node(table);
    ReadAttributes(node, align);
    const TableExtent extent = ExtentOf(doc, table);
    rows_.reserve(extent.rows);
    cells_.reserve(extent.cells);
    runs_.reserve(extent.cells);
    text_.reserve(extent.textBytes);
    fonts_.reserve(4);
    for (int32_t c = node.firstChild; c != NoNode; c = doc.Node(c).nextSibling) {
        if (doc.Node(c).tag == HtmlTag::Tr) {
            AddRow(doc, c, style, objects);
            continue;
        }
        for (int32_t r = doc.Node(c).firstChild; r != NoNode; r = doc.Node(r).nextSibling)
            AddRow(doc, r, style, objects);
    }
    // Measuring needs all text and runs in place, since advances_ is sized from text_.
    MeasureCells();
}

bool GridTable::IsInlineStyle(HtmlTag tag) {
    return IsInlineStyleTag(tag);
}

// Accepts the sibling range [first, stop) only if it holds nothing but text and inline elements,
// with no word over LongestWord bytes and no more than LongestText bytes in all. Nodes are visited
// in document order, so a word is counted across text nodes. For example, "ab<b>cd</b>" counts one
// four-byte word.
bool GridTable::IsPlainText(const HtmlDocument& doc, int32_t first, int32_t stop) {
    // The text engine breaks up a word longer than this many characters (bytes are no fewer),
    // and goes on in a new paragraph after about as many as the longest text here; a longer text
    // (a pasted page) stays with the text engine.
    constexpr size_t LongestWord = 200;
    constexpr size_t LongestText = 10'000;
    size_t wordBytes = 0;
    size_t textBytes = 0;
    std::vector<int32_t> pending;
    for (int32_t c = first; c != stop; c = doc.Node(c).nextSibling)
        pending.push_back(c);
    // pending is used as a stack, popped from the back, so it is reversed to put the first node on
    // top.
    std::reverse(pending.begin(), pending.end()); // taken from the back in document order
    while (!pending.empty()) {
        const HtmlNode& node = doc.Node(pending.back());
        pending.pop_back();
        if (node.kind == HtmlNodeKind::Text) {
            for (const char c : node.text)
                wordBytes = IsBlank(static_cast<unsigned char>(c)) ? 0 : wordBytes + 1;
            textBytes += node.text.size();
            if (wordBytes > LongestWord || textBytes > LongestText)
                return false;
            continue;
        }
        if (!IsInlineStyleTag(node.tag))
            return false;
        // Only a blank or a line break ends a word; any other inline element leaves the count
        // running into its children.
        wordBytes = node.tag == HtmlTag::Br ? 0 : wordBytes;
        const size_t before = pending.size();
        for (int32_t c = node.firstChild; c != NoNode; c = doc.Node(c).nextSibling)
            pending.push_back(c);
        // The children just pushed are reversed in place so that the first child is popped next,
        // before the parent's later siblings.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(before), pending.end());
    }
    return true;
}

// Each paragraph becomes a row of one cell, so the table has a single column with no padding or
// spacing, set to 100% of the width. The paragraph's margin is put both above and below its row,
// and Layout collapses neighbouring margins to the larger one.
GridTable::GridTable(const HtmlDocument& doc, const std::vector<Paragraph>& paragraphs,
                     PageObjects& objects)
    : objects_(&objects), paragraphs_(true), padding_(0), spacing_(0), widthValue_(100),
      widthPercent_(true), hasWidth_(true) {
    for (const Paragraph& paragraph : paragraphs) {
        Row row;
        row.firstCell = static_cast<uint32_t>(cells_.size());
        row.cellCount = 1;
        row.marginTop = row.marginBottom = static_cast<float>(paragraph.margin);
        rows_.push_back(row);
        Cell cell;
        // Centring is tested before right alignment, so a paragraph flagged with both is centred.
        cell.align = (paragraph.align & Qt::AlignHCenter) ? 1
                     : (paragraph.align & Qt::AlignRight) ? 2
                                                          : 0;
        cell.valign = 0;
        cell.baseFont = FontIndex(paragraph.style);
        cell.firstRun = static_cast<uint32_t>(runs_.size());
        cells_.push_back(cell);
        CellBuilder builder;
        // One builder serves the whole paragraph, so blanks collapse across its nodes as they
        // would within one text.
        for (int32_t c = paragraph.first; c != paragraph.stop; c = doc.Node(c).nextSibling)
            AddContent(doc, c, paragraph.style, builder);
        cells_.back().runCount = static_cast<uint32_t>(runs_.size()) - cells_.back().firstRun;
    }
    MeasureCells();
}

// The column count is that of the widest row, and a shorter row leaves the later columns to the
// other rows. Every run is measured first, because Measure reads per-character advances from
// advances_. Each column's narrowest and widest widths are the largest over its cells, plus the
// cell inset on both sides.
void GridTable::MeasureCells() {
    size_t columnCount = 0;
    for (const Row& row : rows_)
        columnCount = std::max<size_t>(columnCount, row.cellCount);
    columns_.resize(columnCount);
    advances_.resize(text_.size());
    for (Run& run : runs_)
        MeasureRun(run);
    const float inset = 2 * CellInset();
    for (size_t r = 0; r < rows_.size(); ++r) {
        for (uint32_t i = 0; i < rows_[r].cellCount; ++i) {
            Cell& cell = cells_[rows_[r].firstCell + i];
            // A control cell records its row and column so that ControlBox can find the cell's box
            // again from the control alone.
            if (cell.control >= 0) {
                controls_[static_cast<size_t>(cell.control)].row = r;
                controls_[static_cast<size_t>(cell.control)].column = i;
            }
            Measure(cell);
            Column& column = columns_[i];
            // A paragraph's word longer than its line stands out past it, as in the text
            // engine, rather than widening the page.
            if (!paragraphs_)
                column.minWidth = std::max(column.minWidth, cell.minWidth + inset);
            column.maxWidth = std::max(column.maxWidth, cell.maxWidth + inset);
        }
    }
    // These are only sized here; Layout fills them.
    rowTops_.resize(rows_.size());
    rowHeights_.resize(rows_.size());
}

// A border attribute without a number means 1, and it is clamped to 0..100; an absent one leaves
// border_ as it was. Any table border gives every cell a one-pixel border. Padding defaults to 1
// and spacing to 2, both clamped to 0..1000. For example, border="3" gives border_ 3 and
// cellBorder_ 1.
void GridTable::ReadAttributes(const HtmlNode& table, Qt::Alignment align) {
    if (const std::string* border = table.Attribute("border"))
        border_ = std::clamp(ParseHtmlInteger(*border).value_or(1), 0, 100);
    cellBorder_ = border_ > 0 ? 1 : 0;
    padding_ =
        std::clamp(ParseHtmlInteger(table.AttributeOr("cellpadding", "")).value_or(1), 0, 1000);
    spacing_ =
        std::clamp(ParseHtmlInteger(table.AttributeOr("cellspacing", "")).value_or(2), 0, 1000);
    if (const auto width = ParseHtmlLength(table.AttributeOr("width", ""))) {
        hasWidth_ = true;
        widthValue_ = width->value;
        widthPercent_ = width->percent;
    }
    // The table's own align attribute overrides the alignment it inherits, which serves as the
    // fallback when the attribute is missing or unknown.
    const uint8_t tableAlign =
        HorizontalAlign(table.AttributeOr("align", ""), (align & Qt::AlignHCenter) ? 1
                                                        : (align & Qt::AlignRight) ? 2
                                                                                   : 0);
    align_ = tableAlign == 1 ? Qt::AlignHCenter : tableAlign == 2 ? Qt::AlignRight : Qt::AlignLeft;
    background_ = ColorAttribute(table, "bgcolor", 0);
    if (const auto color = ParseHtmlColor(table.AttributeOr("bordercolor", "")))
        borderColor_ = QColor::fromRgb(*color);
}

// Every cell's default vertical alignment depends on whether any cell in the row holds a control,
// so that is found before the first cell is added. Each child then becomes a cell; in a table that
// IsPlain accepts, these are only td and th.
void GridTable::AddRow(const HtmlDocument& doc, int32_t tr, const TextStyle& style,
                       PageObjects& objects) {
    const HtmlNode& node = doc.Node(tr);
    if (node.tag != HtmlTag::Tr)
        return;
    // A row holding a control is an answer: its cells start at the top, so that the box stands
    // beside the first line of a long answer rather than beside its middle.
    bool answerRow = false;
    for (int32_t c = node.firstChild; c != NoNode; c = doc.Node(c).nextSibling)
        answerRow = answerRow || CellControlNode(doc, doc.Node(c)) != NoNode;
    Row row;
    row.firstCell = static_cast<uint32_t>(cells_.size());
    for (int32_t c = node.firstChild; c != NoNode; c = doc.Node(c).nextSibling)
        AddCell(doc, c, node, style, answerRow, objects);
    row.cellCount = static_cast<uint32_t>(cells_.size()) - row.firstCell;
    rows_.push_back(row);
}

// Alignment is taken from the cell's attribute, then the row's, then a default: headers are
// centred and bold, answer rows start at the top, and other cells sit in the middle. For example,
// <tr align=right><th> gives 2. Background is taken the same way, with transparent last. A control
// cell reads no text runs.
void GridTable::AddCell(const HtmlDocument& doc, int32_t td, const HtmlNode& tr,
                        const TextStyle& style, bool answerRow, PageObjects& objects) {
    const HtmlNode& node = doc.Node(td);
    const bool header = node.tag == HtmlTag::Th;
    TextStyle cellStyle = style;
    cellStyle.bold = cellStyle.bold || header;
    Cell cell;
    cell.align = HorizontalAlign(node.AttributeOr("align", ""),
                                 HorizontalAlign(tr.AttributeOr("align", ""), header ? 1 : 0));
    cell.valign = VerticalAlign(node.AttributeOr("valign", ""),
                                VerticalAlign(tr.AttributeOr("valign", ""), answerRow ? 0 : 1));
    cell.background = ColorAttribute(node, "bgcolor", ColorAttribute(tr, "bgcolor", 0));
    cell.noWrap = node.HasAttribute("nowrap");
    cell.baseFont = FontIndex(cellStyle);
    cell.firstRun = static_cast<uint32_t>(runs_.size());
    cells_.push_back(cell);
    if (const int32_t input = CellControlNode(doc, node); input != NoNode) {
        AddControl(doc.Node(input), cellStyle, objects);
        return;
    }
    CellBuilder builder;
    for (int32_t c = node.firstChild; c != NoNode; c = doc.Node(c).nextSibling)
        AddContent(doc, c, cellStyle, builder);
    cells_.back().runCount = static_cast<uint32_t>(runs_.size()) - cells_.back().firstRun;
}

// When qv::AddControl does not register the input, the cell is left without a control and without
// text.
void GridTable::AddControl(const HtmlNode& input, const TextStyle& style, PageObjects& objects) {
    const std::optional<int> index = qv::AddControl(objects, input);
    if (!index)
        return;
    CellControl control;
    control.index = *index;
    // The box's middle is set an x-height above the baseline, so its ascent is half its height
    // plus the x-height. For example, a 14-pixel box in a font of x-height 5 has an ascent of 12.
    control.size = ControlBoxSize(objects.controls[static_cast<size_t>(*index)], style.pixelSize);
    // Where the text engine puts a box aligned to the middle of its line: its middle an x-height
    // above the baseline.
    control.ascent = static_cast<float>(control.size.height() / 2 +
                                        fonts_[cells_.back().baseFont].shared->xHeight);
    cells_.back().control = static_cast<int32_t>(controls_.size());
    controls_.push_back(control);
}

// Elements recurse with their inline style applied. A line break adds an empty run flagged
// lineBreak at the current text offset and resets the builder, so blanks after it are dropped.
// Text is decoded from UTF-8 with its blanks collapsed: "  a \n b " gives "a b", and the trailing
// blank is written only if more content follows.
void GridTable::AddContent(const HtmlDocument& doc, int32_t index, const TextStyle& style,
                           CellBuilder& builder) {
    const HtmlNode& node = doc.Node(index);
    if (node.kind == HtmlNodeKind::Element) {
        if (node.tag == HtmlTag::Br) {
            runs_.push_back({static_cast<uint32_t>(text_.size()), 0, FontIndex(style), true});
            builder.openRun = -1;
            builder.pendingSpace = false;
            builder.lineHasContent = false;
            return;
        }
        const TextStyle inner = ApplyInlineElement(node, style);
        for (int32_t c = node.firstChild; c != NoNode; c = doc.Node(c).nextSibling)
            AddContent(doc, c, inner, builder);
        return;
    }
    // The font is looked up only when a character is actually written, so a text of blanks alone
    // adds no font to the table.
    uint16_t font = 0;
    bool fontKnown = false;
    const auto put = [&](char32_t c) {
        if (!fontKnown) {
            font = FontIndex(style);
            fontKnown = true;
        }
        // A new run starts when none is open or the font changed, so neighbouring texts in the
        // same font share one run.
        if (builder.openRun < 0 || runs_[static_cast<size_t>(builder.openRun)].font != font) {
            builder.openRun = static_cast<int64_t>(runs_.size());
            runs_.push_back({static_cast<uint32_t>(text_.size()), 0, font, false});
        }
        text_ += c;
        ++runs_[static_cast<size_t>(builder.openRun)].length;
    };
    for (size_t pos = 0; pos < node.text.size();) {
        const char32_t c = ReadUtf8CodePoint(node.text, pos);
        if (IsBlank(c)) {
            builder.pendingSpace = builder.lineHasContent;
            continue;
        }
        if (builder.pendingSpace)
            put(U' ');
        builder.pendingSpace = false;
        builder.lineHasContent = true;
        put(c);
    }
}

// Packs the five flags into bits of one int and mixes them with the family names, sizes, level,
// script and colour.
size_t GridTable::StyleHash::operator()(const TextStyle& style) const noexcept {
    const int flags = (style.bold ? 1 : 0) | (style.italic ? 2 : 0) | (style.underline ? 4 : 0) |
                      (style.strikeOut ? 8 : 0) | (style.preformatted ? 16 : 0);
    return qHashMulti(0, style.family, style.monoFamily, style.pixelSize, style.basePixelSize,
                      style.level, flags, static_cast<int>(style.script), style.color);
}

// Looks in three places: the font used last, then a linear scan of the first FewFonts entries,
// then fontIndices_, which holds only indices from FewFonts on. A new style is appended with the
// shared font's ascent and height. For example, the tenth distinct style gets index 9 and goes
// into the map.
uint16_t GridTable::FontIndex(const TextStyle& style) {
    // Consecutive texts mostly share their style, and most tables have a few; others are looked
    // up.
    if (!fonts_.empty() && fonts_[lastFont_].style == style)
        return lastFont_;
    constexpr size_t FewFonts = 8;
    for (size_t i = 0; i < std::min(fonts_.size(), FewFonts); ++i)
        if (fonts_[i].style == style)
            return lastFont_ = static_cast<uint16_t>(i);
    if (fonts_.size() > FewFonts)
        if (const auto it = fontIndices_.find(style); it != fontIndices_.end())
            return lastFont_ = it->second;
    // A page could ask for any number of styles; past a limit its text keeps the first one.
    if (fonts_.size() >= MaxFonts)
        return 0;
    // Each Font keeps its own style and colour but shares metrics, glyph caches and coverage with
    // every style that maps to the same QFont.
    auto shared = SharedFontOf(style);
    fonts_.push_back({style, style.color, shared->ascent, shared->height, shared});
    lastFont_ = static_cast<uint16_t>(fonts_.size() - 1);
    if (lastFont_ >= FewFonts)
        fontIndices_.emplace(style, lastFont_);
    return lastFont_;
}

// Kerning is turned off on the font, so advances are those of the glyphs alone. The cache is one
// static map for the process, shared by all tables. Its metrics, raw font, glyph advances and
// coverage are built once per QFont. Once MostKept fonts are held, a further font is built on
// every call and lives only as long as the tables holding it.
std::shared_ptr<GridTable::SharedFont> GridTable::SharedFontOf(const TextStyle& style) {
    QFont font = FontOf(style);
    font.setKerning(false);
    // Pages use a handful of fonts; a page that asks for very many does not grow this for good.
    constexpr size_t MostKept = 64;
    const auto hash = [](const QFont& key) { return qHash(key); };
    static std::unordered_map<QFont, std::shared_ptr<SharedFont>, decltype(hash)> kept(8, hash);
    if (const auto it = kept.find(font); it != kept.end())
        return it->second;
    auto shared = std::make_shared<SharedFont>();
    shared->font = font;
    const QFontMetricsF metrics(font);
    shared->ascent = static_cast<float>(metrics.ascent());
    shared->height = static_cast<float>(metrics.height());
    shared->leading = static_cast<float>(metrics.leading());
    shared->xHeight = metrics.xHeight();
    shared->underlinePos = metrics.underlinePos();
    shared->lineWidth = metrics.lineWidth();
    shared->raw = QRawFont::fromFont(font);
    shared->glyphAdvances = GlyphAdvances(shared->raw);
    shared->coverage = std::make_unique<GlyphCoverage>(shared->raw);
    if (kept.size() < MostKept)
        kept.emplace(std::move(font), shared);
    return shared;
}

// The advance is cached per character in the shared font and measured through QFontMetricsF when
// not yet known.
float GridTable::Advance(const Font& font, char32_t character) const {
    const auto measure = [&] {
        // Measured as a string, so that a character the font lacks is measured in the font that
        // draws it.
        return static_cast<float>(
            QFontMetricsF(font.shared->font).horizontalAdvance(QString::fromUcs4(&character, 1)));
    };
    return font.shared->advances.Get(character, measure);
}

// Sums the advances in [begin, end); an empty range gives 0.
float GridTable::TextWidth(uint32_t begin, uint32_t end) const {
    float width = 0;
    for (uint32_t i = begin; i < end; ++i)
        width += advances_[i];
    return width;
}

// Glyph 0 stands for no usable glyph: the character needs Qt, or the raw font's lookup failed. The
// result is cached per character in the shared font.
quint32 GridTable::Glyph(const Font& font, char32_t character) {
    const auto find = [&] {
        quint32 glyph = 0;
        int count = 1;
        const QChar ch(static_cast<char16_t>(character));
        if (DrawnAsOneGlyph(character) &&
            !font.shared->raw.glyphIndexesForChars(&ch, 1, &glyph, &count))
            glyph = 0;
        return glyph;
    };
    return font.shared->glyphs.Get(character, find);
}

// A run is drawn as a glyph run only if its raw font is valid, it is non-empty, and every
// character has a non-zero glyph; the scan stops at the first zero. A line-break run is empty and
// so never takes glyphs. Otherwise each character is measured through Qt.
void GridTable::MeasureRun(Run& run) {
    const Font& font = fonts_[run.font];
    const uint32_t end = run.offset + run.length;
    QVarLengthArray<quint32, 256> glyphs;
    run.glyphs = font.shared->raw.isValid() && run.length > 0;
    for (uint32_t i = run.offset; i < end && run.glyphs; ++i) {
        glyphs.append(Glyph(font, text_[i]));
        run.glyphs = glyphs.back() != 0;
    }
    if (!run.glyphs) {
        // The font lacks a glyph or the text needs shaping: Qt measures and draws it.
        for (uint32_t i = run.offset; i < end; ++i)
            advances_[i] = Advance(font, text_[i]);
        return;
    }
    font.shared->glyphAdvances.Measure(glyphs.data(), static_cast<size_t>(glyphs.size()),
                                       &advances_[run.offset]);
    // In a paragraph, each space's advance is then measured from its glyph alone, replacing the
    // value measured with the rest of the run.
    if (!paragraphs_)
        return;
    for (uint32_t i = run.offset; i < end; ++i)
        if (text_[i] == U' ')
            font.shared->glyphAdvances.Measure(&glyphs[static_cast<qsizetype>(i - run.offset)], 1,
                                               &advances_[i]);
}

// A control cell is as wide as its box and as tall as the highest reach above the shared baseline
// plus the lowest below it. For example, with font ascent 12 and height 15, and a control of
// ascent 12 and height 14, it is 12 + max(3, 2) = 15 high.
void GridTable::Measure(Cell& cell) const {
    if (cell.control >= 0) {
        const CellControl& control = controls_[static_cast<size_t>(cell.control)];
        const Font& font = fonts_[cell.baseFont];
        cell.minWidth = cell.maxWidth = static_cast<float>(control.size.width());
        cell.unwrappedHeight = std::max(font.ascent, control.ascent) +
                               std::max(font.height - font.ascent,
                                        static_cast<float>(control.size.height()) - control.ascent);
        return;
    }
    // For text, maxWidth is the widest unbroken line, spaces included, and minWidth the widest
    // space-delimited word. The unwrapped height sums each line's tallest font height. For
    // example, "ab cd" with letters of advance 5 and a space of advance 3 gives 23 and 10.
    float lineWidth = 0;
    float wordWidth = 0;
    float lineHeight = 0;
    const auto endLine = [&] {
        cell.maxWidth = std::max(cell.maxWidth, lineWidth);
        cell.minWidth = std::max(cell.minWidth, wordWidth);
        // An empty line, such as two line breaks in a row, still takes the height of the cell's
        // base font.
        cell.unwrappedHeight += lineHeight > 0 ? lineHeight : fonts_[cell.baseFont].height;
        lineWidth = wordWidth = lineHeight = 0;
    };
    for (uint32_t r = cell.firstRun; r < cell.firstRun + cell.runCount; ++r) {
        const Run& run = runs_[r];
        if (run.lineBreak) {
            endLine();
            continue;
        }
        lineHeight = std::max(lineHeight, fonts_[run.font].height);
        for (uint32_t i = run.offset; i < run.offset + run.length; ++i) {
            const float advance = advances_[i];
            lineWidth += advance;
            if (text_[i] == U' ') {
                cell.minWidth = std::max(cell.minWidth, wordWidth);
                wordWidth = 0;
            } else {
                wordWidth += advance;
            }
        }
    }
    endLine();
    // A nowrap cell can never be narrower than its longest line.
    if (cell.noWrap)
        cell.minWidth = cell.maxWidth;
}

// Fills lines greedily. A word reaches up to and including its next space or, in a paragraph, up
// to a point where BreaksAfterDash allows a break. A line is ended before a word only when the
// line already holds a break point and the word, less its trailing space, would overflow. For
// example, at width 20, "ab " (13) and then "cd" (10) give 13 + 10 > 20, so "cd" starts a second
// line.
void GridTable::BreakLines(const Cell& cell, float width, std::vector<Line>& lines,
                           std::vector<Piece>& pieces) const {
    lines.clear();
    pieces.clear();
    Line line;
    float x = 0;
    float descent = 0;
    float ascentWithLeading = 0;
    float trailingSpace = 0;
    // canBreak is false at a line's start, so a word wider than the cell stays on its own line
    // rather than leaving an empty one. It is also false after a word cut short by a change of
    // run, so no break falls inside a word that changes font.
    bool canBreak = false;
    const auto takeFont = [&](const Font& font) {
        line.ascent = std::max(line.ascent, font.ascent);
        descent = std::max(descent, font.height - font.ascent);
        ascentWithLeading = std::max(ascentWithLeading, font.ascent + font.shared->leading);
    };
    // A paragraph's line break is a character of its line, in its own font, to the text engine.
    const auto endLine = [&](const Run* lineBreak) {
        line.pieceCount = static_cast<uint32_t>(pieces.size()) - line.firstPiece;
        // The trailing space is left out of the line's width, so alignment ignores it.
        line.width = x - trailingSpace;
        if (paragraphs_ && lineBreak != nullptr)
            takeFont(fonts_[lineBreak->font]);
        else if (line.pieceCount == 0)
            takeFont(fonts_[cell.baseFont]);
        line.height = LineHeight(line.ascent, descent, ascentWithLeading - line.ascent);
        lines.push_back(line);
        // The next line starts at the current piece count; every per-line maximum starts again
        // from zero.
        line = Line{static_cast<uint32_t>(pieces.size())};
        x = descent = ascentWithLeading = trailingSpace = 0;
        canBreak = false;
    };
    for (uint32_t r = cell.firstRun; r < cell.firstRun + cell.runCount; ++r) {
        const Run& run = runs_[r];
        if (run.lineBreak) {
            endLine(&run);
            continue;
        }
        const Font& font = fonts_[run.font];
        const uint32_t end = run.offset + run.length;
        for (uint32_t pos = run.offset; pos < end;) {
            uint32_t wordEnd = pos;
            bool endsAtDash = false;
            while (wordEnd < end && text_[wordEnd] != U' ' && !endsAtDash) {
                ++wordEnd;
                endsAtDash = paragraphs_ && wordEnd < end && BreaksAfterDash(wordEnd);
            }
            const bool endsWithSpace = wordEnd < end && !endsAtDash;
            wordEnd += endsWithSpace ? 1 : 0;
            const float wordWidth = TextWidth(pos, wordEnd);
            const float space = endsWithSpace ? advances_[wordEnd - 1] : 0;
            if (canBreak && !cell.noWrap && x + wordWidth - space > width)
                endLine(nullptr);
            // A word that follows on from the last piece in the same run extends that piece, so a
            // line holds one piece per run rather than one per word.
            if (pieces.size() > line.firstPiece && pieces.back().run == r &&
                pieces.back().end == pos)
                pieces.back().end = wordEnd;
            else
                pieces.push_back({r, pos, wordEnd, x});
            x += wordWidth;
            takeFont(font);
            canBreak = endsWithSpace || endsAtDash;
            trailingSpace = space;
            pos = wordEnd;
        }
    }
    // The last line is always ended, so even an empty cell gives one line.
    endLine(nullptr);
}

// Whether the text engine may end a line between a character and the one at next without a
// blank: after a hyphen before a letter ("веб-страницы"), after a slash, a dash, a question or
// exclamation mark or an ellipsis before a letter or a digit.
bool GridTable::BreaksAfterDash(uint32_t next) const {
    // Callers pass a position after the start of the word, so the character before it is in the
    // text. A character outside the Basic Multilingual Plane after the mark reads as 0, which is
    // neither letter nor digit. For example, "3-4" does not break, while "a/b" does.
    const char32_t before = text_[next - 1];
    const QChar after(static_cast<char16_t>(text_[next] < 0x10000 ? text_[next] : 0));
    if (before == U'-' || before == U'\u2010')
        return after.isLetter();
    const bool breaks = before == U'/' || before == U'?' || before == U'!' || before == U'|' ||
                        before == U'}' || before == U'\u2013' || before == U'\u2014' ||
                        before == U'\u2026';
    return breaks && after.isLetterOrNumber();
}

// A paragraph's line is as high as the text engine makes it: with the leading of the font that
// reaches highest with it, rounded up to a whole pixel.
float GridTable::LineHeight(float ascent, float descent, float leading) const {
    // For example, an ascent of 11.2, a descent of 3.1 and a leading of 0.5 make a paragraph line
    // of 15, while a table line of the same fonts is 14.3.
    return paragraphs_ ? std::ceil(ascent + descent + leading) : ascent + descent;
}

// The small tolerance keeps a cell whose summed advances land a hair over the width from being
// broken needlessly. The scratch vectors are reused and overwritten by each BreakLines call.
float GridTable::ContentHeight(const Cell& cell, float width) const {
    // A paragraph's lines follow the text engine's rule, which the unwrapped height does not.
    if ((cell.maxWidth <= width + 0.01f && !paragraphs_) || cell.control >= 0)
        return cell.unwrappedHeight;
    BreakLines(cell, width, scratchLines_, scratchPieces_);
    float height = 0;
    for (const Line& line : scratchLines_)
        height += line.height;
    return height;
}

// The spacing total covers the gaps before, between and after the columns plus both borders. The
// target width is the attribute's width (as a percentage of available, or in pixels), or else the
// available width capped at the widest sum; it is never below the narrowest sum.
void GridTable::ComputeColumnWidths(double available) {
    const auto count = static_cast<double>(columns_.size());
    const double spacingTotal = (count + 1) * spacing_ + 2.0 * border_;
    double sumMin = 0;
    double sumMax = 0;
    for (const Column& column : columns_) {
        sumMin += column.minWidth;
        sumMax += column.maxWidth;
    }
    double target;
    if (hasWidth_) {
        const double width = widthPercent_ ? available * widthValue_ / 100 : widthValue_;
        target = std::max(width - spacingTotal, sumMin);
    } else {
        target = std::max(std::min(available - spacingTotal, sumMax), sumMin);
    }
    double x = border_ + spacing_;
    // At or above the widest sum, each column gets its widest width plus a share of the rest in
    // proportion to that width, or an equal share when all are 0. Below it, each column gets the
    // same fraction of the way from narrowest to widest. For example, columns of 10..50 and 20..30
    // with a target of 55 get 30 and 25.
    for (Column& column : columns_) {
        double width = column.minWidth;
        if (target >= sumMax)
            width = column.maxWidth + (sumMax > 0 ? (target - sumMax) * column.maxWidth / sumMax
                                                  : (target - sumMax) / count);
        else if (sumMax > sumMin)
            width += (column.maxWidth - column.minWidth) * (target - sumMin) / (sumMax - sumMin);
        column.x = static_cast<float>(x);
        column.width = static_cast<float>(width);
        x += width + spacing_;
    }
    // Fractional widths sum to a hair past the width they fill, and a page a hair wider than
    // its window would scroll by a pixel.
    size_.setWidth(std::round((x + border_) * 64) / 64);
}

// Cached pieces depend on column widths, so they are dropped first. The table width is read from
// size_ as ComputeColumnWidths left it, before size_ is set again below. Centred or right-aligned
// tables are offset within the width, but never to the left of 0.
void GridTable::Layout(double width) {
    drawn_.clear();
    ComputeColumnWidths(width);
    const double tableWidth = size_.width();
    left_ = 0;
    if (align_ & Qt::AlignHCenter)
        left_ = std::max(0.0, (width - tableWidth) / 2);
    else if (align_ & Qt::AlignRight)
        left_ = std::max(0.0, width - tableWidth);
    const float inset = 2 * CellInset();
    double y = border_ + spacing_;
    for (size_t r = 0; r < rows_.size(); ++r) {
        float height = rows_[r].cellCount > 0 ? inset : 0; // a row without cells takes no room
        for (uint32_t i = 0; i < rows_[r].cellCount; ++i) {
            const Cell& cell = cells_[rows_[r].firstCell + i];
            // Each cell's content is laid out in its column width less the inset on both sides,
            // and the row takes the tallest cell.
            height = std::max(height, ContentHeight(cell, columns_[i].width - inset) + inset);
        }
        // Margins between rows collapse to the larger one. For example, a bottom margin of 10
        // followed by a top margin of 6 leaves a gap of 10.
        y += r == 0 ? rows_[r].marginTop : std::max(rows_[r - 1].marginBottom, rows_[r].marginTop);
        rowTops_[r] = static_cast<float>(y);
        rowHeights_[r] = height;
        y += static_cast<double>(height) + spacing_;
    }
    // An empty table takes no height; otherwise the last row's bottom margin and the border end
    // it.
    size_ = QSizeF(left_ + tableWidth, rows_.empty() ? 0 : y + border_ + rows_.back().marginBottom);
}

QRectF GridTable::RowRect(size_t row) const {
    return {left_, rowTops_[row], TableWidth(), rowHeights_[row]};
}

// Finding the row by binary search needs row bottoms to rise in order, which Layout ensures. A
// point above the table gives row 0, and a point in the spacing between rows gives the row below.
// With no rows the result is -1.
int64_t GridTable::RowAt(double y) const {
    // The first row whose bottom lies below y; the last row for points below the table.
    const auto it = std::partition_point(rowTops_.begin(), rowTops_.end(), [&](const float& top) {
        const auto r = static_cast<size_t>(&top - rowTops_.data());
        return top + rowHeights_[r] < y;
    });
    return std::min<int64_t>(it - rowTops_.begin(), static_cast<int64_t>(rows_.size()) - 1);
}

void GridTable::Select(QPointF from, QPointF to) {
    selectedFirst_ = RowAt(from.y());
    selectedLast_ = RowAt(to.y());
}

// Each row becomes one line ending in CRLF, with its cells' texts separated by tabs. A negative
// first row is read from row 0.
std::string GridTable::SelectedText() const {
    std::string text;
    for (int64_t r = std::max<int64_t>(selectedFirst_, 0); r <= selectedLast_; ++r) {
        const auto row = static_cast<size_t>(r);
        for (size_t c = 0; c < rows_[row].cellCount; ++c)
            text += (c > 0 ? "\t" : "") + CellText(row, c);
        text += "\r\n";
    }
    return text;
}

// Borders are filled as four strips inside the table's rectangle. Only rows meeting the clip are
// drawn. Each selected row is overlaid with the palette's highlight at an alpha of 90 out of 255,
// after its content so that the text shows through. The glyph target is looked up once for the
// whole call.
void GridTable::Draw(QPainter& painter, const QRectF& clip, bool selection) const {
    const QRectF table(left_, 0, TableWidth(), size_.height());
    if (qAlpha(background_) != 0)
        painter.fillRect(table, QColor::fromRgba(background_));
    if (border_ > 0) {
        const double b = border_;
        painter.fillRect(QRectF(table.left(), table.top(), table.width(), b), borderColor_);
        painter.fillRect(QRectF(table.left(), table.bottom() - b, table.width(), b), borderColor_);
        painter.fillRect(QRectF(table.left(), table.top(), b, table.height()), borderColor_);
        painter.fillRect(QRectF(table.right() - b, table.top(), b, table.height()), borderColor_);
    }
    QColor highlight = QPalette().color(QPalette::Highlight);
    highlight.setAlpha(90);
    const auto glyphTarget = GlyphTarget::Of(painter);
    for (size_t r = FirstRowBelow(clip.top()); r < rows_.size() && rowTops_[r] < clip.bottom();
         ++r) {
        DrawRow(painter, r, clip, glyphTarget ? &*glyphTarget : nullptr);
        if (selection && static_cast<int64_t>(r) >= selectedFirst_ &&
            static_cast<int64_t>(r) <= selectedLast_)
            painter.fillRect(RowRect(r), highlight);
    }
}

// Rows are in order, so the visible ones are found by binary search.
size_t GridTable::FirstRowBelow(double y) const {
    // A row counts as below y only if its bottom lies strictly below y, so a row ending exactly at
    // the clip's top is skipped.
    const auto first =
        std::partition_point(rowTops_.begin(), rowTops_.end(), [&](const float& top) {
            const auto r = static_cast<size_t>(&top - rowTops_.data());
            return top + rowHeights_[r] <= y;
        });
    return static_cast<size_t>(first - rowTops_.begin());
}

// Gathers the rectangles that drawing within the clip may touch: the table when it has a
// background or border, selected rows, cells with a background or border, control boxes with their
// frame, and each cell's text ink.
void GridTable::CollectInk(const QRectF& clip, bool selection, std::vector<QRectF>& rects) const {
    if (qAlpha(background_) != 0 || border_ > 0)
        rects.emplace_back(left_, 0, TableWidth(), size_.height());
    // A control's face and the style's frame around it.
    constexpr double ControlReach = 2;
    const float inset = CellInset();
    for (size_t r = FirstRowBelow(clip.top()); r < rows_.size() && rowTops_[r] < clip.bottom();
         ++r) {
        if (selection && static_cast<int64_t>(r) >= selectedFirst_ &&
            static_cast<int64_t>(r) <= selectedLast_)
            rects.push_back(RowRect(r));
        for (uint32_t i = 0; i < rows_[r].cellCount; ++i) {
            const Cell& cell = cells_[rows_[r].firstCell + i];
            const QRectF box = CellBox(r, i);
            if (qAlpha(cell.background) != 0 || cellBorder_ > 0)
                rects.push_back(box);
            if (cell.control >= 0) {
                const CellControl& control = controls_[static_cast<size_t>(cell.control)];
                rects.push_back(ControlBox(control).adjusted(-ControlReach, -ControlReach,
                                                             ControlReach, ControlReach));
            } else if (const QRectF ink = TextInk(cell, box.adjusted(inset, inset, -inset, -inset));
                       !ink.isEmpty()) {
                rects.push_back(ink);
            }
        }
    }
}

// The box of a cell's inked lines. A glyph's ink reaches past its advance and its line by a
// part of the font's height (italic overhangs, accents, underlines); text that Qt shapes may
// come out wider than it was measured, so its line is taken across the cell and further.
QRectF GridTable::TextInk(const Cell& cell, const QRectF& box) const {
    QRectF ink;
    // A glyph piece reaches 2 pixels plus a quarter of its font's height past its line. A piece
    // that Qt draws as text is widened across the whole cell and reaches 2 pixels plus a full
    // height. For example, a 16-pixel font gives 6 and 18.
    for (const DrawnPiece& piece : DrawnPieces(cell, box)) {
        const double height = fonts_[piece.font].height;
        const double x = piece.baseline.x();
        QRectF line(x, piece.lineTop, piece.linesFrom + piece.linesWidth,
                    piece.lineBottom - piece.lineTop);
        double reach = 2 + height / 4;
        if (!piece.text.isEmpty()) {
            line = line.united(QRectF(box.left(), piece.lineTop, box.width(), line.height()));
            reach = 2 + height;
        } else if (piece.linesWidth <= 0) {
            continue; // blanks only
        }
        ink = ink.united(line.adjusted(-reach, -reach, reach, reach));
    }
    return ink;
}

// Column positions are measured from the table's left edge, which is itself left_ into the page.
QRectF GridTable::CellBox(size_t row, size_t column) const {
    return {left_ + columns_[column].x, rowTops_[row], columns_[column].width, rowHeights_[row]};
}

// The control is aligned across the inset box like text. Vertically, it is placed by the cell's
// unwrapped height, which Measure set to the height of the control's line. Its top lies its own
// ascent above the shared baseline. For example, with a font ascent of 12 and a control ascent of
// 11, the box starts 1 pixel below the line's top.
QRectF GridTable::ControlBox(const CellControl& control) const {
    const Cell& cell = cells_[rows_[control.row].firstCell + control.column];
    const float inset = CellInset();
    const QRectF box = CellBox(control.row, control.column).adjusted(inset, inset, -inset, -inset);
    double x = box.left();
    if (cell.align == 1)
        x += (box.width() - control.size.width()) / 2;
    else if (cell.align == 2)
        x += box.width() - control.size.width();
    double y = box.top();
    if (cell.valign == 1)
        y += (box.height() - cell.unwrappedHeight) / 2;
    else if (cell.valign == 2)
        y += box.height() - cell.unwrappedHeight;
    const float baseline = std::max(fonts_[cell.baseFont].ascent, control.ascent);
    return {QPointF(x, y + baseline - control.ascent), control.size};
}

// Only the row under the point's height is searched; a point between rows falls to the row below,
// where the control box test rejects it.
std::optional<PageHit> GridTable::HitTest(QPointF point) const {
    if (controls_.empty() || rows_.empty())
        return std::nullopt;
    const auto row = static_cast<size_t>(RowAt(point.y()));
    for (uint32_t i = 0; i < rows_[row].cellCount; ++i) {
        const Cell& cell = cells_[rows_[row].firstCell + i];
        if (cell.control < 0)
            continue;
        const CellControl& control = controls_[static_cast<size_t>(cell.control)];
        if (ControlBox(control).contains(point))
            return PageHit{PageObjectKind::Control, control.index};
    }
    return std::nullopt;
}

std::optional<QRectF> GridTable::ObjectRect(PageObjectKind kind, int index) const {
    if (kind != PageObjectKind::Control)
        return std::nullopt;
    for (const CellControl& control : controls_)
        if (control.index == index)
            return ControlBox(control);
    return std::nullopt;
}

// Unlike HitTest, the point must lie within the row's rectangle, and it then gives every control
// of the row in cell order.
std::vector<int> GridTable::RowControls(QPointF point) const {
    std::vector<int> indices;
    if (controls_.empty() || rows_.empty())
        return indices;
    const auto row = static_cast<size_t>(RowAt(point.y()));
    if (!RowRect(row).contains(point))
        return indices;
    for (uint32_t i = 0; i < rows_[row].cellCount; ++i)
        if (const Cell& cell = cells_[rows_[row].firstCell + i]; cell.control >= 0)
            indices.push_back(controls_[static_cast<size_t>(cell.control)].index);
    return indices;
}

void GridTable::DrawRow(QPainter& painter, size_t row, const QRectF& clip,
                        const GlyphTarget* glyphTarget) const {
    const float inset = CellInset();
    for (uint32_t i = 0; i < rows_[row].cellCount; ++i) {
        const Cell& cell = cells_[rows_[row].firstCell + i];
        const QRectF box = CellBox(row, i);
        if (qAlpha(cell.background) != 0)
            painter.fillRect(box, QColor::fromRgba(cell.background));
        // Cell borders are one-pixel strips drawn inside the cell's box, so they take no room from
        // the spacing.
        if (cellBorder_ > 0) {
            const double b = cellBorder_;
            painter.fillRect(QRectF(box.left(), box.top(), box.width(), b), borderColor_);
            painter.fillRect(QRectF(box.left(), box.bottom() - b, box.width(), b), borderColor_);
            painter.fillRect(QRectF(box.left(), box.top(), b, box.height()), borderColor_);
            painter.fillRect(QRectF(box.right() - b, box.top(), b, box.height()), borderColor_);
        }
        if (cell.control >= 0) {
            const CellControl& control = controls_[static_cast<size_t>(cell.control)];
            DrawControl(painter, ControlBox(control),
                        objects_->controls[static_cast<size_t>(control.index)]);
            continue;
        }
        DrawCellText(painter, cell, box.adjusted(inset, inset, -inset, -inset), clip, glyphTarget);
    }
}

// The painter's font and pen are set only when the font changes from one piece to the next. Pieces
// that Qt must shape are drawn as text. Glyph runs go through the font's coverage, and to Qt when
// there is no target or the coverage declines. Underlines and strike-outs are drawn here for glyph
// runs only.
void GridTable::DrawCellText(QPainter& painter, const Cell& cell, const QRectF& box,
                             const QRectF& clip, const GlyphTarget* glyphTarget) const {
    int currentFont = -1;
    for (const DrawnPiece& piece : DrawnPieces(cell, box)) {
        // A printed page starts and ends between two lines of a paragraph: the lines of the
        // pages beside it stay out of its text. (Lines only touching the clip, to the clip's
        // finest step, are of those pages.)
        constexpr double Edge = 1.0 / 64;
        // For example, with a clip top of 100, a line ending at 100.01 is skipped.
        if (piece.lineBottom <= clip.top() + Edge || piece.lineTop >= clip.bottom() - Edge)
            continue;
        if (piece.font != currentFont) {
            painter.setFont(fonts_[piece.font].shared->font);
            painter.setPen(QColor::fromRgba(fonts_[piece.font].color));
            currentFont = piece.font;
        }
        if (!piece.text.isEmpty()) {
            painter.drawText(piece.baseline, piece.text);
            continue;
        }
        const Font& font = fonts_[piece.font];
        if (glyphTarget == nullptr ||
            !font.shared->coverage->Draw(*glyphTarget, piece.baseline, piece.glyphs, font.color))
            DrawGlyphRunByQt(painter, piece.baseline, piece.glyphs);
        if (font.style.underline || font.style.strikeOut)
            DrawLinesThrough(painter, piece);
    }
}

// Line ends are floored to whole pixels, and antialiasing is off. The underline is centred half a
// pixel below the rounded-up underline position, so a one-pixel pen fills one pixel row. For
// example, a position of 1.3 puts it 2.5 below the baseline. The strike-out lies a third of the
// ascent above the baseline.
void GridTable::DrawLinesThrough(QPainter& painter, const DrawnPiece& piece) const {
    // As Qt draws them under and through its text: whole pixels, the underline a little clear
    // of the letters. (Qt's own lines of a glyph run land off when the painter is moved.)
    const Font& font = fonts_[piece.font];
    const SharedFont& shared = *font.shared;
    const double x = piece.baseline.x() + piece.linesFrom;
    const QLineF line(std::floor(x), piece.baseline.y(), std::floor(x + piece.linesWidth),
                      piece.baseline.y());
    // The render hint and pen are restored, so the next piece, which may share the font and so
    // skip setting the pen again, draws in the font's own pen.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(
        QPen(QColor::fromRgba(font.color), shared.lineWidth, Qt::SolidLine, Qt::FlatCap));
    if (font.style.underline)
        painter.drawLine(line.translated(0, std::ceil(shared.underlinePos) + 0.5));
    if (font.style.strikeOut)
        painter.drawLine(line.translated(0, -shared.ascent / 3.0));
    painter.restore();
}

// Pieces are cached per cell by its index in cells_, so the cell must be an element of cells_. The
// cache ignores the box, which stays right only while every caller passes the same inset cell box;
// Layout clears the cache when widths change. Once MostCellsKept cells are held, the whole cache
// is dropped before the new cell is added.
const std::vector<GridTable::DrawnPiece>& GridTable::DrawnPieces(const Cell& cell,
                                                                 const QRectF& box) const {
    const auto index = static_cast<size_t>(&cell - cells_.data());
    if (const auto it = drawn_.find(index); it != drawn_.end())
        return it->second;
    // A long protocol scrolled through would keep every row it showed.
    constexpr size_t MostCellsKept = 4096;
    if (drawn_.size() >= MostCellsKept)
        drawn_.clear();
    std::vector<DrawnPiece>& drawn = drawn_[index];
    BreakLines(cell, static_cast<float>(box.width()), scratchLines_, scratchPieces_);
    float textHeight = 0;
    for (const Line& line : scratchLines_)
        textHeight += line.height;
    // The block of lines is aligned vertically within the box by its total height; each line is
    // then aligned horizontally by its own width.
    double y = box.top();
    if (cell.valign == 1)
        y += (box.height() - textHeight) / 2;
    else if (cell.valign == 2)
        y += box.height() - textHeight;
    for (const Line& line : scratchLines_) {
        double x = box.left();
        if (cell.align == 1)
            x += (box.width() - line.width) / 2;
        else if (cell.align == 2)
            x += box.width() - line.width;
        for (uint32_t p = line.firstPiece; p < line.firstPiece + line.pieceCount; ++p) {
            const Piece& piece = scratchPieces_[p];
            const Run& run = runs_[piece.run];
            DrawnPiece& out = drawn.emplace_back();
            out.font = run.font;
            // The baseline lies the line's highest ascent below the line's top, so pieces in
            // different fonts share it.
            out.baseline = QPointF(x + piece.x, y + line.ascent);
            out.lineTop = static_cast<float>(y);
            out.lineBottom = static_cast<float>(y + line.height);
            // Lines under and through text leave out the blanks around it, as Qt's do; in a
            // paragraph, as the text engine does, only those that end its line.
            uint32_t from = piece.begin;
            uint32_t to = piece.end;
            while (from < to && text_[from] == U' ' && !paragraphs_)
                ++from;
            while (to > from && text_[to - 1] == U' ')
                --to;
            out.linesFrom = TextWidth(piece.begin, from);
            out.linesWidth = TextWidth(from, to);
            // A run with glyphs for every character becomes a glyph run; any other run is handed
            // to Qt as text.
            if (run.glyphs)
                out.glyphs = GlyphRun(piece);
            else
                out.text = QString::fromUcs4(text_.data() + piece.begin,
                                             static_cast<qsizetype>(piece.end - piece.begin));
        }
        y += line.height;
    }
    return drawn;
}

// Positions start at the piece's start on its baseline and advance by the measured advances. For
// example, advances 7, 4 and 7 give x positions of 0, 7 and 11.
QGlyphRun GridTable::GlyphRun(const Piece& piece) const {
    const Font& font = fonts_[runs_[piece.run].font];
    const auto count = static_cast<qsizetype>(piece.end - piece.begin);
    QList<quint32> glyphs(count);
    QList<QPointF> positions(count);
    // From the piece's start on its baseline.
    double x = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const uint32_t at = piece.begin + static_cast<uint32_t>(i);
        glyphs[i] = Glyph(font, text_[at]);
        positions[i] = QPointF(x, 0);
        x += advances_[at];
    }
    QGlyphRun glyphRun;
    glyphRun.setRawFont(font.shared->raw);
    glyphRun.setGlyphIndexes(glyphs);
    glyphRun.setPositions(positions);
    return glyphRun;
}

// Gives the vertical spans that a page break must not cut: whole rows of a table, or single lines
// of a paragraph, broken again at the column's width.
void GridTable::CollectExtents(double top, std::vector<VerticalExtent>& extents) const {
    if (!paragraphs_) {
        for (size_t r = 0; r < rows_.size(); ++r)
            extents.push_back({top + rowTops_[r], top + rowTops_[r] + rowHeights_[r]});
        return;
    }
    // A paragraph may go on to the next page between two lines.
    for (size_t r = 0; r < rows_.size(); ++r) {
        BreakLines(cells_[rows_[r].firstCell], columns_[0].width, scratchLines_, scratchPieces_);
        double y = top + rowTops_[r];
        for (const Line& line : scratchLines_) {
            extents.push_back({y, y + line.height});
            y += line.height;
        }
    }
}

void GridTable::CollectRepeatedBands(double top, std::vector<RepeatedBand>& bands) const {
    if (rows_.size() < 2 || paragraphs_)
        return;
    // Only the first row is repeated: its span runs from the table's top (border and spacing
    // included) to the row's bottom, and it is paired with the table's bottom.
    bands.push_back({{top, top + rowTops_[0] + rowHeights_[0]}, top + size_.height()});
}

// Looks for the text's first occurrence anywhere in the table's text, which joins all cells
// without separators, and returns the format of the run holding its first character. Empty text
// gives none.
std::optional<QTextCharFormat> GridTable::TextFormat(std::string_view utf8) const {
    std::u32string wanted;
    for (size_t pos = 0; pos < utf8.size();)
        wanted += ReadUtf8CodePoint(utf8, pos);
    const size_t at = text_.find(wanted);
    if (wanted.empty() || at == std::u32string::npos)
        return std::nullopt;
    for (const Run& run : runs_)
        if (!run.lineBreak && at >= run.offset && at < run.offset + run.length)
            return CharFormatOf(fonts_[run.font].style);
    return std::nullopt;
}

// Returns the cell's text as stored, in UTF-8, with blanks already collapsed and each line break
// written as a newline. A row or column out of range gives an empty string.
std::string GridTable::CellText(size_t row, size_t column) const {
    std::string text;
    if (row >= rows_.size() || column >= rows_[row].cellCount)
        return text;
    const Cell& cell = cells_[rows_[row].firstCell + column];
    for (uint32_t r = cell.firstRun; r < cell.firstRun + cell.runCount; ++r) {
        if (runs_[r].lineBreak)
            text += '\n';
        for (uint32_t i = runs_[r].offset; i < runs_[r].offset + runs_[r].length; ++i)
            AppendUtf8(text, text_[i]);
    }
    return text;
}

} // namespace qv
