// The generated pages as the main window, the settings sample and the protocol window show them:
// structure, colours, fonts, images and live check boxes, with a screenshot of each.

#include "common/Cp1251.h"
#include "htmlview/ui/FlowBlock.h"
#include "htmlview/ui/GlyphAdvances.h"
#include "htmlview/ui/GridTable.h"
#include "htmlview/ui/PageLayout.h"
#include "htmlview_support.h"
#include "platform/QtText.h"
#include "session/Pages.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace qv {
namespace {

using test::CountPixels;
using test::ReadPage;
using test::SaveScreenshot;

// The character format of a text on the page; an invalid format when no block holds it.
QTextCharFormat FormatOf(const THtmlView& view, const char* utf8) {
    for (const auto& block : view.Layout().Blocks()) {
        if (const auto* grid = dynamic_cast<const GridTable*>(block.get())) {
            if (auto format = grid->TextFormat(utf8))
                return *format;
            continue;
        }
        const auto* flow = dynamic_cast<const FlowBlock*>(block.get());
        if (flow == nullptr)
            continue;
        QTextCursor found = flow->Document().find(QString::fromUtf8(utf8));
        if (!found.isNull())
            return found.charFormat();
    }
    return {};
}

const GridTable* FirstGrid(const THtmlView& view) {
    for (const auto& block : view.Layout().Blocks())
        if (const auto* grid = dynamic_cast<const GridTable*>(block.get());
            grid != nullptr && !grid->HoldsParagraphs())
            return grid;
    return nullptr;
}

// The text the page's layout holds: its flows' text and its plain tables' cells, as UTF-8.
std::string LaidOutText(const THtmlView& view) {
    std::string text;
    for (const auto& block : view.Layout().Blocks()) {
        if (const auto* flow = dynamic_cast<const FlowBlock*>(block.get()))
            text += flow->Document().toPlainText().toStdString() + '\n';
        if (const auto* grid = dynamic_cast<const GridTable*>(block.get()))
            for (size_t r = 0; r < grid->RowCount(); ++r)
                for (size_t c = 0; c < grid->ColumnCount(); ++c)
                    text += grid->CellText(r, c) + '\n';
    }
    return text;
}

// The glyphs of the page's text, and those of them that no font could draw (glyph 0, the box).
struct GlyphCount {
    qsizetype all = 0;
    qsizetype missing = 0;

    void Add(const QTextLayout& layout) {
        for (const QGlyphRun& run : layout.glyphRuns()) {
            all += run.glyphIndexes().size();
            missing += run.glyphIndexes().count(0);
        }
    }
};

GlyphCount CountGlyphs(const THtmlView& view) {
    GlyphCount count;
    for (const auto& block : view.Layout().Blocks()) {
        if (const auto* grid = dynamic_cast<const GridTable*>(block.get())) {
            // Shaped as the table draws them: each cell's text in its font.
            for (size_t r = 0; r < grid->RowCount(); ++r)
                for (size_t c = 0; c < grid->ColumnCount(); ++c) {
                    const std::string text = grid->CellText(r, c);
                    if (text.empty())
                        continue;
                    QTextLayout layout(QString::fromStdString(text),
                                       grid->TextFormat(text).value_or(QTextCharFormat()).font());
                    layout.beginLayout();
                    layout.createLine();
                    layout.endLayout();
                    count.Add(layout);
                }
            continue;
        }
        const auto* flow = dynamic_cast<const FlowBlock*>(block.get());
        if (flow == nullptr)
            continue;
        for (QTextBlock b = flow->Document().begin(); b.isValid(); b = b.next())
            count.Add(*b.layout());
    }
    return count;
}

// The tile shows wherever the page has nothing, aligned with the page's corner.
void ExpectTileAt(const QImage& page, QPoint at) {
    const QImage tile(QStringLiteral(QV_SOURCE_DIR "/resources/gray2.jpg"));
    ASSERT_FALSE(tile.isNull());
    EXPECT_EQ(page.pixel(at) & 0xFFFFFF,
              tile.pixel(at.x() % tile.width(), at.y() % tile.height()) & 0xFFFFFF)
        << at.x() << "," << at.y();
}

class PageViewTest : public ::testing::Test {
protected:
    void SetUp() override { test::SetUpAsQuestionView(view); }

    void Load(const char* name) { view.LoadFromString(ReadPage(name)); }

    void Screenshots(const char* name) {
        SaveScreenshot(view.RenderPage(800), name);
        SaveScreenshot(view.grab().toImage(), (std::string(name) + "_window").c_str());
    }

    test::ImageFolder images;
    THtmlView view;
};

TEST_F(PageViewTest, WelcomePageShowsItsListOnTheBackgroundTile) {
    Load("welcome.htm");
    const auto& blocks = view.Layout().Blocks();
    ASSERT_EQ(blocks.size(), 1U);
    const QTextDocument& doc = dynamic_cast<const FlowBlock&>(*blocks[0]).Document();
    int items = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        items += b.textList() != nullptr ? 1 : 0;
    EXPECT_EQ(items, 10);
    EXPECT_EQ(FormatOf(view, "512").fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatOf(view, "Quorvalen version").fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatOf(view, "позволяет").foreground().color(), QColor(Qt::black));

    const QImage page = view.RenderPage(800);
    ExpectTileAt(page, {790, page.height() - 3});
    ExpectTileAt(page, {3, 3});
    Screenshots("welcome");
}

TEST_F(PageViewTest, QuestionPageHasOneLiveCheckBoxPerAnswer) {
    Load("question.htm");
    std::string boxes;
    for (const THtmlFormControl& control : view.Controls()) {
        EXPECT_EQ(control.kind, HtmlControlKind::CheckBox);
        EXPECT_EQ(control.name, "ans");
        EXPECT_EQ(control.onClick, "display");
        boxes += control.value + (control.checked ? "+" : "-");
    }
    EXPECT_EQ(boxes, "3-1+4-2-");
    EXPECT_TRUE(view.Images().empty()) << "the spacer image is part of the check box's tag";

    // The boxes stand one below the other, inside the window, left of their answers.
    int previousBottom = 0;
    for (int i = 0; i < 4; ++i) {
        const QRect box = view.ControlRect(i);
        EXPECT_TRUE(view.viewport()->rect().contains(box)) << i;
        EXPECT_GT(box.top(), previousBottom) << i;
        EXPECT_LT(box.left(), 40) << i;
        previousBottom = box.bottom();
    }

    // The header is a plain table; the body colour is the bare hexadecimal "b1dcbb".
    const GridTable* header = FirstGrid(view);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->CellText(0, 0), "Дисциплина: Информатика");
    EXPECT_EQ(header->CellText(0, 1), "Пользователь: Иванов Иван (11А)");
    EXPECT_EQ(view.Layout().Background(), QColor(0xB1, 0xDC, 0xBB));
    const QImage page = view.RenderPage(800);
    EXPECT_EQ(page.pixel(5, page.height() - 5) & 0xFFFFFF, 0xB1DCBBU);
    EXPECT_EQ(FormatOf(view, "Какие из перечисленных").fontWeight(), QFont::Bold);
    EXPECT_FALSE(FormatOf(view, "клавиатура").fontItalic()) << "nothing marks answers in a test";
    Screenshots("question");
}

TEST_F(PageViewTest, ReviewPageSetsTheRightAnswersInBoldItalics) {
    Load("question_review.htm");
    for (const char* right : {"клавиатура", "мышь"}) {
        const QTextCharFormat format = FormatOf(view, right);
        EXPECT_EQ(format.fontWeight(), QFont::Bold) << right;
        EXPECT_TRUE(format.fontItalic()) << right;
    }
    for (const char* wrong : {"монитор", "принтер"}) {
        const QTextCharFormat format = FormatOf(view, wrong);
        EXPECT_NE(format.fontWeight(), QFont::Bold) << wrong;
        EXPECT_FALSE(format.fontItalic()) << wrong;
    }
    std::string ticked;
    for (const THtmlFormControl& control : view.Controls())
        ticked += control.checked ? control.value : "";
    EXPECT_EQ(ticked, "14");
    Screenshots("question_review");
}

TEST_F(PageViewTest, ResultPageShowsTheFiguresInLargeBlueTypeAndTheReviewButton) {
    Load("result.htm");
    const QTextCharFormat percent = FormatOf(view, "56,25");
    const QTextCharFormat body = FormatOf(view, "Вы набрали");
    EXPECT_EQ(percent.foreground().color(), QColor(0x00, 0x00, 0x88));
    EXPECT_EQ(percent.fontWeight(), QFont::Bold);
    EXPECT_GE(percent.property(QTextFormat::FontPixelSize).toInt(),
              2 * 12 * 96 / 72); // size +3: twice the default size
    EXPECT_GT(percent.property(QTextFormat::FontPixelSize).toInt(),
              body.property(QTextFormat::FontPixelSize).toInt());
    EXPECT_EQ(FormatOf(view, "Иванов Иван (11А)").foreground().color(), QColor(0x88, 0, 0));

    ASSERT_EQ(view.Images().size(), 1U);
    const PageImage& button = view.Images()[0];
    EXPECT_EQ(button.info.alt, "wencwewvdbmy");
    EXPECT_TRUE(button.info.loaded);
    EXPECT_EQ(button.size, QSizeF(358, 45));

    const QImage page = view.RenderPage(800);
    EXPECT_GT(CountPixels(page, qRgb(0x00, 0x00, 0x88)), 300) << "the percentage and the mark";
    EXPECT_GT(CountPixels(page, qRgb(0x88, 0x00, 0x00)), 200) << "the examinee's name";
    ExpectTileAt(page, {5, page.height() - 5});
    const QImage window = view.grab().toImage();
    const QRect buttonBox = view.ImageRect(0);
    EXPECT_EQ(buttonBox.width(), 358);
    EXPECT_NEAR(buttonBox.height(), 45, 1); // whole pixels around a fractional position
    EXPECT_GT(CountPixels(window.copy(buttonBox), qRgb(0x3a, 0x6a, 0xb0), 48), 5000)
        << "the button picture is drawn where it is clicked";
    Screenshots("result");
}

TEST_F(PageViewTest, SettingsSampleShowsATickedRightAnswerAndAnUntickedOne) {
    view.SetDefFontName(QStringLiteral("Times New Roman"));
    Load("sample.htm");
    ASSERT_EQ(view.Controls().size(), 2U);
    EXPECT_TRUE(view.Controls()[0].checked);
    EXPECT_FALSE(view.Controls()[1].checked);
    EXPECT_TRUE(view.Images().empty());
    const QTextCharFormat right = FormatOf(view, "правильный ответ 1");
    EXPECT_TRUE(right.fontItalic());
    EXPECT_EQ(right.fontWeight(), QFont::Bold);
    EXPECT_EQ(right.fontFamilies().toStringList(), QStringList{QStringLiteral("Times New Roman")});
    Screenshots("sample");
}

TEST_F(PageViewTest, ProtocolWindowShowsTheTableWithoutImages) {
    // As the protocol window sets up its view.
    view.SetViewImages(false);
    view.SetNoSelect(false);
    view.SetDefFontName(QStringLiteral("Times New Roman"));
    view.SetDefFontSize(8);
    view.resize(575, 330);
    Load("protocol.htm");
    EXPECT_TRUE(view.Layout().BackgroundImage().isNull());
    EXPECT_EQ(view.Layout().Background(), QColor(0xDD, 0xDD, 0xDD));
    const GridTable* table = FirstGrid(view);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->RowCount(), 4U);
    EXPECT_EQ(table->ColumnCount(), 7U);
    EXPECT_EQ(table->CellText(0, 0), "Тестируемый(ая)");
    EXPECT_EQ(table->CellText(2, 5), "100,00");
    EXPECT_LE(table->Size().width(), view.viewport()->width()) << "the table fits the window";
    SaveScreenshot(view.grab().toImage(), "protocol_window");
}

TEST_F(PageViewTest, ClearedViewShowsOnlyItsBackgroundFromTheTop) {
    view.SetDefBackground(QColor(0x12, 0x34, 0x56));
    view.resize(400, 200);
    Load("question.htm");
    ASSERT_FALSE(view.Controls().empty());
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    const unsigned loads = view.LoadCount();

    view.Clear();
    EXPECT_TRUE(view.Controls().empty());
    EXPECT_TRUE(view.Layout().Blocks().empty());
    EXPECT_EQ(view.Document().Body(), NoNode);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    EXPECT_GT(view.LoadCount(), loads); // what was built from the old page knows it is gone
    EXPECT_FALSE(view.FocusedObject());
    const QImage shown = view.viewport()->grab().toImage();
    EXPECT_EQ(test::CountPixels(shown, qRgb(0x12, 0x34, 0x56), 0), shown.width() * shown.height());

    Load("question.htm"); // and the next page shows as after any other
    EXPECT_FALSE(view.Controls().empty());
}

TEST_F(PageViewTest, DefaultFontTakesEffectWithTheNextDocument) {
    Load("sample.htm");
    const int before = FormatOf(view, "неправильный").property(QTextFormat::FontPixelSize).toInt();
    EXPECT_EQ(before, 16); // 12 points
    view.SetDefFontSize(24);
    EXPECT_EQ(FormatOf(view, "неправильный").property(QTextFormat::FontPixelSize).toInt(), before);
    Load("sample.htm");
    EXPECT_EQ(FormatOf(view, "неправильный").property(QTextFormat::FontPixelSize).toInt(), 32);
}

TEST_F(PageViewTest, InputsAreTheControlsTheirTypeNames) {
    view.LoadFromString("<input type=' CheckBox '><input type=RADIO name=r><input type=hidden>"
                        "<input><input type=Submit value=x><input type=file>"
                        "<input type='&nbsp;checkbox&#9;'><input type='check box'>");
    const HtmlControlKind expected[] = {HtmlControlKind::CheckBox, HtmlControlKind::Radio,
                                        HtmlControlKind::Text,     HtmlControlKind::Button,
                                        HtmlControlKind::Other,    HtmlControlKind::CheckBox,
                                        HtmlControlKind::Other};
    ASSERT_EQ(view.Controls().size(), std::size(expected)); // the hidden one is none
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(view.Controls()[i].kind, expected[i]) << i;
}

TEST_F(PageViewTest, PagesFromCarelessBaseTextsStayUsable) {
    // Answers that open tables and never close them nest the tables twenty deep; Qt's table
    // layout time doubles per level, so the deep ones become paragraphs.
    std::string nested;
    for (int i = 1; i <= 20; ++i)
        nested += "<table border=1><tr><td><input type=checkbox value=" + std::to_string(i) + ">";
    view.LoadFromString(nested + "x");
    ASSERT_EQ(view.Controls().size(), 20U);
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(view.ControlRect(i).isEmpty()) << i;

    // A plain table with a style per cell.
    std::string styled = "<table>";
    for (int i = 0; i < 1500; ++i)
        styled += "<tr><td><font color=#" + std::to_string(100000 + i) + ">" + std::to_string(i);
    view.LoadFromString(styled + "</table>");
    const GridTable* table = FirstGrid(view);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->RowCount(), 1500U);
    EXPECT_EQ(table->CellText(1499, 0), "1499");
}

TEST_F(PageViewTest, CharactersOutsideWindows1251ShowAsThemselves) {
    // As a base holds them: typed as references or made so by the loader from a UTF-8 base;
    // the name as the registration keeps it.
    const struct {
        const char* reference;
        const char* character;
    } cases[] = {
        {"&#8804;", "≤"}, {"&ge;", "≥"}, {"&#960;", "π"}, {"&#x221A;", "√"},  {"&frac12;", "½"},
        {"&#8776;", "≈"}, {"\x88", "€"}, {"&euro;", "€"}, {"&#119909;", "𝑥"}, {"&#x1D465;", "𝑥"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.character);
        const std::string ref = c.reference;
        QuestionBase base;
        base.Discipline = Utf8ToCp1251("Алгебра ") + ref;
        base.Questions.push_back({"a " + ref + " b", {{"x " + ref + " 3", true}, {"y", false}}});
        const Examinee examinee{Utf8ToCp1251WithReferences(std::string("Ли ") + c.character),
                                Utf8ToCp1251WithReferences(c.character)};
        TestAttempt attempt;
        attempt.CurrentQuestion = attempt.AskedCount = 1;
        for (const bool review : {false, true}) {
            attempt.ReviewMode = review;
            view.LoadFromString(
                PageBytes(ComposeQuestionPage(base, examinee, attempt, Settings{}, {1, 2})));
            const std::string text = LaidOutText(view);
            const std::string ch = c.character;
            EXPECT_NE(text.find("a " + ch + " b"), std::string::npos) << text;
            EXPECT_NE(text.find("x " + ch + " 3"), std::string::npos) << text;
            EXPECT_NE(text.find("Дисциплина: Алгебра " + ch + "\n"), std::string::npos) << text;
            EXPECT_NE(text.find("Пользователь: Ли " + ch + " (" + ch + ")\n"), std::string::npos)
                << text;
            EXPECT_EQ(text.find('?'), std::string::npos) << text;
            const GlyphCount glyphs = CountGlyphs(view);
            EXPECT_GE(glyphs.all, 10); // the question and its answers
            EXPECT_EQ(glyphs.missing, 0) << "a font that has the character draws it";
        }
    }
    // All of them on one page, to be looked at.
    std::string page = "<html><body><h2>";
    for (const auto& c : cases)
        page += std::string(" x ") + c.reference;
    page += "</h2><table border=1><tr>";
    for (const auto& c : cases)
        page += std::string("<td>") + c.reference;
    view.LoadFromString(page + "</table></body></html>");
    SaveScreenshot(view.RenderPage(800), "characters_outside_windows1251");
}

TEST_F(PageViewTest, TableTextWrapsAndIsDrawnAtTheWidthQtGivesIt) {
    // Each text alone in a cell, laid out a little wider and a little narrower than Qt measures
    // it in the same font, kerned: one line, then two, drawn within the measure. (The table kerns
    // by the font's pair table, which Qt's shaping matches to a 64th of a pixel a pair; where a
    // pair follows a word and a space, as "р A", Qt may skip a pair the table kerns.)
    const struct {
        const char* before;
        const char* bold; // set in bold, between the two
        const char* after;
    } cases[] = {
        {"Ответ номер 12: сила, приложенная к телу под углом к горизонту, ТАК и Гг", "", ""},
        {"AVATAR Today WAVE To Yes Ty Vo LT PA: the quick brown fox jumps over", "", ""},
        {"", "Гражданская война; ТАК, Гг, Тт, Уу, Ту, ГУ, ДА, «Ура», Лучший ответ", ""},
        {"Какая из величин является ", "векторной", "? Ускорение, Вектор WAVE, «Ту»"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + c.bold + c.after);
        view.LoadFromString(std::string("<table cellpadding=0 cellspacing=0><tr><td>") +
                            Utf8ToCp1251(c.before) + "<b>" + Utf8ToCp1251(c.bold) + "</b>" +
                            Utf8ToCp1251(c.after) + "</table>");
        auto* table = const_cast<GridTable*>(FirstGrid(view));
        ASSERT_NE(table, nullptr);
        QFont font = table->TextFormat(c.before[0] != 0 ? c.before : c.bold)
                         .value_or(QTextCharFormat())
                         .font();
        font.setBold(false);
        QFont boldFont = font;
        boldFont.setBold(true);
        // Qt shapes each run of one format apart, so no pair is kerned across a format's edge.
        const double width = QFontMetricsF(font).horizontalAdvance(QString::fromUtf8(c.before)) +
                             QFontMetricsF(boldFont).horizontalAdvance(QString::fromUtf8(c.bold)) +
                             QFontMetricsF(font).horizontalAdvance(QString::fromUtf8(c.after));

        table->Layout(1e6);
        const double lineHeight = table->RowRect(0).height();
        table->Layout(width + 0.5);
        EXPECT_EQ(table->RowRect(0).height(), lineHeight) << "one line at " << width + 0.5;
        QImage picture(static_cast<int>(width) + 40, static_cast<int>(lineHeight) + 4,
                       QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            painter.translate(20, 2);
            table->Draw(painter, QRectF(0, 0, width + 1, lineHeight), false);
        }
        int inkLeft = picture.width();
        int inkRight = -1;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qGray(picture.pixel(x, y)) < 128) {
                    inkLeft = std::min(inkLeft, x - 20);
                    inkRight = std::max(inkRight, x - 20);
                }
        EXPECT_GE(inkLeft, -1);
        EXPECT_LE(inkRight, width + 1) << "drawn no wider than measured";
        EXPECT_GE(inkRight, width - 3) << "drawn no narrower than measured";

        table->Layout(width - 0.5);
        EXPECT_EQ(table->RowRect(0).height(), 2 * lineHeight) << "two lines at " << width - 0.5;
    }
}

// Where ink stands on a page: each band of rows holding ink (a line of text) with its leftmost
// and rightmost inked column.
struct InkBand {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
};

std::vector<InkBand> InkBandsOf(const QImage& page) {
    std::vector<InkBand> bands;
    bool inBand = false;
    for (int y = 0; y < page.height(); ++y) {
        int left = page.width();
        int right = -1;
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 160) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        if (right < 0) {
            inBand = false;
            continue;
        }
        if (!inBand)
            bands.push_back({y, y, left, right});
        inBand = true;
        InkBand& band = bands.back();
        band.bottom = y;
        band.left = std::min(band.left, left);
        band.right = std::max(band.right, right);
    }
    return bands;
}

TEST_F(PageViewTest, PlainParagraphsStandWhereTheTextEngineWouldPutThem) {
    // The body's paragraphs of plain styled text are laid out by the tables' line code; inside a
    // division the same paragraphs go to Qt's text engine. Both put each line at the same height
    // (fonts of different heights in a line, a line break in a larger font, collapsed margins)
    // and wrap at the same places (blanks, after a hyphen or a slash); a blank is not kerned with
    // the letter after it. The glyphs may stand a fraction of a pixel apart along a line.
    const struct {
        const char* body;
        std::vector<int> widths;
    } pages[] = {
        {"<h2>Какая из величин является <b>векторной</b>? Вопрос 1</h2><br>", {800, 300}},
        {"<h2>Получает ли браузер веб-страницы и/или файлы?</h2>", {400, 330, 300}},
        {"<p><font face=\"Times New Roman\" size=+3>при A = <i>истина</i> и при Y = "
         "ложь</font></p>",
         {800}},
        {"<h1 align=center>AVATAR <i>курсив</i> <font size=+1 color=red>цвет</font></h1>"
         "Текст в теле, <u>подчёркнутый</u> и <s>зачёркнутый</s><br>вторая строка<br>",
         {800, 300}},
        {"<h3>Дан фрагмент:<br><tt>a := 5; b := a * 2 + 1;</tt><br>Чему равно <big>b</big>?</h3>"
         "<p align=right>Абзац справа, в нём много слов для переноса на узких окнах</p>"
         "<p>ещё абзац</p><h6>шестой</h6>",
         {800, 300}},
    };
    for (const auto& [body, widths] : pages) {
        for (const int width : widths) {
            SCOPED_TRACE(std::string(body) + " at " + std::to_string(width));
            view.LoadFromString("<html><body>" + Utf8ToCp1251(body) + "</body></html>");
            ASSERT_FALSE(view.Layout().Blocks().empty());
            const auto* paragraphs =
                dynamic_cast<const GridTable*>(view.Layout().Blocks().front().get());
            ASSERT_TRUE(paragraphs != nullptr && paragraphs->HoldsParagraphs());
            const std::vector<InkBand> ours = InkBandsOf(view.RenderPage(width));

            view.LoadFromString("<html><body><div>" + Utf8ToCp1251(body) + "</div></body></html>");
            ASSERT_NE(dynamic_cast<const FlowBlock*>(view.Layout().Blocks().front().get()),
                      nullptr);
            const std::vector<InkBand> engine = InkBandsOf(view.RenderPage(width));

            ASSERT_EQ(ours.size(), engine.size());
            for (size_t i = 0; i < ours.size(); ++i) {
                SCOPED_TRACE("line " + std::to_string(i));
                EXPECT_EQ(ours[i].top, engine[i].top);
                EXPECT_EQ(ours[i].bottom, engine[i].bottom);
                EXPECT_NEAR(ours[i].left, engine[i].left, 1);
                EXPECT_NEAR(ours[i].right, engine[i].right, 1);
            }
        }
    }
}

TEST_F(PageViewTest, LinesUnderAndThroughTableTextStayOnTheirRows) {
    view.LoadFromString(Utf8ToCp1251("<table cellpadding=0 cellspacing=0>"
                                     "<tr><td><u>ПОДЧЁРКНУТЫЙ ТЕКСТ AVATAR</u>"
                                     "<tr><td><s>ЗАЧЁРКНУТЫЙ ТЕКСТ AVATAR</s></table>"));
    auto* table = const_cast<GridTable*>(FirstGrid(view));
    ASSERT_NE(table, nullptr);
    table->Layout(600);
    // Drawn lower on a picture, as a table below others is: the lines move with their text.
    constexpr int Top = 100;
    QImage picture(600, Top + static_cast<int>(table->Size().height()) + 40, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.translate(0, Top);
        table->Draw(painter, QRectF(0, 0, 600, table->Size().height()), false);
    }
    // A line is a row of the picture dark over most of the text's width.
    std::vector<int> lines;
    for (int y = 0; y < picture.height(); ++y) {
        int run = 0;
        int longest = 0;
        for (int x = 0; x < picture.width(); ++x) {
            run = qGray(picture.pixel(x, y)) < 128 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest > 0.9 * table->Size().width())
            lines.push_back(y - Top);
    }
    ASSERT_FALSE(lines.empty());
    const QRectF underlined = table->RowRect(0);
    const QRectF struck = table->RowRect(1);
    for (const int y : lines) {
        const bool under =
            y >= underlined.top() + 0.7 * underlined.height() && y < underlined.bottom();
        const bool through =
            y >= struck.top() + 0.3 * struck.height() && y < struck.top() + 0.8 * struck.height();
        EXPECT_TRUE(under || through) << "a line at " << y;
    }
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](int y) {
        return y > underlined.top() && y < underlined.bottom();
    }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](int y) { return y > struck.top() && y < struck.bottom(); }));
}

TEST(GlyphAdvances, RunsMeasuredFromTheCachesEqualTheFontEngine) {
    // The test pages' texts in the fonts tables use, cut into runs of several lengths so that
    // later runs are measured from what earlier ones taught; each advance must be the engine's
    // own, kerning included, to the bit.
    std::u32string texts = U"AVATAR Today WAVE To Yes Ty Vo LT PA «Ту» ТАК Гг";
    for (const char* name : {"question.htm", "protocol.htm", "sample.htm", "result.htm"})
        texts += U' ' + ToQString(ParseHtml(ReadPage(name)).TextOf(0)).toStdU32String();
    for (const bool bold : {false, true}) {
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(16);
        font.setBold(bold);
        font.setKerning(false);
        const QRawFont raw = QRawFont::fromFont(font);
        QList<quint32> glyphs = raw.glyphIndexesForString(QString::fromStdU32String(texts));
        glyphs.removeAll(0);
        GlyphAdvances cached(raw);
        int kernedPairs = 0;
        for (const qsizetype length : {3, 1, 40, 7, 200}) {
            for (qsizetype at = 0; at + length <= glyphs.size(); at += length) {
                std::vector<QPointF> engine(static_cast<size_t>(length));
                raw.advancesForGlyphIndexes(glyphs.data() + at, engine.data(),
                                            static_cast<int>(length), QRawFont::KernedAdvances);
                std::vector<float> measured(static_cast<size_t>(length));
                cached.Measure(glyphs.data() + at, static_cast<size_t>(length), measured.data());
                for (size_t i = 0; i < measured.size(); ++i) {
                    ASSERT_EQ(measured[i], static_cast<float>(engine[i].x()))
                        << "bold " << bold << ", run of " << length << " at " << at + i;
                    QPointF plain;
                    raw.advancesForGlyphIndexes(glyphs.data() + at + i, &plain, 1);
                    kernedPairs += plain != engine[i] ? 1 : 0;
                }
            }
        }
        EXPECT_GT(kernedPairs, 0) << "the texts meet pairs the font kerns";
    }
}

} // namespace
} // namespace qv
