/*
 * Holds one attempt from start to saved row: the loaded base and its hash, the drawn attempt, the
 * wall-clock and monotonic deadlines, the navigation flags and the protocol page read at start. An
 * attempt runs as BaseLoaded, Begin, then Tick, Next, Previous, Choose and ClockTick until
 * ExpireIfOutOfTime or Finish, then EndRow, SaveEndedRow and ContinueRowSave repeated while it
 * reports waiting. Each step that changes the attempt is also written to the station journal, so
 * Resume can rebuild the attempt after a crash and measure the downtime. The journal is removed
 * only once the ended row has reached the protocol or the pending file.
 */
#include "session/AttemptEngine.h"

#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "session/Grading.h"
#include "session/TestAssembly.h"
#include "settings/FilePlaces.h"
#include "settings/SettingsSeal.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

namespace qv {
namespace {

// Splits on CRLF only. "a\r\n\r\nb" gives {"a", "", "b"}; a trailing CRLF adds no empty last line,
// so "a\r\n" gives {"a"}, and an empty row gives no lines.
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

// Lets ReadWholeFile's exception through; BaseLoaded catches it.
std::uint64_t FileHash(const std::filesystem::path& path) {
    return BaseFileHash(ReadWholeFile(path));
}

// A minute begun counts as whole; no sum, so that a damaged journal's span cannot run over.
std::string Minutes(std::int64_t seconds) {
    // 61 s gives 1 + 1 = "2 мин", 60 s gives "1 мин"; DowntimeNote never passes zero or a negative
    // value.
    return std::to_string(seconds / 60 + (seconds % 60 > 0 ? 1 : 0)) + " мин";
}

// The teacher reads in the row how long the attempt was interrupted and what was given back.
std::string DowntimeNote(std::int64_t downtime, std::int64_t givenBack) {
    // No downtime gives an empty note, which JoinedNotes leaves out of the row.
    if (downtime <= 0)
        return {};
    return "перерыв около " + Minutes(downtime) +
           (givenBack > 0 ? ", возвращено " + Minutes(givenBack) : ", время не возвращено");
}

// Empty notes are skipped and "; " goes only between kept ones: {"", "a", "b"} gives "a; b".
std::string JoinedNotes(const std::vector<std::string>& notes) {
    std::string joined;
    for (const std::string& note : notes)
        if (!note.empty())
            joined += (joined.empty() ? "" : "; ") + note;
    return joined;
}

// Every line gets a CRLF, the last one too, so {"a", "b"} gives "a\r\nb\r\n"; KeepFinishedRow
// compares rows in this form.
std::string JoinedRow(const std::vector<std::string>& lines) {
    std::string row;
    for (const std::string& line : lines)
        row += line + "\r\n";
    return row;
}

} // namespace

AttemptEngine::AttemptEngine(const Settings& settings, RandomSource& random, const TimeSource& time,
                             std::filesystem::path journalFile, std::filesystem::path pendingFile)
    : settings_(settings), random_(random), time_(time), journal_(std::move(journalFile)),
      pending_(std::move(pendingFile), time) {
    // The cipher mode is set once here, before AdministratorAllows uses the cipher.
    adminCipher_.SetCipherMode(TCipherMode::CFB);
}

// Exit stays enabled unless an attempt runs and the settings' EXIT flag is set; Prev and Next also
// need the flags that the navigation methods keep.
ControlStates AttemptEngine::Controls() const {
    const bool running = state_ == AttemptState::Running;
    const bool paging = running || state_ == AttemptState::Review;
    // While the row waits for the protocol's lock, nothing new can begin.
    const bool busy = running || RowBeingSaved();
    const Settings& settings = settings_;
    return {.Prev = paging && prevEnabled_,
            .Next = paging && nextEnabled_,
            .List = running,
            .Setup = !busy,
            .Begin = !busy,
            .End = running,
            .Exit = !running || !settings.EXIT,
            .Menus = !busy && settings.Menu};
}

std::string AttemptEngine::CountdownNow() const {
    return TimeLimited() ? CountdownText(attempt_.TimeLeft) : NoTimeLimitText();
}

// Returns true only when an earlier attempt had drawn questions; that attempt is then closed and
// the state goes back to Start. With no such attempt the state is left as it was.
bool AttemptEngine::BaseLoaded(QuestionBase base, const std::filesystem::path& path,
                               std::optional<std::uint64_t> fileHash) {
    base_ = std::move(base);
    NumberQuestions(base_);
    try {
        // A hash the caller already has saves reading the file a second time.
        baseHash_ = fileHash ? *fileHash : FileHash(path);
    } catch (const std::exception&) {
        baseHash_ = 0; // gone since it was read: a journal of it will not match any base
    }
    // Absolute, so that the viewer finds the file after the working folder has changed.
    std::error_code error;
    basePath_ = std::filesystem::absolute(path, error);
    if (error)
        basePath_ = path;
    // No question was ever drawn, so there is no result or review to close.
    if (attempt_.AskedCount < 1)
        return false;
    CloseFinishedAttempt(attempt_);
    state_ = AttemptState::Start;
    return true;
}

bool AttemptEngine::QuestionCountFits() const {
    return qv::QuestionCountFits(settings_.QwestCount, base_.QuestionCount());
}

// Leaves the engine in Finished with no running attempt, so the controls allow a new start.
void AttemptEngine::RefuseBegin() {
    attempt_.TestRunning = false;
    state_ = AttemptState::Finished;
}

// Next is enabled even for a one-question attempt; Next itself refuses to move past the last
// question.
void AttemptEngine::StartNavigation() {
    prevEnabled_ = false;
    nextEnabled_ = true;
}

// Errors from creating the folder and from the confirmation are both ignored; the protocol is set
// in any case.
void AttemptEngine::SetPractice(PracticeProtocol protocol) {
    std::error_code error;
    std::filesystem::create_directories(protocol.OwnFolder, error);
    static_cast<void>(ConfirmProtocolFolder(protocol.OwnFolder));
    practice_ = std::move(protocol);
}

// In practice mode, a protocol named inside the exam folder is written under the same file name in
// the practice folder instead, so practice rows never reach the exam's protocol.
std::filesystem::path AttemptEngine::ProtocolFile() const {
    std::error_code error;
    std::filesystem::path named = std::filesystem::absolute(ProtocolPath(settings_), error);
    if (practice_ && IsWithinFolder(named.parent_path(), practice_->ExamFolder))
        return practice_->OwnFolder / named.filename();
    return named;
}

// Remembers which file was read, so ProtocolSaveTarget can tell whether the place has changed
// since. An unreadable protocol leaves a page with only the header and returns the reason; a
// redirected practice protocol returns a note naming both places.
std::optional<std::string> AttemptEngine::LoadStartProtocol() {
    startProtocol_ = ProtocolFile();
    try {
        resultPage_ = LoadProtocol(startProtocol_);
    } catch (const EFileError& failure) {
        resultPage_ = ProtocolHeaderLines();
        return ProtocolUnreadableText(failure.what());
    }
    std::error_code error;
    const std::filesystem::path named = std::filesystem::absolute(ProtocolPath(settings_), error);
    if (startProtocol_ != named)
        return PracticeProtocolText(named.parent_path(), startProtocol_);
    return std::nullopt;
}

// A missing protocol is made only in a confirmed folder, never on an empty mount point (the
// lock refuses it); a new path chosen in this run starts with the rows read at start, a new
// protocol with the header. The rows are copied from the file only when a new file is made.
SaveTarget AttemptEngine::ProtocolSaveTarget() const {
    const std::filesystem::path path = ProtocolFile();
    // The rows to copy are named only when the file to write differs from the one read at start.
    const bool moved = path != startProtocol_;
    return {path, true, PageBytes(ProtocolHeaderLines()), moved ? startProtocol_ : ""};
}

// Order matters: the row's start is appended to the page before the questions are drawn, and its
// text goes into the journal's begin record so that Resume can put the same start back.
void AttemptEngine::Begin(const qv::Examinee& examinee, std::string_view date,
                          std::string_view time) {
    examinee_ = examinee;
    if (resultPage_.empty())
        resultPage_ = ProtocolHeaderLines();
    BeginProtocolRow(resultPage_, examinee.ExamineeName, examinee.ExamineeGroup, base_.Discipline,
                     date, time);
    const std::string& rowStart = resultPage_.back();
    StartAttempt(base_, attempt_, settings_.QwestCount, settings_.Seconds, random_);
    const TestAttempt& attempt = attempt_;
    // A limited attempt's deadline is now plus its seconds (now 1000 and 600 s give 1600); 0 means
    // no limit.
    SetDeadline(attempt.TimeLimited ? time_.Now().WallSeconds() + attempt.TimeLeft : 0);
    state_ = AttemptState::Running;
    StartNavigation();
    JournalBegin begin{basePath_.string(), baseHash_, examinee, rowStart, deadlineWall_, {}};
    // The first AskedCount questions of the base are the drawn ones; their numbers let Resume draw
    // the same questions again.
    for (int k = 0; k < attempt.AskedCount; ++k)
        begin.QuestionNumbers.push_back(base_.Questions[static_cast<size_t>(k)].Number);
    // Clears everything left by an earlier or resumed attempt, so notes and downtime never carry
    // over into this row.
    windowEvents_.clear();
    lostAtResume_.reset();
    downtime_ = 0;
    notFinished_ = false;
    endedRow_.clear();
    // The first deadline kept here is what RowNote and ResultRecord later compare against to find
    // the time given back.
    identity_ = {NewAttemptId(), time_.Now().WallSeconds(), deadlineWall_};
    // A journal the disk refuses leaves the attempt as it was before journals: it goes on.
    static_cast<void>(journal_.Begin(begin) && journal_.RecordIdentity(identity_));
}

// The journal keeps the row as lines; KeepFinishedRow joins them back with CRLF.
void AttemptEngine::RecordEndRow(const std::string& row) {
    static_cast<void>(journal_.RecordEnd(RowLines(row)));
}

// Grades the attempt, builds the row's cells, hands the result record to OnResult and journals the
// row. The row is also kept for SaveEndedRow, which sends it to the protocol.
std::string AttemptEngine::EndRow(std::string_view decimalSeparator,
                                  std::string_view thousandsSeparator) {
    const AttemptGrade grade = Grade();
    lastResult_ = {examinee_, FormatPercent(grade.Percent, decimalSeparator, thousandsSeparator),
                   grade.Mark, RowNote()};
    // The teacher reads in the mark's cell what the window went through; the row keeps its cells.
    const std::string note =
        JoinedNotes({practice_ ? PracticeRowNote() : std::string(), lastResult_.AwayNote});
    std::string row =
        EndProtocolRow(resultPage_, lastResult_.PercentText, MarkCellText(grade.Mark, note));
    if (OnResult)
        OnResult(ResultRecord());
    RecordEndRow(row);
    endedRow_ = row;
    return row;
}

// Returns false with no ended row or while a save is under way; the exchange empties endedRow_, so
// a second call also returns false.
bool AttemptEngine::SaveEndedRow(std::chrono::milliseconds wait) {
    if (endedRow_.empty() || rowSave_)
        return false;
    SaveRow(std::exchange(endedRow_, {}), wait);
    return true;
}

void AttemptEngine::SaveRow(std::string row, std::chrono::milliseconds wait) {
    rowSave_.emplace(ProtocolSaveTarget(), std::move(row), pending_, time_, wait);
}

// Returns nothing when no save is under way. Waiting keeps the save for the next call; any other
// state ends it. The journal goes only when the row was written or is kept on disk, so a row held
// only in memory can still be recovered at the next start.
std::optional<RowSaveStep> AttemptEngine::ContinueRowSave() {
    if (!rowSave_)
        return std::nullopt;
    const SaveState state = rowSave_->Try();
    if (state == SaveState::Waiting)
        return RowSaveStep{};
    const RowSave save = std::move(*rowSave_);
    rowSave_.reset();
    if (state == SaveState::Written || save.KeptOnDisk())
        journal_.Remove();
    RowSaveStep step{state, {}, {}, std::nullopt};
    // Waiting rows are tried only after a real write, when the protocol has just proved writable.
    if (state == SaveState::Written)
        step.Flushed = FlushPendingRows();
    if (!lastResult_.AwayNote.empty())
        step.PageNote = PageNoteLine(lastResult_.AwayNote);
    // A row that went pending gets both the page note and the status text about it.
    if (state == SaveState::Pending) {
        step.PageNote += RowWaitsPageNote(save, pending_);
        step.PendingText = RowPendingText(save, pending_);
    }
    return step;
}

// The journal is removed only if the given-up save left the row on disk; with no save under way
// nothing happens.
void AttemptEngine::GiveUpRowSave() {
    if (rowSave_) {
        rowSave_->GiveUp();
        if (rowSave_->KeptOnDisk())
            journal_.Remove();
    }
    rowSave_.reset();
}

PendingFlush AttemptEngine::FlushPendingRows() {
    PendingFlush flush;
    flush.Waiting = pending_.Flush();
    flush.SetAside = pending_.TakeSetAside();
    return flush;
}

// Only the row texts, in the pending store's order.
std::vector<std::string> AttemptEngine::WaitingRows() const {
    std::vector<std::string> rows;
    for (const PendingRow& row : pending_.List())
        rows.push_back(row.Row);
    return rows;
}

// For a finished attempt found in the journal at start. If the row is already at the protocol's
// tail or among the pending rows, it counts as kept and no second copy is made; otherwise it goes
// to the pending store with the reason in its note.
void AttemptEngine::KeepFinishedRow(const std::vector<std::string>& rowLines) {
    const std::string row = JoinedRow(rowLines);
    const SaveTarget target = ProtocolSaveTarget();
    const std::vector<PendingRow> waiting = pending_.List();
    bool kept = ProtocolTailHolds(target.Path, row) ||
                std::any_of(waiting.begin(), waiting.end(),
                            [&](const PendingRow& pending) { return pending.Row == row; });
    if (!kept)
        kept = pending_.Add({target.Path, target.MayCreate, row, std::nullopt,
                             Utf8ToCp1251("станция остановилась до записи результата")});
    // Kept only in memory: the journal stays, so the row survives another crash.
    if (kept)
        journal_.Remove();
}

// The event is kept in memory for this row's note and in the journal, so Resume brings the events
// back.
void AttemptEngine::RecordWindowEvent(WindowEvent event) {
    const WindowEventRecord record{time_.Now().WallMs, event};
    windowEvents_.push_back(record);
    static_cast<void>(journal_.RecordWindowEvent(record));
}

std::string AttemptEngine::RowNote() const {
    // Time given back is the deadline's shift since the start: first deadline 1600, now 1900,
    // gives 300 s, shown as "возвращено 5 мин". It is 0 when either deadline is unset.
    const std::int64_t givenBack = identity_.FirstDeadline > 0 && deadlineWall_ > 0
                                       ? deadlineWall_ - identity_.FirstDeadline
                                       : 0;
    return JoinedNotes({notFinished_ ? NotFinishedRowNote() : std::string(), WindowAwayNote(),
                        Utf8ToCp1251(DowntimeNote(downtime_, givenBack))});
}

std::string AttemptEngine::WindowAwayNote() const {
    return qv::WindowAwayNote(SummarizeWindowEvents(windowEvents_, time_.Now().WallMs));
}

// Reports nothing while an attempt runs; otherwise a journal with a begin and no end row names an
// attempt cut off before it ended.
std::optional<JournalBegin> AttemptEngine::UnfinishedAttempt() const {
    if (AttemptRunning())
        return std::nullopt;
    const JournalContents journal = ReadStationJournal();
    if (!journal.Begin || journal.EndRow)
        return std::nullopt;
    return journal.Begin;
}

// The file is hashed with the kind the journal recorded; any read failure counts as Unreadable,
// not as Changed.
JournalBaseCheck AttemptEngine::CheckJournalBase(const JournalBegin& begin) {
    try {
        const std::string bytes = ReadWholeFile(begin.BasePath);
        return BaseHashOf(bytes, begin.HashKind) == begin.BaseHash ? JournalBaseCheck::Same
                                                                   : JournalBaseCheck::Changed;
    } catch (const std::exception&) {
        return JournalBaseCheck::Unreadable;
    }
}

// A journal of an older program holds the old hash: only then is the file read again, and it
// counts only while it still holds the bytes that were loaded.
bool AttemptEngine::JournalOfLoadedBase(const JournalBegin& begin) const {
    // A word-mix hash is compared with the loaded base's hash directly. Any other kind needs the
    // file on disk to be unchanged since loading and to match the journal's byte hash.
    if (begin.HashKind == BaseHashKind::WordMix)
        return begin.BaseHash == baseHash_;
    try {
        const std::string bytes = ReadWholeFile(basePath_);
        return BaseFileHash(bytes) == baseHash_ && BaseBytesHash(bytes) == begin.BaseHash;
    } catch (const std::exception&) {
        return false;
    }
}

// Refuses unless the journal names the loaded base and its drawn questions can be restored.
bool AttemptEngine::Resume(const JournalContents& journal) {
    if (!journal.Begin || !JournalOfLoadedBase(*journal.Begin) ||
        !RestoreDrawnQuestions(base_, journal))
        return false;
    const JournalBegin& begin = *journal.Begin;
    examinee_ = begin.Examinee;
    if (resultPage_.empty())
        resultPage_ = ProtocolHeaderLines();
    // The closing line is taken off, so the resumed row's start becomes the page's last line.
    if (resultPage_.back() == ProtocolClosingLine)
        resultPage_.pop_back();
    resultPage_.push_back(begin.RowStart);
    Continue(static_cast<int>(begin.QuestionNumbers.size()), begin.Deadline);
    static_cast<void>(journal_.Continue());
    // A journal of an older program has no id yet: the attempt gets one now, kept from here on.
    identity_ = journal.Identity.value_or(
        JournalIdentity{NewAttemptId(), time_.Now().WallSeconds(), begin.Deadline});
    if (!journal.Identity)
        static_cast<void>(journal_.RecordIdentity(identity_));
    windowEvents_ = journal.WindowEvents;
    lostAtResume_.reset();
    downtime_ = 0;
    notFinished_ = false;
    // Downtime is noted only after the per-attempt state is reset just above, so nothing from an
    // earlier attempt is added to it.
    if (const std::optional<std::int64_t> lost = LostTime(journal))
        NoteDowntime(*lost);
    return true;
}

std::optional<std::int64_t> AttemptEngine::LostTime(const JournalContents& journal) const {
    // Gap from the journal's last write to now: last write at 1000 and now 1300 give 300 s. A last
    // write of 0 or a gap under minimumDowntime_ gives nothing.
    const std::int64_t lost = time_.Now().WallSeconds() - journal.LastWritten;
    if (journal.LastWritten == 0 || lost < minimumDowntime_)
        return std::nullopt;
    return lost;
}

void AttemptEngine::GiveTimeBack(std::int64_t seconds) {
    // Untimed attempts, a zero deadline and a zero or negative amount change nothing.
    if (!attempt_.TimeLimited || deadlineWall_ == 0 || seconds <= 0)
        return;
    // More than the countdown can show changes nothing; a deadline a damaged journal put at the
    // end of time stays there.
    const std::int64_t added = std::min<std::int64_t>(seconds, INT_MAX);
    const std::int64_t deadline =
        deadlineWall_ > INT64_MAX - added ? INT64_MAX : deadlineWall_ + added;
    // The journal gets the new deadline first, so a later resume keeps the time given back.
    // SetDeadline then works out the seconds left again: 1900 plus 300 gives 2200.
    static_cast<void>(journal_.RecordDeadline(deadline));
    SetDeadline(deadline);
}

// The same seconds go into the row's downtime note and into the amount waiting to be given back.
void AttemptEngine::NoteDowntime(std::int64_t seconds) {
    if (!attempt_.TestRunning || seconds < minimumDowntime_)
        return;
    downtime_ += seconds;
    lostAtResume_ = lostAtResume_.value_or(0) + seconds;
}

bool AttemptEngine::GiveLostTimeBack() {
    // The exchange clears the amount, so the lost time is given back at most once.
    if (!lostAtResume_ || !attempt_.TestRunning || !attempt_.TimeLimited)
        return false;
    GiveTimeBack(*std::exchange(lostAtResume_, std::nullopt));
    return true;
}

bool AttemptEngine::AdministratorAllows(std::string_view typed) {
    return PasswordOpensSettings(adminCipher_, settings_.LockOptions, settings_.Password, typed);
}

std::optional<std::filesystem::path> AttemptEngine::SetJournalAside() {
    SetAsideResult aside = qv::SetJournalAside(journal_.File(), time_.Now().WallSeconds());
    if (!aside)
        return std::nullopt;
    return std::move(aside.Path);
}

SetAsideResult AttemptEngine::SetDamagedJournalAside() {
    return SetDamagedFileAside(journal_.File(), time_.Now().WallSeconds());
}

// Starts from a fresh attempt at question 1. TimeLimited must be set before SetDeadline, which
// works out TimeLeft from the deadline.
void AttemptEngine::Continue(int askedCount, std::int64_t deadline) {
    TestAttempt& attempt = attempt_;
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

// The monotonic deadline lets ClockTick count down even if the wall clock moves. Wall now 1000,
// monotonic 50000 ms, deadline 1600 gives 600 s left and a monotonic deadline of 650000 ms. A
// deadline already past gives 0 left.
void AttemptEngine::SetDeadline(std::int64_t deadline) {
    deadlineWall_ = deadline;
    if (deadline == 0)
        return;
    const TimeReading now = time_.Now();
    const std::int64_t left = std::clamp<std::int64_t>(deadline - now.WallSeconds(), 0, INT_MAX);
    attempt_.TimeLeft = static_cast<int>(left);
    deadlineMonotonicMs_ = now.MonotonicMs + left * 1000;
}

// These bounds make CurrentQuestion - 1 a valid index into base_.Questions for Page, Tick and
// FillAnswers.
bool AttemptEngine::PagesOpen() const {
    const TestAttempt& attempt = attempt_;
    return QuestionPagesAllowed(attempt) && attempt.CurrentQuestion >= 1 &&
           attempt.CurrentQuestion <= attempt.AskedCount &&
           attempt.AskedCount <= base_.QuestionCount();
}

// With 3 questions, moving from 1 to 2 enables Prev, and moving from 2 to 3 disables Next.
bool AttemptEngine::Next() {
    TestAttempt& attempt = attempt_;
    if (!PagesOpen() || attempt.CurrentQuestion >= attempt.AskedCount)
        return false;
    ++attempt.CurrentQuestion;
    if (attempt.CurrentQuestion == 2)
        prevEnabled_ = true;
    if (attempt.CurrentQuestion == attempt.AskedCount)
        nextEnabled_ = false;
    return true;
}

// Mirrors Next: with 3 questions, moving from 3 to 2 enables Next, and moving from 2 to 1 disables
// Prev.
bool AttemptEngine::Previous() {
    TestAttempt& attempt = attempt_;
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
    TestAttempt& attempt = attempt_;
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
    // The minimum keeps the index within the base if it has fewer questions than were asked.
    const int asked = std::min(attempt_.AskedCount, base_.QuestionCount());
    for (int k = 0; k < asked; ++k)
        texts.push_back(base_.Questions[static_cast<size_t>(k)].Text.Str());
    return texts;
}

// A tick RecordTick refuses is neither kept nor journaled; ticks outside a running attempt, such
// as in review, are not journaled.
bool AttemptEngine::Tick(int answer, bool chosen) {
    if (!PagesOpen())
        return false;
    const int current = attempt_.CurrentQuestion;
    if (!RecordTick(base_.Questions[static_cast<size_t>(current - 1)], answer, chosen))
        return false;
    if (AttemptRunning())
        static_cast<void>(journal_.RecordTick({current, answer, chosen}));
    return true;
}

bool AttemptEngine::FillAnswers() {
    // On an exam station the gesture would hand every examinee full marks.
    if (!PagesOpen() || (attempt_.TestRunning && IsExamStation(settings_)))
        return false;
    const int current = attempt_.CurrentQuestion;
    Question& question = base_.Questions[static_cast<size_t>(current - 1)];
    FillRightAnswers(question);
    // Each answer's chosen state is journaled, so Resume replays the filled answers as ticks.
    if (AttemptRunning())
        for (int answer = 1; answer <= question.AnswerCount(); ++answer)
            static_cast<void>(journal_.RecordTick(
                {current, answer, question.Answers[static_cast<size_t>(answer - 1)].Chosen}));
    return true;
}

TickOutcome AttemptEngine::ClockTick(std::string_view longTime) {
    // An untimed or stopped attempt takes the plain timer step with no seconds passed.
    if (!attempt_.TestRunning || !attempt_.TimeLimited)
        return TimerTick(attempt_, longTime);
    // Whole seconds still ahead, a second begun counting as whole.
    const std::int64_t leftMs = deadlineMonotonicMs_ - time_.Now().MonotonicMs;
    // Rounds up: 1500 ms gives 2 s, 1 ms gives 1 s, and 0 or less gives 0.
    const std::int64_t left = leftMs <= 0 ? 0 : (leftMs + 999) / 1000;
    return TimerTick(attempt_, longTime, static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
}

bool AttemptEngine::IdleMinutePassed() {
    // One call per second. While an attempt runs or a row is saving, the count pauses rather than
    // resets; the 60th idle call returns true and starts over.
    if (AttemptRunning() || RowBeingSaved() || ++idleSeconds_ < 60)
        return false;
    idleSeconds_ = 0;
    return true;
}

bool AttemptEngine::ExpireIfOutOfTime() {
    TestAttempt& attempt = attempt_;
    // One second left already counts as out of time. Only the running flag is cleared here; Finish
    // then ends the attempt.
    if (!attempt.TestRunning || !attempt.TimeLimited || attempt.TimeLeft > 1)
        return false;
    attempt.TestRunning = false;
    return true;
}

bool AttemptEngine::Finish() {
    TestAttempt& attempt = attempt_;
    // ClaimFinishing decides whether this call may finish; a refused claim leaves the state and
    // the grade untouched.
    if (!ClaimFinishing(attempt))
        return false;
    state_ = AttemptState::Finished;
    prevEnabled_ = nextEnabled_ = false;
    attempt.Percent = GradeAttempt(base_, attempt.AskedCount);
    return true;
}

namespace {

// The hash's kind names it, so that rows written before and after the kind changed are told apart.
std::string BaseHashText(std::uint64_t hash, BaseHashKind kind = BaseHashKind::WordMix) {
    // "qvword64:" plus 16 hex digits and the terminator is 26 bytes, which fits the 32-byte
    // buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%s:%016llx",
                  kind == BaseHashKind::WordMix ? "qvword64" : "fnv1a64",
                  static_cast<unsigned long long>(hash));
    return text;
}

} // namespace

// Converts the CP1251 texts to UTF-8. The duration is clamped to 0..INT_MAX, so a clock set back
// gives 0.
AttemptResult AttemptEngine::ResultRecord() const {
    AttemptResult r;
    r.AttemptId = identity_.AttemptId;
    r.Examinee = Cp1251ToUtf8(examinee_.ExamineeName);
    r.Group = Cp1251ToUtf8(examinee_.ExamineeGroup);
    r.BaseTitle = Cp1251ToUtf8(base_.Discipline);
    r.BaseHash = BaseHashText(baseHash_);
    r.BeganAt = identity_.BeganAt;
    r.EndedAt = time_.Now().WallSeconds();
    r.DurationSeconds =
        static_cast<int>(std::clamp<std::int64_t>(r.EndedAt - r.BeganAt, 0, INT_MAX));
    const AttemptGrade grade = Grade();
    r.ScoreHundredths = ToHundredths(grade.Percent);
    r.Mark = Cp1251ToUtf8(grade.Mark);
    r.Result = Cp1251ToUtf8(lastResult_.PercentText);
    // Filled only when the deadline was moved later than the first one.
    if (identity_.FirstDeadline > 0 && deadlineWall_ > identity_.FirstDeadline)
        r.OutageGivenBackSeconds = static_cast<int>(
            std::min<std::int64_t>(deadlineWall_ - identity_.FirstDeadline, INT_MAX));
    r.Unfinished = !attempt_.Finished || notFinished_;
    // Ticks are listed by their 1-based answer numbers in the base's answer order.
    for (int k = 0; k < attempt_.AskedCount && k < base_.QuestionCount(); ++k) {
        const Question& question = base_.Questions[static_cast<std::size_t>(k)];
        AnswerResult answer{
            k + 1, Cp1251ToUtf8(question.Text), {}, ToHundredths(QuestionScore(question))};
        for (int n = 1; n <= question.AnswerCount(); ++n)
            if (question.Answers[static_cast<std::size_t>(n - 1)].Chosen)
                answer.Ticks.push_back(n);
        r.Answers.push_back(std::move(answer));
    }
    return r;
}

// Builds an unscored, unfinished record from the journal alone; a journal without an identity
// gives none.
std::optional<AttemptResult> AttemptEngine::SetAsideRecord(const JournalContents& journal) const {
    if (!journal.Begin || !journal.Identity)
        return std::nullopt; // a journal of a program that made no ids
    const JournalBegin& begin = *journal.Begin;
    AttemptResult r;
    r.AttemptId = journal.Identity->AttemptId;
    r.Examinee = Cp1251ToUtf8(begin.Examinee.ExamineeName);
    r.Group = Cp1251ToUtf8(begin.Examinee.ExamineeGroup);
    // The base of an attempt set aside need not be loaded: then its file names it.
    const bool baseLoaded =
        basePath_ == std::filesystem::path(begin.BasePath) && baseHash_ == begin.BaseHash;
    r.BaseTitle = Cp1251ToUtf8(baseLoaded ? base_.Discipline
                                          : std::filesystem::path(begin.BasePath).stem().string());
    r.BaseHash = BaseHashText(begin.BaseHash, begin.HashKind);
    r.BeganAt = journal.Identity->BeganAt;
    r.EndedAt = time_.Now().WallSeconds();
    r.DurationSeconds =
        static_cast<int>(std::clamp<std::int64_t>(r.EndedAt - r.BeganAt, 0, INT_MAX));
    r.ScoreHundredths = NoScore;
    r.Unfinished = true;
    return r;
}

AttemptGrade AttemptEngine::Grade() const {
    const double percent = attempt_.Percent;
    return {percent, LookUpMark(settings_, percent)};
}

// Only a finished, no longer running attempt whose question count fits the base can be reviewed,
// and only when the settings show the review button. Previous still refuses at question 1 even
// though both flags are set.
bool AttemptEngine::EnterReview() {
    TestAttempt& attempt = attempt_;
    if (!settings_.ShowRAbutton || attempt.TestRunning || !attempt.Finished ||
        attempt.AskedCount < 1 || attempt.AskedCount > base_.QuestionCount())
        return false;
    attempt.ReviewMode = true;
    attempt.CurrentQuestion = 1;
    state_ = AttemptState::Review;
    prevEnabled_ = nextEnabled_ = true;
    return true;
}

// The answer order is drawn from random_ on each call.
std::optional<QuestionPageModel> AttemptEngine::Page() {
    if (!PagesOpen())
        return std::nullopt;
    const TestAttempt& attempt = attempt_;
    const Question& question = base_.Questions[attempt.CurrentQuestion - 1];
    return QuestionPage(base_, examinee_, attempt,
                        DrawAnswerOrder(random_, question.AnswerCount()));
}

} // namespace qv
