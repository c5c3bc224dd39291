// Pages a careless paste produces (the hostile seeds of the fuzz corpus, scaled down): they load
// whole and stay within the window; spans are clamped to the table's real size; overlong words
// and paragraphs are broken without losing a character; row and cell backgrounds show in tables
// that the text engine lays out.

#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "htmlview/ui/FlowBlock.h"
#include "htmlview/ui/PageLayout.h"
#include "htmlview_support.h"

#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <string>

namespace qv {
namespace {

using test::CountPixels;

std::string Seed(const std::string& name) {
    return ReadWholeFile(std::string(QV_SOURCE_DIR "/tests/fuzz/corpus/html/") + name + ".htm");
}

const QTextTable* FirstTextTable(const THtmlView& view) {
    for (const auto& block : view.Layout().Blocks())
        if (const auto* flow = dynamic_cast<const FlowBlock*>(block.get()))
            for (QTextFrame* frame : flow->Document().rootFrame()->childFrames())
                if (const auto* table = qobject_cast<const QTextTable*>(frame))
                    return table;
    return nullptr;
}

class HostilePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.SetDefFontName(QStringLiteral("Arial"));
        view.SetDefFontSize(12);
        view.SetNoSelect(false);
        view.resize(600, 400);
        view.show();
    }

    std::string SelectAllText() {
        view.setFocus();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QCoreApplication::sendEvent(&view, &key);
        return view.SelectedText();
    }

    THtmlView view;
};

TEST_F(HostilePageTest, EachPageLoadsWholeAndStaysWithinTheWindowWhereItCan) {
    struct Case {
        const char* seed;
        size_t controls;
        bool fitsTheWidth; // tables of hundreds of columns may not
    };
    const Case cases[] = {
        {"hostile_wide_colspans", 0, false},
        {"hostile_tall_rowspans", 0, false},
        {"hostile_wide_row", 0, false},
        {"hostile_long_list", 0, true},
        {"hostile_long_word", 0, true},
        {"hostile_check_boxes", 500, true},
        {"hostile_entities", 0, true},
        {"hostile_paragraphs_in_answer", 2, true},
        {"hostile_objects_in_table", 202, true},
        {"hostile_unclosed_in_cell", 2, true},
        {"hostile_many_attributes", 0, true},
        {"hostile_rowspan_stair", 0, true},
        {"hostile_rowspan_stair_beside_wide_row", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        view.LoadFromString(Seed(c.seed));
        EXPECT_EQ(view.Controls().size(), c.controls);
        const QImage page = view.RenderPage(600);
        EXPECT_GT(page.height(), 1);
        if (c.fitsTheWidth) {
            EXPECT_LE(page.width(), 600);
        }
        if (c.controls > 0) {
            EXPECT_FALSE(view.ControlRect(static_cast<int>(c.controls) - 1).isEmpty());
        }
    }
}

TEST_F(HostilePageTest, SpansReachNoFurtherThanTheTablesRealSize) {
    struct Case {
        const char* body;
        int rows;
        int columns;
    };
    const Case cases[] = {
        // A span wider than the widest row adds no empty columns.
        {"<tr><td colspan=100>a<td colspan=100>b<tr><td>1<td>2<td>3", 2, 4},
        {"<tr><td colspan=3>a<tr><td>1<td>2<td>3", 2, 3},
        // A row span ends at the last row; the cells beside it move right.
        {"<tr><td rowspan=5000>x<td>y<tr><td>z", 2, 2},
        // Rows of unequal length: the widest one makes the columns.
        {"<tr><td>a<td>b<tr><td>1<td>2<td>3<td>4<td>5<tr><td><p>c</p>", 3, 5},
        // A stair of spans: each row's cell starts where the spans above leave room.
        {"<tr><td colspan=100 rowspan=3><input type=checkbox>"
         "<tr><td colspan=100 rowspan=3>b<tr><td colspan=100 rowspan=3>c"
         "<tr><td colspan=100 rowspan=3>d",
         4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        view.LoadFromString(std::string("<table border=1>") + c.body + "</table>");
        const QTextTable* table = FirstTextTable(view);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->rows(), c.rows);
        EXPECT_EQ(table->columns(), c.columns);
    }
}

// A spanning cell keeps its span whatever it starts with (its first paragraph's font once wiped
// the span: the text stood in one column, in bold, or twice).
TEST_F(HostilePageTest, SpanningCellsKeepTheirSpansWhateverTheyHold) {
    for (const char* content : {"span text", "<font size=1>small</font>", "<p>para</p>", "",
                                "<input type=checkbox>", "<ul><li>item</ul>", "<b>x</b><br>y"}) {
        SCOPED_TRACE(content);
        view.LoadFromString(std::string("<table border=1><tr><td><input type=checkbox><td>a<td>b"
                                        "<tr><td colspan=3>") +
                            content + "<tr><td rowspan=2>" + content + "<td>c<td>d<tr><td>e<td>f" +
                            "</table>");
        const QTextTable* table = FirstTextTable(view);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->cellAt(1, 0).columnSpan(), 3);
        EXPECT_EQ(table->cellAt(2, 0).rowSpan(), 2);
    }
}

// Spans that cover far more than the cells themselves (a stair of rows each spanning to the end,
// whose layout would take seconds) are dropped: the cells stand in plain rows.
TEST_F(HostilePageTest, SpansCoveringFarMoreThanTheirCellsAreDropped) {
    std::string body;
    for (int r = 0; r < 200; ++r)
        body += "<tr><td rowspan=5000>x<td>y";
    view.LoadFromString("<table border=1>" + body + "</table>");
    const QTextTable* table = FirstTextTable(view);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 200);
    EXPECT_EQ(table->columns(), 2);
}

// A grid far larger than its cells even without spans (rows of one cell beside a row of hundreds)
// would take the text engine seconds: its cells follow one another, every one of them shown.
TEST_F(HostilePageTest, GridsFarLargerThanTheirCellsShowEveryCellInTurn) {
    const auto cells = [](const std::string& start, const std::string& name, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += start + name + std::to_string(i) + ' ';
        return text;
    };
    const std::string wideRow = "<tr>" + cells("<td><p>", "w", 300);
    const std::string cases[] = {
        cells("<tr><td colspan=100 rowspan=5>", "s", 200) + wideRow,
        cells("<tr><td colspan=300>", "s", 200) + wideRow,
        cells("<tr><td><p>", "s", 200) + wideRow,
    };
    for (const std::string& body : cases) {
        SCOPED_TRACE(body.substr(0, 60));
        view.LoadFromString("<table border=1>" + body + "</table>");
        EXPECT_EQ(FirstTextTable(view), nullptr);
        std::string text = ' ' + SelectAllText() + ' ';
        std::replace_if(
            text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
        for (const char* name : {" s0 ", " s199 ", " w0 ", " w150 ", " w299 "}) {
            EXPECT_NE(text.find(name), std::string::npos) << name;
        }
        EXPECT_LE(view.RenderPage(600).width(), 600);
    }

    // A table only somewhat ragged stays a table: a row of 30 cells below 100 rows of two.
    view.LoadFromString("<table border=1>" + cells("<tr><td>a<td><p>", "r", 100) + "<tr>" +
                        cells("<td>", "c", 30) + "</table>");
    const QTextTable* table = FirstTextTable(view);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 101);
    EXPECT_EQ(table->columns(), 30);
}

TEST_F(HostilePageTest, OverlongWordsBreakToTheWidthAndCopyWhole) {
    const std::string word(3000, '\xC0');
    const std::string paragraph = [] {
        std::string text;
        for (int i = 0; i < 4000; ++i)
            text += "\xC0\xC1\xC2 "; // longer than one block holds
        return text;
    }();
    for (const std::string& text : {word, paragraph}) {
        view.LoadFromString("<p>" + text + "</p>");
        EXPECT_LE(view.RenderPage(600).width(), 600);
        // A split paragraph copies as two lines; every letter comes back, and no '?' for the
        // break opportunities put into the word.
        const auto letters = [](std::string chars) {
            std::erase_if(chars, [](char c) { return c == ' ' || c == '\r' || c == '\n'; });
            return chars;
        };
        const std::string copied = SelectAllText();
        EXPECT_TRUE(letters(copied) == letters(Cp1251ToUtf8(text))); // too long to print
        EXPECT_EQ(copied.find('?'), std::string::npos);
    }
}

TEST_F(HostilePageTest, RowAndCellBackgroundsShowWhateverTheCellsHold) {
    const char* contents[] = {
        "<img src=none.gif> x",
        "<input type=checkbox> x",
        "<p>x</p>",
        "<span>x</span>",
        "<div>x</div>",
        "<table><tr><td>x</table>",
        "<font color=white>x</font><br>y",
    };
    for (const char* content : contents) {
        for (const bool onRow : {false, true}) {
            SCOPED_TRACE(std::string(content) + (onRow ? " (row)" : " (cell)"));
            const std::string row = onRow ? "<tr bgcolor=#0000ff><td>" : "<tr><td bgcolor=#0000ff>";
            view.LoadFromString("<table cellpadding=10>" + row + content +
                                "<td>z</td></tr></table>");
            EXPECT_GT(CountPixels(view.RenderPage(600), qRgb(0, 0, 255), 8), 200);
        }
    }
}

} // namespace
} // namespace qv
