#pragma once
// The view's own layout for plain tables: rows of cells that hold styled text or a single check
// box or radio button (the testing protocol with one row per attempt is such a table and may
// have tens of thousands of rows; a question's answers are another).
// Qt's table layout takes seconds for that; this one measures each cell once, keeps one top per
// row, and draws and paginates only the rows it is asked for. Text the main font draws one glyph
// per character (Latin, Greek, Cyrillic) is measured with the font's pair kerning and drawn as
// glyphs at exactly the measured places; other text is measured per character and drawn by Qt.
// The same line code lays out a page's paragraphs of plain styled text, one row each, with the
// line heights, margins and line breaks of Qt's text engine.

#include "htmlview/HtmlTree.h"
#include "htmlview/ui/GlyphAdvances.h"
#include "htmlview/ui/GlyphBlit.h"
#include "htmlview/ui/PageBlock.h"
#include "htmlview/ui/PageObjects.h"
#include "htmlview/ui/PageStyle.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextCharFormat>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv {

class GridTable final : public PageBlock {
public:
    // Whether a table holds only rows of cells with styled text or one check box or radio button
    // alone (no spans, images, other controls, blocks or nested tables): the tables laid out here.
    [[nodiscard]] static bool IsPlain(const HtmlDocument& doc, int32_t table);

    // style: the text style where the table stands; align: the alignment of its surroundings.
    // The table's controls are added to objects, which holds their state while the page shows.
    GridTable(const HtmlDocument& doc, int32_t table, const TextStyle& style, Qt::Alignment align,
              PageObjects& objects);

    // Whether an element is one of the inline elements that style text (or a line break).
    [[nodiscard]] static bool IsInlineStyle(HtmlTag tag);
    // A paragraph of styled text: the sibling nodes from first up to stop (NoNode: to the last).
    struct Paragraph {
        int32_t first = NoNode;
        int32_t stop = NoNode;
        TextStyle style;
        Qt::Alignment align = Qt::AlignLeft;
        double margin = 0; // above and below; between two paragraphs the larger one counts
    };
    // Whether the nodes from first up to stop hold only styled text and line breaks that a
    // paragraph here lays out as Qt's text engine would (no word long enough to be broken up,
    // no text long enough to be split).
    [[nodiscard]] static bool IsPlainText(const HtmlDocument& doc, int32_t first, int32_t stop);
    // Paragraphs one below the other, each a row of one cell across the width, its lines as
    // high as the text engine makes a paragraph's lines.
    GridTable(const HtmlDocument& doc, const std::vector<Paragraph>& paragraphs,
              PageObjects& objects);

    void Layout(double width) override;
    [[nodiscard]] QSizeF Size() const override { return size_; }
    void Draw(QPainter& painter, const QRectF& clip, bool selection) const override;
    // Per cell: its background and borders, its control, or the lines its text stands on.
    void CollectInk(const QRectF& clip, bool selection, std::vector<QRectF>& rects) const override;
    // A table is selected by whole rows.
    void Select(QPointF from, QPointF to) override;
    void ClearSelection() override { selectedFirst_ = selectedLast_ = -1; }
    [[nodiscard]] std::string SelectedText() const override;
    [[nodiscard]] std::optional<PageHit> HitTest(QPointF point) const override;
    [[nodiscard]] std::optional<QRectF> ObjectRect(PageObjectKind kind, int index) const override;
    [[nodiscard]] std::vector<int> RowControls(QPointF point) const override;
    void CollectExtents(double top, std::vector<VerticalExtent>& extents) const override;
    // The first row (with the table's top border) heads the rows after it.
    void CollectRepeatedBands(double top, std::vector<RepeatedBand>& bands) const override;

    // Whether the rows are paragraphs of the page's flow rather than a table's.
    [[nodiscard]] bool HoldsParagraphs() const { return paragraphs_; }
    [[nodiscard]] size_t RowCount() const { return rows_.size(); }
    [[nodiscard]] size_t ColumnCount() const { return columns_.size(); }
    // The text of a cell as UTF-8, blanks collapsed; line breaks as '\n'.
    [[nodiscard]] std::string CellText(size_t row, size_t column) const;
    // The character format of the first text (UTF-8) that a cell holds, as the page's text
    // engine would give it; none when no cell holds it.
    [[nodiscard]] std::optional<QTextCharFormat> TextFormat(std::string_view utf8) const;
    // The laid-out rectangle of a row, in block coordinates.
    [[nodiscard]] QRectF RowRect(size_t row) const;

private:
    static constexpr char32_t DirectAdvances = 0x500;
    // What a font measures and draws with, shared by every table in the same style so that the
    // next page measures nothing again. Characters' advances and glyphs are filled on first use;
    // Latin and Cyrillic letters are looked up directly, any other character in the maps.
    struct SharedFont {
        static constexpr quint32 GlyphNotYet = ~quint32{0};
        QFont font;   // for text Qt draws: without kerning, as wide as its characters' advances
        QRawFont raw; // the main font's glyphs, for text it draws by itself
        float ascent = 0;
        float height = 0;
        float leading = 0;
        double xHeight = 0;
        double underlinePos = 0;
        double lineWidth = 0;
        // A value per character, found once: directly for the common ones, in a map for others.
        template <typename T> struct PerCharacter {
            explicit PerCharacter(T notYet) : NotYet(notYet) { direct.fill(notYet); }
            template <typename Find> T Get(char32_t character, const Find& find) {
                if (character < DirectAdvances) {
                    T& value = direct[character];
                    if (value == NotYet)
                        value = find();
                    return value;
                }
                const auto [it, added] = others.try_emplace(character, T{});
                if (added)
                    it->second = find();
                return it->second;
            }
            T NotYet;
            std::array<T, DirectAdvances> direct;
            std::unordered_map<char32_t, T> others;
        };
        PerCharacter<float> advances{-1.0f};
        // The raw font's glyph of each character, 0 for those it does not draw alone.
        PerCharacter<quint32> glyphs{GlyphNotYet};
        GlyphAdvances glyphAdvances{QRawFont()}; // of the raw font's glyphs
        std::unique_ptr<GlyphCoverage> coverage; // of the raw font's glyphs, as Qt draws them
    };
    [[nodiscard]] static std::shared_ptr<SharedFont> SharedFontOf(const TextStyle& style);
    struct Font {
        TextStyle style;
        QRgb color = 0;
        float ascent = 0;
        float height = 0;
        std::shared_ptr<SharedFont> shared;
    };
    struct Run {
        uint32_t offset = 0;
        uint32_t length = 0;
        uint16_t font = 0;
        bool lineBreak = false;
        bool glyphs = false; // measured and drawn as the raw font's glyphs
    };
    struct Cell {
        uint32_t firstRun = 0;
        uint32_t runCount = 0;
        uint16_t baseFont = 0;
        uint8_t align = 0;  // 0 left, 1 centre, 2 right
        uint8_t valign = 1; // 0 top, 1 middle, 2 bottom
        bool noWrap = false;
        QRgb background = 0; // alpha 0: none
        float minWidth = 0;  // widest word
        float maxWidth = 0;  // widest line
        float unwrappedHeight = 0;
        int32_t control = -1; // in controls_, for a cell holding a control
    };
    // A control alone in its cell, standing on a line of the cell's font.
    struct CellControl {
        int index = 0; // in the page's controls
        size_t row = 0;
        size_t column = 0;
        QSizeF size;
        float ascent = 0; // above the line's baseline
    };
    struct Row {
        uint32_t firstCell = 0;
        uint32_t cellCount = 0;
        float marginTop = 0; // of a paragraph
        float marginBottom = 0;
    };
    struct Piece {
        uint32_t run = 0;
        uint32_t begin = 0;
        uint32_t end = 0;
        float x = 0;
    };
    struct Line {
        uint32_t firstPiece = 0;
        uint32_t pieceCount = 0;
        float width = 0;
        float ascent = 0;
        float height = 0;
    };
    // A piece as drawn: glyphs placed where they were measured, or text that Qt shapes.
    struct DrawnPiece {
        uint16_t font = 0;
        QPointF baseline;
        float linesFrom = 0; // where lines under or through it start, from the baseline's start
        float linesWidth = 0;
        float lineTop = 0; // of the line it stands on
        float lineBottom = 0;
        QGlyphRun glyphs;
        QString text; // for text the raw font does not draw
    };
    struct CellBuilder;

    void ReadAttributes(const HtmlNode& table, Qt::Alignment align);
    void MeasureCells();
    [[nodiscard]] float LineHeight(float ascent, float descent, float leading) const;
    [[nodiscard]] bool BreaksAfterDash(uint32_t next) const;
    void AddRow(const HtmlDocument& doc, int32_t tr, const TextStyle& style, PageObjects& objects);
    void AddCell(const HtmlDocument& doc, int32_t td, const HtmlNode& tr, const TextStyle& style,
                 bool answerRow, PageObjects& objects);
    void AddControl(const HtmlNode& input, const TextStyle& style, PageObjects& objects);
    void AddContent(const HtmlDocument& doc, int32_t node, const TextStyle& style,
                    CellBuilder& builder);
    uint16_t FontIndex(const TextStyle& style);
    void MeasureRun(Run& run);
    void Measure(Cell& cell) const;
    [[nodiscard]] float Advance(const Font& font, char32_t character) const;
    [[nodiscard]] static quint32 Glyph(const Font& font, char32_t character);
    [[nodiscard]] float TextWidth(uint32_t begin, uint32_t end) const;
    void BreakLines(const Cell& cell, float width, std::vector<Line>& lines,
                    std::vector<Piece>& pieces) const;
    [[nodiscard]] float ContentHeight(const Cell& cell, float width) const;
    void ComputeColumnWidths(double available);
    void DrawRow(QPainter& painter, size_t row, const QRectF& clip,
                 const GlyphTarget* glyphTarget) const;
    [[nodiscard]] size_t FirstRowBelow(double y) const;
    [[nodiscard]] QRectF TextInk(const Cell& cell, const QRectF& box) const;
    // glyphTarget: where glyphs may be blended by our own code, if anywhere.
    void DrawCellText(QPainter& painter, const Cell& cell, const QRectF& box, const QRectF& clip,
                      const GlyphTarget* glyphTarget) const;
    [[nodiscard]] const std::vector<DrawnPiece>& DrawnPieces(const Cell& cell,
                                                             const QRectF& box) const;
    [[nodiscard]] QGlyphRun GlyphRun(const Piece& piece) const;
    void DrawLinesThrough(QPainter& painter, const DrawnPiece& piece) const;
    [[nodiscard]] QRectF CellBox(size_t row, size_t column) const;
    [[nodiscard]] QRectF ControlBox(const CellControl& control) const;
    [[nodiscard]] float CellInset() const { return static_cast<float>(padding_ + cellBorder_); }
    [[nodiscard]] double TableWidth() const { return size_.width() - left_; }
    [[nodiscard]] int64_t RowAt(double y) const;

    static constexpr size_t MaxFonts = 1024;
    std::vector<Font> fonts_;
    struct StyleHash {
        size_t operator()(const TextStyle& style) const noexcept;
    };
    std::unordered_map<TextStyle, uint16_t, StyleHash> fontIndices_;
    uint16_t lastFont_ = 0;
    std::u32string text_; // the text of every cell, one character per element
    // Each character's advance; in text drawn as glyphs, kerned with the next one in its run.
    std::vector<float> advances_;
    std::vector<Run> runs_;
    std::vector<Cell> cells_;
    std::vector<Row> rows_;
    std::vector<CellControl> controls_;
    const PageObjects* objects_ = nullptr; // the live state of the controls

    // Table attributes.
    bool paragraphs_ = false; // rows are paragraphs of a page's flow
    int border_ = 0;
    int cellBorder_ = 0;
    int padding_ = 1;
    int spacing_ = 2;
    double widthValue_ = 0;
    bool widthPercent_ = false;
    bool hasWidth_ = false;
    Qt::Alignment align_ = Qt::AlignLeft;
    QRgb background_ = 0;
    QColor borderColor_{0x80, 0x80, 0x80};

    struct Column {
        float minWidth = 0;
        float maxWidth = 0;
        float x = 0;
        float width = 0;
    };
    std::vector<Column> columns_;
    std::vector<float> rowTops_;
    std::vector<float> rowHeights_;
    double left_ = 0;
    QSizeF size_;
    int64_t selectedFirst_ = -1;
    int64_t selectedLast_ = -1;
    mutable std::vector<Line> scratchLines_;
    mutable std::vector<Piece> scratchPieces_;
    // The cells drawn since the last layout, by index, so that a repaint shapes nothing again.
    mutable std::unordered_map<size_t, std::vector<DrawnPiece>> drawn_;
};

} // namespace qv
