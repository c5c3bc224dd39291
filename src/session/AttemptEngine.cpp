#include "session/AttemptEngine.h"

#include "common/FileIo.h"
#include "session/Grading.h"
#include "session/TestAssembly.h"

#include <algorithm>
#include <cerrno>
#include <climits>

namespace qv {
namespace {

std::vector<std::string> RowLines(const std::string& row) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = row.find("\r\n"); end != std::string::npos; end = row.find("\r\n", start)) {
        lines.push_back(row.substr(start, end - start));
        start = end + 2;
    }
    if (start < row.size())
        lines.push_back(row.substr(start));
    return lines;
}

std::uint64_t FileHash(const std::filesystem::path& path) {
    return BaseBytesHash(ReadWholeFile(path));
}

} // namespace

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

bool AttemptEngine::BaseLoaded(QuestionBase base, const std::filesystem::path& path) {
    vars_.QuestionBase = std::move(base);
    NumberQuestions(vars_.QuestionBase);
    try {
        baseHash_ = FileHash(path);
    } catch (const std::exception&) {
        baseHash_ = 0; // gone since it was read: a journal of it will not match any base
    }
    // Absolute, so that the viewer finds the file after the working folder has changed.
    std::error_code error;
    basePath_ = std::filesystem::absolute(path, error);
    if (error)
        basePath_ = path;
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

void AttemptEngine::Begin(const qv::Examinee& examinee, const std::string& rowStart) {
    vars_.Examinee = examinee;
    StartAttempt(vars_.QuestionBase, vars_.TestAttempt, vars_.Settings.QwestCount,
                 vars_.Settings.Seconds, random_);
    const TestAttempt& attempt = vars_.TestAttempt;
    SetDeadline(attempt.TimeLimited ? time_.Now().WallSeconds() + attempt.TimeLeft : 0);
    state_ = AttemptState::Running;
    StartNavigation();
    JournalBegin begin{basePath_.string(), baseHash_, examinee, rowStart, deadlineWall_, {}};
    for (int k = 0; k < attempt.AskedCount; ++k)
        begin.QuestionNumbers.push_back(
            vars_.QuestionBase.Questions[static_cast<size_t>(k)].Number);
    windowEvents_.clear();
    // A journal the disk refuses leaves the attempt as it was before journals: it goes on.
    static_cast<void>(journal_.Begin(begin));
}

void AttemptEngine::RecordEndRow(const std::string& row) {
    static_cast<void>(journal_.RecordEnd(RowLines(row)));
}

void AttemptEngine::RecordWindowEvent(WindowEvent event) {
    const WindowEventRecord record{time_.Now().WallMs, event};
    windowEvents_.push_back(record);
    static_cast<void>(journal_.RecordWindowEvent(record));
}

std::string AttemptEngine::WindowAwayNote() const {
    return qv::WindowAwayNote(SummarizeWindowEvents(windowEvents_, time_.Now().WallMs));
}

std::optional<JournalBegin> AttemptEngine::UnfinishedAttempt() const {
    if (AttemptRunning())
        return std::nullopt;
    const JournalContents journal = ReadStationJournal();
    if (!journal.Begin || journal.EndRow)
        return std::nullopt;
    return journal.Begin;
}

JournalBaseCheck AttemptEngine::CheckJournalBase(const JournalBegin& begin) {
    try {
        return FileHash(begin.BasePath) == begin.BaseHash ? JournalBaseCheck::Same
                                                          : JournalBaseCheck::Changed;
    } catch (const std::exception&) {
        return JournalBaseCheck::Unreadable;
    }
}

bool AttemptEngine::Resume(const JournalContents& journal) {
    if (!journal.Begin || baseHash_ != journal.Begin->BaseHash ||
        !RestoreDrawnQuestions(vars_.QuestionBase, journal))
        return false;
    const JournalBegin& begin = *journal.Begin;
    vars_.Examinee = begin.Examinee;
    Continue(static_cast<int>(begin.QuestionNumbers.size()), begin.Deadline);
    static_cast<void>(journal_.Continue());
    windowEvents_ = journal.WindowEvents;
    return true;
}

std::optional<std::int64_t> AttemptEngine::LostTime(const JournalContents& journal) const {
    const std::int64_t lost = time_.Now().WallSeconds() - journal.LastWritten;
    if (journal.LastWritten == 0 || lost < 60)
        return std::nullopt;
    return lost;
}

void AttemptEngine::GiveTimeBack(std::int64_t seconds) {
    if (!vars_.TestAttempt.TimeLimited || deadlineWall_ == 0 || seconds <= 0)
        return;
    // More than the countdown can show changes nothing, and keeps the sum in range.
    const std::int64_t deadline = deadlineWall_ + std::min<std::int64_t>(seconds, INT_MAX);
    static_cast<void>(journal_.RecordDeadline(deadline));
    SetDeadline(deadline);
}

std::optional<std::filesystem::path> AttemptEngine::SetJournalAside() {
    const std::filesystem::path aside =
        qv::SetJournalAside(journal_.File(), time_.Now().WallSeconds());
    std::error_code error;
    if (std::filesystem::exists(journal_.File(), error))
        return std::nullopt;
    return aside;
}

SetAsideResult AttemptEngine::SetDamagedJournalAside() {
    const std::filesystem::path aside =
        SetDamagedFileAside(journal_.File(), time_.Now().WallSeconds());
    return {aside, aside.empty() ? errno : 0};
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

void AttemptEngine::SetDeadline(std::int64_t deadline) {
    deadlineWall_ = deadline;
    if (deadline == 0)
        return;
    const TimeReading now = time_.Now();
    const std::int64_t left = std::clamp<std::int64_t>(deadline - now.WallSeconds(), 0, INT_MAX);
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
    const int current = vars_.TestAttempt.CurrentQuestion;
    if (!RecordTick(vars_.QuestionBase.Questions[static_cast<size_t>(current - 1)], answer, chosen))
        return false;
    if (AttemptRunning())
        static_cast<void>(journal_.RecordTick({current, answer, chosen}));
    return true;
}

bool AttemptEngine::FillAnswers() {
    // On an exam station the gesture would hand every examinee full marks.
    if (!PagesOpen() || (vars_.TestAttempt.TestRunning && IsExamStation(vars_.Settings)))
        return false;
    const int current = vars_.TestAttempt.CurrentQuestion;
    Question& question = vars_.QuestionBase.Questions[static_cast<size_t>(current - 1)];
    FillRightAnswers(question);
    if (AttemptRunning())
        for (int answer = 1; answer <= question.AnswerCount(); ++answer)
            static_cast<void>(journal_.RecordTick(
                {current, answer, question.Answers[static_cast<size_t>(answer - 1)].Chosen}));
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
