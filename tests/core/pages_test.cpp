/*
 * Checks the station's page texts as lists of windows-1251 lines: PageBytes joining lines with
 * CRLF, the two HTML escapers, and the welcome, question, result and settings-sample pages line by
 * line. It also checks the shuffled answer order and RecordTick, which records a tick from a check
 * box's value. Expected lines are written in UTF-8 and converted with Utf8ToCp1251, so every
 * comparison is byte for byte in the page's code page. The question-page fixture builds a base of
 * two questions, the second with four answers, and points the attempt at that second question.
 */
#include "common/Cp1251.h"
#include "common/Errors.h"
#include "session/Pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace qv {
namespace {

// Converts each line on its own, so expected pages can be written as UTF-8 literals yet compared
// with composed windows-1251 lines.
PageLines Cp1251Lines(std::initializer_list<const char*> utf8Lines) {
    PageLines lines;
    for (const char* line : utf8Lines)
        lines.push_back(Utf8ToCp1251(line));
    return lines;
}

TEST(PageBytes, EveryLineEndsWithCrLf) {
    // CRLF follows every line, the last one included, and an empty line still yields its CRLF; no
    // lines give no bytes at all.
    EXPECT_EQ(PageBytes({"<a>", "", "b"}), "<a>\r\n\r\nb\r\n");
    EXPECT_EQ(PageBytes({}), "");
}

TEST(EscapeHtml, EscapesMarkupCharacters) {
    EXPECT_EQ(EscapeHtml(R"(<td>A & "B"</td>)"), "&lt;td&gt;A &amp; &quot;B&quot;&lt;/td&gt;");
    // Apostrophes are left as they are, unlike double quotes, and Cyrillic bytes pass through
    // unchanged.
    EXPECT_EQ(EscapeHtml(Utf8ToCp1251("Иванов И.И. 'ИТ'")), Utf8ToCp1251("Иванов И.И. 'ИТ'"));
    // Existing entities are not recognised: the ampersand is always escaped, so text escaped twice
    // grows again.
    EXPECT_EQ(EscapeHtml("&amp;"), "&amp;amp;");
    EXPECT_EQ(EscapeHtml("&#8804;"), "&amp;#8804;");
}

// Only a decimal reference closed by ";" survives, as typed text uses those for characters
// windows-1251 lacks. "&#;", "&#12" without its semicolon and the hex "&#x41;" all get their
// ampersand escaped, like a bare "&".
TEST(EscapeTypedText, KeepsTheReferencesOfCharactersOutsideTheCodePage) {
    const struct {
        std::string typed;
        std::string html;
    } cases[] = {
        {Utf8ToCp1251WithReferences("Ли ≤ π 𝑥"), Utf8ToCp1251("Ли") + " &#8804; &#960; &#119909;"},
        {"<&#60;>", "&lt;&#60;&gt;"},
        {"A&B &amp; &#; &#12 &#x41;", "A&amp;B &amp;amp; &amp;#; &amp;#12 &amp;#x41;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeTypedText(c.typed), c.html) << c.typed;
}

TEST(WelcomePage, LinesAsComposed) {
    const PageLines page = ComposeWelcomePage();
    // Nineteen lines: six of head, one font line checked only by its ends, then twelve of tail
    // (indices 7 to 18).
    ASSERT_EQ(page.size(), 19U);
    const PageLines head = Cp1251Lines({
        R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN">)",
        "<html><head><title>Untitled</title>",
        R"(<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">)",
        "</head>",
        R"(<body bgcolor="white" text="black" background="file://gray2.jpg">)",
        R"(<h1 align="center">Quorvalen version 1.0b</h1><center>)",
    });
    EXPECT_EQ(PageLines(page.begin(), page.begin() + 6), head);
    EXPECT_TRUE(page[6].starts_with(R"(<font size="-3" color="#000088">)")) << page[6];
    EXPECT_TRUE(page[6].ends_with("</font></center>")) << page[6];
    const PageLines tail = Cp1251Lines({
        R"(&nbsp;<hr align="center">)",
        "<ul><li> позволяет загружать базы с <b>512</b> вопросами",
        "<li> максимальное количество ответов на один вопрос - <b>20</b>",
        "<li> возможна выборка нескольких ответов",
        "<li> регистрация пользователя при каждом прохождении теста",
        "<li> ведение протокола тестирования",
        "<li> кодирование баз с вопросами",
        "<li> блокировка системных параметров паролем",
        "<li> используется криптостойкий алгоритм шифрования",
        "<li> доступно использование HTML тэгов",
        "<li> в следующих версиях ожидается также вывод графических файлов в вопросы и "
        "ответы</li></ul>",
        "</body></html>",
    });
    EXPECT_EQ(PageLines(page.begin() + 7, page.end()), tail);
}

class QuestionPageTest : public testing::Test {
protected:
    QuestionPageTest() {
        // The discipline carries markup, and the expected page shows it unescaped inside <b>. The
        // examinee's name and group, below, come out escaped.
        base.Discipline = "<i>" + Utf8ToCp1251("Физика") + "</i>";
        Question question;
        question.Text = Utf8ToCp1251("Что такое <b>сила</b>?");
        // Judging by the expected pages, the first flag marks a right answer (bold italic in
        // review) and the second a chosen one (a checked box). The third answer's empty text keeps
        // it off the page.
        question.Answers = {{Utf8ToCp1251("Векторная величина"), true, false},
                            {Utf8ToCp1251("Скаляр"), false, true},
                            {"", true, false},
                            {Utf8ToCp1251("Мера взаимодействия"), true, true}};
        // The empty first question puts the tested one at number 2, which CurrentQuestion names,
        // so the attempt counts questions from 1.
        base.Questions = {Question{}, question};
        examinee = {R"(<b>Ivanov</b> & "Co")", Utf8ToCp1251("ИТ-1")};
        attempt.CurrentQuestion = 2;
    }

    QuestionBase base;
    Examinee examinee;
    TestAttempt attempt;
    Settings settings;
};

// The order lists answer numbers from 1 in display order. Number 3 has empty text and gets no row,
// so the rows follow 4, 1, 2. Each box's value is its answer number, not its row number.
TEST_F(QuestionPageTest, LinesAsComposed) {
    const PageLines expected = Cp1251Lines({
        "<HTML>",
        "<HEAD>",
        "<TITLE></TITLE>",
        R"(<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">)",
        "</HEAD>",
        R"(<BODY text="000000" bgcolor="b1dcbb">)",
        R"(<TABLE CELLPADDING=5 VALIGN="CENTER" WIDTH="100%">)",
        R"(<TR ALIGN="LEFT"><TD><font size="-1">Дисциплина: <b><i>Физика</i></b></font></td>)",
        R"(<TD align=RIGHT><font size="-1">Пользователь: <b>&lt;b&gt;Ivanov&lt;/b&gt; &amp; )"
        R"(&quot;Co&quot; (ИТ-1)</b></font></td>)",
        "</table>",
        "<H2>Что такое <b>сила</b>?</H2>",
        "<BR>",
        R"(<TABLE CELLPADDING=5 VALIGN="CENTER">)",
        R"(<TR ALIGN="LEFT">)",
        "<TD>",
        R"(<input type="checkbox" name="ans" value="4" OnClick="display" checked)",
        R"(<img src="file://space.gif">)",
        "<TD>",
        "Мера взаимодействия",
        R"(<TR ALIGN="LEFT">)",
        "<TD>",
        R"(<input type="checkbox" name="ans" value="1" OnClick="display")",
        R"(<img src="file://space.gif">)",
        "<TD>",
        "Векторная величина",
        R"(<TR ALIGN="LEFT">)",
        "<TD>",
        R"(<input type="checkbox" name="ans" value="2" OnClick="display" checked)",
        R"(<img src="file://space.gif">)",
        "<TD>",
        "Скаляр",
        "</TABLE>",
        "</BODY>",
        "</HTML>",
    });
    // Answer 3 has no text and gets no row.
    EXPECT_EQ(ComposeQuestionPage(base, examinee, attempt, settings, {4, 3, 1, 2}), expected);
}

TEST_F(QuestionPageTest, ReviewMarksRightAnswersAndColoursComeFromSettings) {
    settings.FontColor = "112233";
    settings.BackColor = "ffffff";
    attempt.ReviewMode = true;
    // With order {2, 1, 4, 3} the rows are Скаляр, Векторная величина, Мера взаимодействия. A
    // 13-line head comes first and each answer row takes six lines, so the texts sit at 18, 24 and
    // 30. In review, right answers' texts are wrapped in <b><i>.
    const PageLines page = ComposeQuestionPage(base, examinee, attempt, settings, {2, 1, 4, 3});
    // The body's text and background colours come straight from FontColor and BackColor.
    EXPECT_EQ(page[5], R"(<BODY text="112233" bgcolor="ffffff">)");
    const std::vector<std::string> answerTexts{page[18], page[24], page[30]};
    EXPECT_EQ(answerTexts, (std::vector<std::string>{
                               Utf8ToCp1251("Скаляр"),
                               "<b><i>" + Utf8ToCp1251("Векторная величина") + "</i></b>",
                               "<b><i>" + Utf8ToCp1251("Мера взаимодействия") + "</i></b>"}));
}

// Question 1 is the empty Question{}. The answer table keeps its opening and closing lines with
// nothing between them, and a cleared discipline still leaves its empty <b></b>.
TEST_F(QuestionPageTest, QuestionWithoutAnswersHasAnEmptyTable) {
    attempt.CurrentQuestion = 1;
    base.Discipline.clear();
    const PageLines page = ComposeQuestionPage(base, examinee, attempt, settings, {});
    // Sixteen lines: the 13 head lines through the table's opening at 12, its close at 13, then
    // </BODY> and </HTML>.
    ASSERT_EQ(page.size(), 16U);
    EXPECT_EQ(
        page[7],
        Utf8ToCp1251(R"(<TR ALIGN="LEFT"><TD><font size="-1">Дисциплина: <b></b></font></td>)"));
    EXPECT_EQ(page[12], R"(<TABLE CELLPADDING=5 VALIGN="CENTER">)");
    EXPECT_EQ(page[13], "</TABLE>");
}

TEST(DrawAnswerOrder, EveryPermutationEquallyLikely) {
    ClockRandom random(12345);
    // Every n from 0 to MaxAnswers must give a permutation of 1..n: sorted, it reads 1, 2, ..., n,
    // and n = 0 gives an empty order.
    for (int n = 0; n <= MaxAnswers; ++n) {
        std::vector<int> order = DrawAnswerOrder(random, n);
        std::sort(order.begin(), order.end());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(order[static_cast<size_t>(i)], i + 1) << "n = " << n;
    }
    std::map<std::vector<int>, int> seen;
    // 6000 draws of three answers: all 3! = 6 orders must appear, each within 150 of the expected
    // 1000.
    for (int i = 0; i < 6000; ++i)
        ++seen[DrawAnswerOrder(random, 3)];
    ASSERT_EQ(seen.size(), 6U);
    for (const auto& [order, count] : seen)
        EXPECT_NEAR(count, 1000, 150);
}

// Values are answer numbers from 1, so "2" sets Answers[1], and a false tick clears it. A number
// outside 1..count returns false and changes nothing. A value that is not a number throws
// EConvertError instead of returning false.
TEST(RecordTick, SetsTheAnswerNamedByTheValue) {
    Question question;
    question.Answers.resize(3);
    EXPECT_TRUE(RecordTick(question, "2", true));
    EXPECT_TRUE(question.Answers[1].Chosen);
    EXPECT_FALSE(question.Answers[0].Chosen);
    EXPECT_TRUE(RecordTick(question, "2", false));
    EXPECT_FALSE(question.Answers[1].Chosen);
    for (const char* outside : {"0", "4", "20", "-1"}) {
        EXPECT_FALSE(RecordTick(question, outside, true)) << outside;
        for (const Answer& answer : question.Answers)
            EXPECT_FALSE(answer.Chosen);
    }
    EXPECT_THROW((void)RecordTick(question, "x1", true), EConvertError);
}

TEST(ResultPage, LinesAsComposed) {
    const Examinee examinee{Utf8ToCp1251("Петров <Пётр>"), "A&B"};
    // The name and group are escaped, but the mark's markup and the percentage text go in as
    // given.
    const PageLines withButton = ComposeResultPage(examinee, "87,50", "<b>4</b>", true);
    const PageLines expected = Cp1251Lines({
        R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN">)",
        "<html><head><title>Untitled</title>",
        R"(<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">)",
        "</head>",
        R"(<body bgcolor="white" text="black" background="file://gray2.jpg">)",
        R"(<h1 align="center"><font color="#880000">Петров &lt;Пётр&gt; (A&amp;B)</font><br>)",
        "Результаты тестирования:</h1><center>",
        R"(&nbsp;<hr align="center">)",
        R"(<center><font size ="+1">Вы набрали <font size="+3" color="#000088"><b>87,50</b></font> процентов<br>)",
        "Это соответствует оценке:</font></center>",
        R"(<p align = "center"><font size="+3" color="#000088"><b><b>4</b></b></font></p>)",
        R"(<hr align="center">)",
        "&nbsp;",
        "<p></p>",
        R"(<Img src="file://333.gif" align="center" Active alt="wencwewvdbmy"><br>)",
        "&nbsp;",
        "<p></p>",
        R"(<center><font size ="1">Нажмите кнопку "Начать" для повторного прохождения теста.</font></center>)",
        "</body></html>",
    });
    EXPECT_EQ(withButton, expected);

    PageLines withoutButton = expected;
    // Without the button, indices 13 to 16 go: the <p></p> before the image button, the button,
    // and the &nbsp; and <p></p> after it. The &nbsp; at 12 and the closing hint stay.
    withoutButton.erase(withoutButton.begin() + 13, withoutButton.begin() + 17);
    EXPECT_EQ(ComposeResultPage(examinee, "87,50", "<b>4</b>", false), withoutButton);
}

TEST(Pages, SettingsSamplePageUsesTheSettingsColours) {
    Settings settings;
    settings.BackColor = "FF0000";
    settings.FontColor = "00FF00";
    const std::vector<std::string> page = ComposeSamplePage(settings);
    ASSERT_EQ(page.size(), 22u);
    EXPECT_EQ(page[4], R"(<body bgcolor="FF0000" text="00FF00">)");
    EXPECT_EQ(page[5], Utf8ToCp1251(R"(<h2 align="left">Вопрос</h2>)"));
    // The two box lines are closed by the next line's ">", as on the question pages.
    EXPECT_EQ(page[9].back(), 'd');
    EXPECT_EQ(page[15].back(), '"');
    // The sample page opens with DocTypeLine, so its bytes start with that line and its CRLF.
    EXPECT_EQ(PageBytes(page).substr(0, DocTypeLine.size() + 2), std::string(DocTypeLine) + "\r\n");
}

} // namespace
} // namespace qv
