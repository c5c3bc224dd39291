/*
 * Builds the program's HTML pages as lists of windows-1251 lines: the welcome page, the question
 * page, the result page and a sample of the question page's look. A question page is made in two
 * steps: QuestionPage checks the numbers and gathers what is shown into a QuestionPageModel, and
 * ComposeQuestionPage writes the lines from that model. Each answer box on a question page carries
 * the answer's number in the base, not its shown place. So when that value text comes back,
 * RecordTick ticks the right answer whatever the drawn order. Russian text is written in UTF-8 and
 * converted with Utf8ToCp1251.
 */
#include "session/Pages.h"

#include "common/Cp1251.h"
#include "session/Grading.h"

#include <stdexcept>

namespace qv {
namespace {

std::string BackgroundBody() {
    return R"(<body bgcolor="white" text="black" background="file://)" +
           std::string(BackgroundImageFile) + R"(">)";
}

// Writes the six lines of one answer row; ComposeQuestionPage reserves space on that count. The
// answer text goes in unescaped, so HTML tags in a base answer take effect.
void AddAnswerRow(PageLines& page, const ShownAnswer& answer) {
    page.emplace_back(R"(<TR ALIGN="LEFT">)");
    page.emplace_back("<TD>");
    // The box line has no ">" of its own: the view ends the element at the next line's ">",
    // so the spacer image never comes into being.
    std::string box = R"(<input type="checkbox" name="ans" value=")";
    box.reserve(box.size() + 64);
    box += std::to_string(answer.Number);
    box += R"(" OnClick=")";
    box += AnswerCheckBoxOnClick;
    // The box comes back ticked for an answer already chosen, so returning to a question shows its
    // earlier ticks.
    box += answer.Ticked ? "\" checked" : "\"";
    page.push_back(std::move(box));
    page.emplace_back(R"(<img src="file://space.gif">)");
    page.emplace_back("<TD>");
    // The bold italic appears only when QuestionPage set MarkedRight, which it does only in review
    // mode.
    page.push_back(answer.MarkedRight ? "<b><i>" + answer.Text + "</i></b>" : answer.Text);
}

} // namespace

PageLines ComposeWelcomePage() {
    PageLines page = StandardHeadLines();
    page.insert(page.end(),
                {
                    BackgroundBody(),
                    R"(<h1 align="center">Quorvalen version )" + std::string(ShownVersion) +
                        "</h1><center>",
                    R"(<font size="-3" color="#000088">)" +
                        Utf8ToCp1251("программа компьютерного тестирования") + "</font></center>",
                    R"(&nbsp;<hr align="center">)",
                });
    // Each feature is a UTF-8 literal, converted to windows-1251 and written as its own "<li>"
    // line.
    const char* const features[] = {
        "позволяет загружать базы с <b>512</b> вопросами",
        "максимальное количество ответов на один вопрос - <b>20</b>",
        "возможна выборка нескольких ответов",
        "регистрация пользователя при каждом прохождении теста",
        "ведение протокола тестирования",
        "кодирование баз с вопросами",
        "блокировка системных параметров паролем",
        "используется криптостойкий алгоритм шифрования",
        "доступно использование HTML тэгов",
        "в следующих версиях ожидается также вывод графических файлов в вопросы и ответы",
    };
    for (const char* feature : features)
        page.push_back("<li> " + Utf8ToCp1251(feature));
    // Index 8 counts the head lines and the four lines added above it. The list therefore opens on
    // the first feature only while StandardHeadLines gives four lines. The last feature's line
    // closes the list.
    page[8].insert(0, "<ul>");
    page.back() += "</li></ul>";
    page.emplace_back("</body></html>");
    return page;
}

std::vector<int> DrawAnswerOrder(RandomSource& random, int answerCount) {
    return DrawDistinctNumbers(random, answerCount, answerCount);
}

QuestionPageModel QuestionPage(const QuestionBase& base, const Examinee& examinee,
                               const TestAttempt& attempt, const std::vector<int>& answerOrder) {
    const int current = attempt.CurrentQuestion;
    // CurrentQuestion counts from 1. A value outside the base throws std::out_of_range instead of
    // reading past the questions.
    if (current < 1 || current > base.QuestionCount())
        throw std::out_of_range("QuestionPage: no such question");
    const Question& question = base.Questions[static_cast<size_t>(current - 1)];
    // The initializer follows the model's field order: discipline, examinee, question text,
    // answers (filled below), current number, asked count and review mode.
    QuestionPageModel model{base.Discipline, examinee,           question.Text.Str(), {},
                            current,         attempt.AskedCount, attempt.ReviewMode};
    // Answers appear in answerOrder's order. A number outside 1 to AnswerCount throws. An answer
    // with empty text is left off the page, while the others keep their base numbers.
    for (const int number : answerOrder) {
        if (number < 1 || number > question.AnswerCount())
            throw std::out_of_range("QuestionPage: no such answer");
        const Answer& answer = question.Answers[static_cast<size_t>(number - 1)];
        if (!answer.Text.empty())
            model.Answers.push_back(
                {number, answer.Text.Str(), answer.Chosen, attempt.ReviewMode && answer.Right});
    }
    return model;
}

PageLines ComposeQuestionPage(const QuestionPageModel& model, const Settings& settings) {
    // The settings' colors, the discipline and the question text go in as they are; only the
    // examinee's name and group pass through EscapeTypedText.
    PageLines page{
        "<HTML>",
        "<HEAD>",
        "<TITLE></TITLE>",
        std::string(MetaCharsetLine),
        "</HEAD>",
        R"(<BODY text=")" + settings.FontColor + R"(" bgcolor=")" + settings.BackColor + R"(">)",
        R"(<TABLE CELLPADDING=5 VALIGN="CENTER" WIDTH="100%">)",
        R"(<TR ALIGN="LEFT"><TD><font size="-1">)" + Utf8ToCp1251("Дисциплина: ") + "<b>" +
            model.Discipline + "</b></font></td>",
        R"(<TD align=RIGHT><font size="-1">)" + Utf8ToCp1251("Пользователь: ") + "<b>" +
            EscapeTypedText(model.Examinee.ExamineeName) + " (" +
            EscapeTypedText(model.Examinee.ExamineeGroup) + ")</b></font></td>",
        "</table>",
        "<H2>" + model.QuestionText + "</H2>",
        "<BR>",
        R"(<TABLE CELLPADDING=5 VALIGN="CENTER">)",
    };
    page.reserve(page.size() + 6 * model.Answers.size() + 3);
    for (const ShownAnswer& answer : model.Answers)
        AddAnswerRow(page, answer);
    page.insert(page.end(), {"</TABLE>", "</BODY>", "</HTML>"});
    return page;
}

PageLines ComposeQuestionPage(const QuestionBase& base, const Examinee& examinee,
                              const TestAttempt& attempt, const Settings& settings,
                              const std::vector<int>& answerOrder) {
    // The model is built first, so an out-of-range question or answer throws before any line is
    // written.
    return ComposeQuestionPage(QuestionPage(base, examinee, attempt, answerOrder), settings);
}

bool RecordTick(Question& question, std::string_view valueText, bool checked) {
    // A value text that is not a whole number throws EConvertError from ParseWholeNumber. A number
    // outside the answers returns false, as in the int overload.
    return RecordTick(question, ParseWholeNumber(valueText), checked);
}

bool RecordTick(Question& question, int number, bool checked) {
    // An out-of-range number changes nothing and returns false. Otherwise checked replaces Chosen,
    // so an untick clears an earlier tick.
    if (number < 1 || number > question.AnswerCount())
        return false;
    question.Answers[static_cast<size_t>(number - 1)].Chosen = checked;
    return true;
}

std::string PageNoteLine(std::string_view text) {
    return R"(<p align="center"><font size="-1">)" + EscapeHtml(text) + "</font></p>";
}

PageLines ComposeResultPage(const Examinee& examinee, std::string_view percentText,
                            std::string_view markText, bool showReviewButton,
                            std::string_view note) {
    PageLines page = StandardHeadLines();
    // percentText and markText are inserted as given, with no escaping.
    page.insert(page.end(),
                {
                    BackgroundBody(),
                    R"(<h1 align="center"><font color="#880000">)" +
                        EscapeTypedText(examinee.ExamineeName) + " (" +
                        EscapeTypedText(examinee.ExamineeGroup) + ")</font><br>",
                    Utf8ToCp1251("Результаты тестирования:</h1><center>"),
                    R"(&nbsp;<hr align="center">)",
                    R"(<center><font size ="+1">)" + Utf8ToCp1251("Вы набрали ") +
                        R"(<font size="+3" color="#000088"><b>)" + std::string(percentText) +
                        "</b></font>" + Utf8ToCp1251(" процентов") + "<br>",
                    Utf8ToCp1251("Это соответствует оценке:</font></center>"),
                    R"(<p align = "center"><font size="+3" color="#000088"><b>)" +
                        std::string(markText) + "</b></font></p>",
                });
    // The note is added unescaped, as a finished line such as PageNoteLine gives. An empty note
    // adds nothing.
    if (!note.empty())
        page.emplace_back(note);
    page.insert(page.end(), {R"(<hr align="center">)", "&nbsp;"});
    // The review button is an image line between spacing lines, present only when showReviewButton
    // is set.
    if (showReviewButton)
        page.insert(page.end(), {"<p></p>",
                                 R"(<Img src="file://)" + std::string(ReviewButtonImageFile) +
                                     R"(" align="center" Active alt=")" +
                                     std::string(ReviewImageAlt) + R"("><br>)",
                                 "&nbsp;", "<p></p>"});
    page.push_back(Utf8ToCp1251(R"(<center><font size ="1">Нажмите кнопку "Начать" для повторного )"
                                R"(прохождения теста.</font></center>)"));
    page.emplace_back("</body></html>");
    return page;
}

PageLines ComposeSamplePage(const Settings& settings) {
    // The box lines have no ">" of their own: the view ends each at the next line's ">", as on
    // the question pages, so the page looks as a question page does.
    PageLines page = StandardHeadLines();
    // Only the colors come from the settings. The two answers are fixed text, the first one ticked
    // and set off as a right answer is in review mode.
    page.insert(page.end(),
                {
                    R"(<body bgcolor=")" + settings.BackColor + R"(" text=")" + settings.FontColor +
                        R"(">)",
                    Utf8ToCp1251(R"(<h2 align="left">Вопрос</h2>)"),
                    R"(<TABLE CELLPADDING=5 VALIGN="CENTER">)",
                    R"(<TR ALIGN="LEFT">)",
                    "<TD>",
                    R"(<input type="checkbox" name="ans" value="1" OnClick="display" checked)",
                    R"(<img src="space.gif">)",
                    "<TD>",
                    Utf8ToCp1251("<b><i>правильный ответ 1</i></b>"),
                    R"(<TR ALIGN="LEFT">)",
                    "<TD>",
                    R"(<input type="checkbox" name="ans" value="1" OnClick="display")",
                    R"(<img src="space.gif">)",
                    "<TD>",
                    Utf8ToCp1251("неправильный ответ"),
                    "</TABLE>",
                    "</BODY>",
                    "</HTML>",
                });
    return page;
}

} // namespace qv
