#pragma once
// The generated pages: welcome, question and result. A page is composed as a list of lines, and
// its bytes are every line followed by CR LF (windows-1251, as the view reads them).
//
// Texts from the base (discipline, question, answers) and the mark are the teacher's HTML and go
// in as they are; the examinee's name and group are typed at the station and are escaped, so
// that nobody can put markup into a page or the protocol by registering under it.

#include "htmlview/PageText.h"
#include "session/Random.h"
#include "session/vars.h"
#include "settings/Settings.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The review button's image, named by bare file name (written beside the page while it loads),
// the OnClick text of the answer check boxes and the alt text of the review button image.
inline constexpr std::string_view ReviewButtonImageFile = "333.gif";
inline constexpr std::string_view AnswerCheckBoxOnClick = "display";
inline constexpr std::string_view ReviewImageAlt = "wencwewvdbmy";

[[nodiscard]] PageLines ComposeWelcomePage();

// A fresh random order of the answers 1 to answerCount, drawn anew for every show of a page.
[[nodiscard]] std::vector<int> DrawAnswerOrder(RandomSource& random, int answerCount);

// One answer as a question page shows it. MarkedRight is set only on a review page.
struct ShownAnswer {
    int Number = 0; // the answer's number in the question, as the page's check box carries it
    std::string Text;
    bool Ticked = false;
    bool MarkedRight = false;

    bool operator==(const ShownAnswer&) const = default;
};

// What a question page shows: texts, the answers in the order shown, ticks and the counter.
struct QuestionPageModel {
    std::string Discipline;
    qv::Examinee Examinee;
    std::string QuestionText;
    std::vector<ShownAnswer> Answers; // answers without text are left out
    int Current = 0;
    int Count = 0;
    bool Review = false;

    bool operator==(const QuestionPageModel&) const = default;
};

// The model of question attempt.CurrentQuestion with its answers in answerOrder; the right
// answers are marked only in review mode.
[[nodiscard]] QuestionPageModel QuestionPage(const QuestionBase& base, const Examinee& examinee,
                                             const TestAttempt& attempt,
                                             const std::vector<int>& answerOrder);

// The page of a question model; the right answers of a review are set in bold italics. The page
// colours are the settings' texts.
[[nodiscard]] PageLines ComposeQuestionPage(const QuestionPageModel& model,
                                            const Settings& settings);
[[nodiscard]] PageLines ComposeQuestionPage(const QuestionBase& base, const Examinee& examinee,
                                            const TestAttempt& attempt, const Settings& settings,
                                            const std::vector<int>& answerOrder);

// Records a click on an answer check box: valueText is the box's value attribute (the answer's
// number in the base). Throws EConvertError when it is no number; a number that names no answer
// of the question changes nothing and gives false.
[[nodiscard]] bool RecordTick(Question& question, std::string_view valueText, bool checked);
[[nodiscard]] bool RecordTick(Question& question, int number, bool checked);

// A line of plain windows-1251 text shown small below the mark on the result page.
[[nodiscard]] std::string PageNoteLine(std::string_view text);
// The settings dialog's sample question page in the settings' colours: a heading, a ticked answer
// in bold italics and an unticked one.
[[nodiscard]] PageLines ComposeSamplePage(const Settings& settings);

// note: lines of HTML shown below the mark (PageNoteLine), or empty.
[[nodiscard]] PageLines ComposeResultPage(const Examinee& examinee, std::string_view percentText,
                                          std::string_view markText, bool showReviewButton,
                                          std::string_view note = {});

} // namespace qv
