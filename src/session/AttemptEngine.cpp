#include "session/AttemptEngine.h"

#include "session/Grading.h"
#include "session/TestAssembly.h"

#include <algorithm>
#include <climits>

namespace qv {

ControlStates AttemptEngine::Controls() const {
    const bool running = state_ == AttemptState::Running;
    const bool paging = running || state_ == AttemptState::Review;
    const Settings& settings = vars_.Settings;
    return {.Prev = paging && prevEnabled_,
            .Next = paging && nextEnabled_,
            .List = running,
            .Setup = !running,
            .Begin = !running,
            .End = running,
            .Exit = !running || !settings.EXIT,
            .Menus = !running && settings.Menu};
}

std::string AttemptEngine::CountdownNow() const {
    return TimeLimited() ? CountdownText(vars_.TestAttempt.TimeLeft) : NoTimeLimitText();
}

bool AttemptEngine::BaseLoaded() {
    if (vars_.TestAttempt.AskedCount < 1)
        return false;
    CloseFinishedAttempt(vars_.TestAttempt);
    state_ = AttemptState::Start;
    return true;
}

bool AttemptEngine::QuestionCountFits() const {
    return qv::QuestionCountFits(vars_.Settings.QwestCount, vars_.QuestionBase.QuestionCount());
}

void AttemptEngine::RefuseBegin() {
    vars_.TestAttempt.TestRunning = false;
    state_ = AttemptState::Finished;
}

void AttemptEngine::StartNavigation() {
    prevEnabled_ = false;
    nextEnabled_ = true;
}

void AttemptEngine::Begin(const qv::Examinee& examinee) {
    vars_.Examinee = examinee;
    StartAttempt(vars_.QuestionBase, vars_.TestAttempt, vars_.Settings.QwestCount,
                 vars_.Settings.Seconds, random_);
    const TestAttempt& attempt = vars_.TestAttempt;
    SetDeadline(attempt.TimeLimited ? time_.Now().WallSeconds + attempt.TimeLeft : 0);
    state_ = AttemptState::Running;
    StartNavigation();
}

void AttemptEngine::Continue(int askedCount, std::int64_t deadline) {
    TestAttempt& attempt = vars_.TestAttempt;
    attempt = TestAttempt{};
    attempt.TestRunning = true;
    attempt.Finished = false;
    attempt.AskedCount = askedCount;
    attempt.CurrentQuestion = 1;
    attempt.TimeLimited = deadline != 0;
    SetDeadline(deadline);
    state_ = AttemptState::Running;
    StartNavigation();
}

void AttemptEngine::MoveDeadline(std::int64_t deadline) {
    if (vars_.TestAttempt.TimeLimited && deadline != 0)
        SetDeadline(deadline);
}

void AttemptEngine::SetDeadline(std::int64_t deadline) {
    deadlineWall_ = deadline;
    if (deadline == 0)
        return;
    const TimeReading now = time_.Now();
    const std::int64_t left = std::clamp<std::int64_t>(deadline - now.WallSeconds, 0, INT_MAX);
    vars_.TestAttempt.TimeLeft = static_cast<int>(left);
    deadlineMonotonicMs_ = now.MonotonicMs + left * 1000;
}

bool AttemptEngine::PagesOpen() const {
    const TestAttempt& attempt = vars_.TestAttempt;
    return QuestionPagesAllowed(attempt) && attempt.CurrentQuestion >= 1 &&
           attempt.CurrentQuestion <= attempt.AskedCount &&
           attempt.AskedCount <= vars_.QuestionBase.QuestionCount();
}

bool AttemptEngine::Next() {
    TestAttempt& attempt = vars_.TestAttempt;
    if (!PagesOpen() || attempt.CurrentQuestion >= attempt.AskedCount)
        return false;
    ++attempt.CurrentQuestion;
    if (attempt.CurrentQuestion == 2)
        prevEnabled_ = true;
    if (attempt.CurrentQuestion == attempt.AskedCount)
        nextEnabled_ = false;
    return true;
}

bool AttemptEngine::Previous() {
    TestAttempt& attempt = vars_.TestAttempt;
    if (!PagesOpen() || attempt.CurrentQuestion <= 1)
        return false;
    --attempt.CurrentQuestion;
    if (attempt.CurrentQuestion == attempt.AskedCount - 1)
        nextEnabled_ = true;
    if (attempt.CurrentQuestion == 1)
        prevEnabled_ = false;
    return true;
}

bool AttemptEngine::Choose(int question) {
    TestAttempt& attempt = vars_.TestAttempt;
    // The time may have run out behind the open list: then no question page comes back.
    if (!PagesOpen() || question < 1 || question > attempt.AskedCount)
        return false;
    attempt.CurrentQuestion = question;
    prevEnabled_ = question != 1;
    nextEnabled_ = question != attempt.AskedCount;
    return true;
}

std::vector<std::string> AttemptEngine::QuestionListTexts() const {
    std::vector<std::string> texts;
    const int asked = std::min(vars_.TestAttempt.AskedCount, vars_.QuestionBase.QuestionCount());
    for (int k = 0; k < asked; ++k)
        texts.push_back(vars_.QuestionBase.Questions[static_cast<size_t>(k)].Text);
    return texts;
}

bool AttemptEngine::Tick(int answer, bool chosen) {
    if (!PagesOpen())
        return false;
    return RecordTick(vars_.QuestionBase.Questions[vars_.TestAttempt.CurrentQuestion - 1], answer,
                      chosen);
}

bool AttemptEngine::FillAnswers() {
    // On an exam station the gesture would hand every examinee full marks.
    if (!PagesOpen() || (vars_.TestAttempt.TestRunning && IsExamStation(vars_.Settings)))
        return false;
    FillRightAnswers(vars_.QuestionBase.Questions[vars_.TestAttempt.CurrentQuestion - 1]);
    return true;
}

TickOutcome AttemptEngine::ClockTick(std::string_view longTime) {
    if (!vars_.TestAttempt.TestRunning || !vars_.TestAttempt.TimeLimited)
        return TimerTick(vars_.TestAttempt, longTime);
    // Whole seconds still ahead, a second begun counting as whole.
    const std::int64_t leftMs = deadlineMonotonicMs_ - time_.Now().MonotonicMs;
    const std::int64_t left = leftMs <= 0 ? 0 : (leftMs + 999) / 1000;
    return TimerTick(vars_.TestAttempt, longTime,
                     static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
}

bool AttemptEngine::ExpireIfOutOfTime() {
    TestAttempt& attempt = vars_.TestAttempt;
    if (!attempt.TestRunning || !attempt.TimeLimited || attempt.TimeLeft > 1)
        return false;
    attempt.TestRunning = false;
    return true;
}

bool AttemptEngine::Finish() {
    TestAttempt& attempt = vars_.TestAttempt;
    if (!ClaimFinishing(attempt))
        return false;
    state_ = AttemptState::Finished;
    prevEnabled_ = nextEnabled_ = false;
    attempt.Percent = GradeAttempt(vars_.QuestionBase, attempt.AskedCount);
    return true;
}

AttemptGrade AttemptEngine::Grade() const {
    const double percent = vars_.TestAttempt.Percent;
    return {percent, LookUpMark(vars_.Settings, percent)};
}

bool AttemptEngine::EnterReview() {
    TestAttempt& attempt = vars_.TestAttempt;
    if (!vars_.Settings.ShowRAbutton || attempt.TestRunning || !attempt.Finished ||
        attempt.AskedCount < 1 || attempt.AskedCount > vars_.QuestionBase.QuestionCount())
        return false;
    attempt.ReviewMode = true;
    attempt.CurrentQuestion = 1;
    state_ = AttemptState::Review;
    prevEnabled_ = nextEnabled_ = true;
    return true;
}

std::optional<QuestionPageModel> AttemptEngine::Page() {
    if (!PagesOpen())
        return std::nullopt;
    const TestAttempt& attempt = vars_.TestAttempt;
    const Question& question = vars_.QuestionBase.Questions[attempt.CurrentQuestion - 1];
    return QuestionPage(vars_.QuestionBase, vars_.Examinee, attempt,
                        DrawAnswerOrder(random_, question.AnswerCount()));
}

} // namespace qv
