#pragma once
// The rules of one attempt, from Begin to its protocol row, without any window: which state the
// station is in, which questions were drawn and in what order, the ticks, the countdown, navigation
// and the enable state of the controls, grading and the mark, review and the answer-fill gesture,
// the protocol row and the rows that wait for the protocol. The main window sends it commands and
// shows what it returns; tests drive it without a display.
//
// Every change of a running attempt goes into the station's journal as it happens, so that an
// attempt cut off by a crash or a power cut goes on where it was.
//
// A running attempt on an exam station never hands out a right answer: the page model carries
// right marks only in review, and review is open only when the settings show the review button.

#include "cipher/Blowfish.h"
#include "common/TimeSource.h"
#include "print/AttemptResult.h"
#include "print/Protocol.h"
#include "session/AttemptClock.h"
#include "session/AttemptJournal.h"
#include "session/Pages.h"
#include "session/ProtocolSave.h"
#include "session/Random.h"
#include "session/vars.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

namespace test {
struct AttemptEngineProbe;
}

// The four states of the station's controls.
enum class AttemptState { Start, Running, Finished, Review };

// Which controls the window enables.
struct ControlStates {
    bool Prev = false;
    bool Next = false;
    bool List = false;
    bool Setup = true;
    bool Begin = true;
    bool End = false;
    bool Exit = true;
    bool Menus = true; // the File and Protocol menus

    bool operator==(const ControlStates&) const = default;
};

// What the journal of a cut-off attempt finds of the base it was drawn from.
enum class JournalBaseCheck { Unreadable, Changed, Same };

// The outcome of grading a finished attempt.
struct AttemptGrade {
    double Percent = 0;
    std::string Mark;

    bool operator==(const AttemptGrade&) const = default;
};

// The result of the last finished attempt as its page shows it.
struct FinishedResult {
    qv::Examinee Examinee;
    std::string PercentText;
    std::string Mark;
    std::string AwayNote; // what the window went through, or empty

    bool operator==(const FinishedResult&) const = default;
};

// The rows that wait on this station after a flush, and damaged pending files set aside.
struct PendingFlush {
    std::size_t Waiting = 0;
    std::vector<std::filesystem::path> SetAside;

    bool operator==(const PendingFlush&) const = default;
};

// One step of saving a finished row.
struct RowSaveStep {
    SaveState State = SaveState::Waiting; // Waiting: try again a little later
    std::string PageNote;                 // lines for the result page below the mark
    std::string PendingText;              // why the row waits, when it went pending
    std::optional<PendingFlush> Flushed;  // the rows that waited, tried after a written row

    bool operator==(const RowSaveStep&) const = default;
};

// Where a practice station's rows go: the window's own process (a portable copy, or an installed
// copy without the station service) runs practice. Its rows are marked so, and they never go into
// the exam protocol's folder, which only the station service writes: a protocol the settings put
// there is kept in the practice folder instead, under the same name.
struct PracticeProtocol {
    std::filesystem::path ExamFolder;
    std::filesystem::path OwnFolder;
};

class AttemptEngine {
public:
    // settings: the station's settings, kept and edited by the window; random: the draws;
    // time: the clock of the deadline; journalFile: the station's journal of attempts;
    // pendingFile: the station's rows waiting for the protocol.
    AttemptEngine(const Settings& settings, RandomSource& random, const TimeSource& time,
                  std::filesystem::path journalFile, std::filesystem::path pendingFile);

    // Makes this engine a practice station's (see PracticeProtocol); the practice folder is
    // made and confirmed as a protocol folder.
    void SetPractice(PracticeProtocol protocol);
    // The protocol file the rows go to.
    [[nodiscard]] std::filesystem::path ProtocolFile() const;

    [[nodiscard]] AttemptState State() const { return state_; }
    [[nodiscard]] ControlStates Controls() const;

    // Whether an attempt runs (its time not yet out), the question on show, and whether the
    // attempt's time is limited.
    [[nodiscard]] bool AttemptRunning() const { return attempt_.TestRunning; }
    [[nodiscard]] int CurrentQuestion() const { return attempt_.CurrentQuestion; }
    [[nodiscard]] bool TimeLimited() const { return attempt_.TimeLimited; }
    // Whether the settings lock closing the program while the attempt runs.
    [[nodiscard]] bool ClosingLocked() const { return AttemptRunning() && settings_.ALT_F4; }
    // The countdown panel's text as it stands.
    [[nodiscard]] std::string CountdownNow() const;

    // A base was read from path: it replaces the loaded one, and the result and the review of an
    // attempt of the old base end (true when there was one). fileHash is BaseFileHash of the
    // bytes that were read; without it the file is read again to hash it.
    bool BaseLoaded(QuestionBase base, const std::filesystem::path& path,
                    std::optional<std::uint64_t> fileHash = std::nullopt);
    // The loaded base's file, made absolute.
    [[nodiscard]] const std::filesystem::path& BasePath() const { return basePath_; }
    [[nodiscard]] int BaseQuestionCount() const { return base_.QuestionCount(); }
    [[nodiscard]] const std::string& BaseDiscipline() const { return base_.Discipline; }
    // False when the base cannot supply the settings' question count: the station is left
    // without an attempt and Begin stays open.
    [[nodiscard]] bool QuestionCountFits() const;
    void RefuseBegin();
    // Reads the protocol at start. A protocol that cannot be read gives the text that says so,
    // and rows begin on a new protocol's header; so does a practice station whose settings name
    // the exam protocol's folder.
    [[nodiscard]] std::optional<std::string> LoadStartProtocol();
    // Draws the questions, starts the attempt on question 1 (the count must fit) and begins its
    // protocol row; date and time: the system's short date and long time of the start.
    void Begin(const qv::Examinee& examinee, std::string_view date, std::string_view time);
    // Ends the finished attempt's protocol row (the percentage with the system's separators,
    // the mark and what the window went through); the journal keeps it until the row is safe.
    [[nodiscard]] std::string EndRow(std::string_view decimalSeparator,
                                     std::string_view thousandsSeparator);
    // Starts saving the row the last EndRow made; false when there is none.
    bool SaveEndedRow(std::chrono::milliseconds wait);
    [[nodiscard]] const FinishedResult& LastResult() const { return lastResult_; }
    // The finished attempt as the results database keeps it; the caller names the station, the
    // account and whether it was an exam.
    [[nodiscard]] AttemptResult ResultRecord() const;
    // Takes each finished attempt's record before the journal records the end, so that a stop in
    // between leaves an attempt that the next start finishes and hands over again (same id).
    std::function<void(AttemptResult)> OnResult;
    // An unfinished attempt the teacher sets aside, as the results database keeps it: no score,
    // no answers; nullopt for a journal that holds no attempt id.
    [[nodiscard]] std::optional<AttemptResult> SetAsideRecord(const JournalContents& journal) const;
    // Starts saving the row into the protocol; wait: how long a lock held by another station
    // is waited for before the row goes pending.
    void SaveRow(std::string row, std::chrono::milliseconds wait);
    // One try of the save under way; nullopt when none is. A row that is safe ends the journal,
    // and one written lets the rows that wait follow it.
    [[nodiscard]] std::optional<RowSaveStep> ContinueRowSave();
    [[nodiscard]] bool RowBeingSaved() const { return rowSave_.has_value(); }
    // The program closes while the row waits for the lock: it goes to the pending rows now.
    void GiveUpRowSave();
    // Tries to write the rows that wait on this station.
    [[nodiscard]] PendingFlush FlushPendingRows();
    [[nodiscard]] const PendingRows& Pending() const { return pending_; }
    // The rows that wait, for the protocol's view.
    [[nodiscard]] std::vector<std::string> WaitingRows() const;
    // A finished attempt whose row was not safe when the station went down: the row goes to the
    // pending rows unless the protocol or the pending rows hold it already.
    void KeepFinishedRow(const std::vector<std::string>& rowLines);
    // Another program covered the window, or the window is whole again.
    void RecordWindowEvent(WindowEvent event);
    // What the window went through during the attempt, for the result page and the row.
    [[nodiscard]] std::string WindowAwayNote() const;
    // Everything the row's mark cell notes: not finished, the window away, the downtime.
    [[nodiscard]] std::string RowNote() const;

    // The station's journal as it stands on disk.
    [[nodiscard]] JournalContents ReadStationJournal() const {
        return ReadJournal(journal_.File());
    }
    [[nodiscard]] const std::filesystem::path& JournalFile() const { return journal_.File(); }
    // The journal is done with: its attempt was abandoned, or its row is safe.
    void RemoveJournal() { journal_.Remove(); }
    // The unfinished attempt a journal on this station names, while none runs here.
    [[nodiscard]] std::optional<JournalBegin> UnfinishedAttempt() const;
    // Whether the base file of a cut-off attempt is still the one it was drawn from.
    [[nodiscard]] static JournalBaseCheck CheckJournalBase(const JournalBegin& begin);
    // Goes on with a cut-off attempt over the base loaded since: its questions, ticks, examinee
    // and wall-clock deadline (the time the station was down counts). False when the loaded base
    // is not the one the attempt was drawn from.
    bool Resume(const JournalContents& journal);
    // The downtime measured since the last time back (the station down before the resume, the
    // window gone), when a minute or more;
    // the teacher may give them back once.
    [[nodiscard]] std::optional<std::int64_t> LostAtResume() const { return lostAtResume_; }
    // The running attempt was interrupted for so many seconds (its window gone, the station
    // down): counted when the shortest counted downtime or more, offered back and noted in the row.
    void NoteDowntime(std::int64_t seconds);
    static constexpr std::int64_t MinimumDowntimeSeconds = 60;
    // The shortest downtime counted (a minute unless the station says otherwise): a window
    // restarted at once loses nothing worth the teacher's password.
    void SetMinimumDowntime(std::int64_t seconds) { minimumDowntime_ = seconds; }
    // The attempt ends without its examinee (abandoned, or the exam ended): its row says so.
    void MarkNotFinished() { notFinished_ = true; }
    [[nodiscard]] bool MarkedNotFinished() const { return notFinished_; }
    // Whom the running or last attempt is of.
    [[nodiscard]] const qv::Examinee& CurrentExaminee() const { return examinee_; }
    // Gives the time lost before the resume back; false when there is none to give.
    bool GiveLostTimeBack();
    // The one check of a typed administrator password: true when the settings are not locked or
    // it is the administrator's.
    [[nodiscard]] bool AdministratorAllows(std::string_view typed);
    // The seconds the station was down after the journal's last record, when a minute or more.
    [[nodiscard]] std::optional<std::int64_t> LostTime(const JournalContents& journal) const;
    // The teacher gives the lost seconds back: the deadline moves on by them.
    void GiveTimeBack(std::int64_t seconds);
    // Keeps the journal for the teacher under a new name: an attempt set aside, or one that can
    // no longer be continued. Nullopt when the journal could not be renamed.
    std::optional<std::filesystem::path> SetJournalAside();
    // A journal that names no attempt is kept for the teacher, never deleted.
    SetAsideResult SetDamagedJournalAside();
    // The wall-clock deadline of the running attempt (seconds since the epoch), 0 when its time
    // is not limited.
    [[nodiscard]] std::int64_t Deadline() const { return deadlineWall_; }

    // Navigation: false when the command changes nothing.
    bool Next();
    bool Previous();
    // question: 1 to the asked count, as chosen in the list.
    bool Choose(int question);
    // The texts of the asked questions, for the list.
    [[nodiscard]] std::vector<std::string> QuestionListTexts() const;

    // Ticks or unticks answer number `answer` of the question on show; false when it names no
    // answer or no question page is open.
    bool Tick(int answer, bool chosen);
    // The answer-fill gesture: overwrites the ticks of the question on show with its right
    // answers. Refused (false) while an attempt runs on an exam station.
    bool FillAnswers();

    // One second of the timer; longTime is the wall clock as the system shows it.
    [[nodiscard]] TickOutcome ClockTick(std::string_view longTime);
    // Counts a second of the timer while no attempt runs and no row is being saved: true once a
    // minute, when the rows that wait are tried again.
    bool IdleMinutePassed();
    // Ends a continued attempt whose time ran out while the station was down: true when so.
    bool ExpireIfOutOfTime();

    // Finishes and grades the attempt; false when it has been finished already (a late
    // confirmation after a time-out).
    bool Finish();
    // The percentage of the last finished attempt and its mark. Throws EConvertError when a
    // threshold of the mark scale is no number.
    [[nodiscard]] AttemptGrade Grade() const;
    // Opens the review of the finished attempt on question 1; false when it is not allowed.
    bool EnterReview();

    // Whether a question page may be shown: an attempt runs or its review is open.
    [[nodiscard]] bool PagesOpen() const;
    // The page of the question on show, its answers in a fresh random order; nullopt when no
    // question page may be shown.
    [[nodiscard]] std::optional<QuestionPageModel> Page();

private:
    // Whether a journal's attempt was drawn from the base now loaded.
    [[nodiscard]] bool JournalOfLoadedBase(const JournalBegin& begin) const;
    friend struct test::AttemptEngineProbe;

    void StartNavigation();
    void RecordEndRow(const std::string& row);
    [[nodiscard]] SaveTarget ProtocolSaveTarget() const;
    // Goes on with the questions already in place (the first askedCount of the base).
    void Continue(int askedCount, std::int64_t deadline);
    // The attempt ends at the wall-clock deadline, or as many seconds from now by the
    // monotonic clock.
    void SetDeadline(std::int64_t deadline);

    const Settings& settings_;
    QuestionBase base_;
    Examinee examinee_;
    TestAttempt attempt_;
    RandomSource& random_;
    const TimeSource& time_;
    std::int64_t deadlineWall_ = 0;
    std::int64_t deadlineMonotonicMs_ = 0;
    AttemptJournal journal_;
    std::filesystem::path basePath_;
    std::uint64_t baseHash_ = 0; // of the loaded base file's bytes, for the journal
    std::vector<WindowEventRecord> windowEvents_; // of the running or last attempt
    ProtocolLines resultPage_;                    // the protocol, line by line
    std::filesystem::path startProtocol_;         // the protocol's path when the program started
    FinishedResult lastResult_;
    std::string endedRow_; // the last finished attempt's row, until it is on its way
    std::optional<std::int64_t> lostAtResume_; // measured, not yet given back
    std::int64_t downtime_ = 0;                // all measured during the attempt
    std::int64_t minimumDowntime_ = MinimumDowntimeSeconds;
    bool notFinished_ = false;
    std::optional<PracticeProtocol> practice_;
    JournalIdentity identity_; // of the running or last attempt
    int idleSeconds_ = 0;
    TBlowfish adminCipher_; // the administrator password's cipher
    PendingRows pending_;
    std::optional<RowSave> rowSave_; // the finished row on its way into the protocol
    AttemptState state_ = AttemptState::Start;
    bool prevEnabled_ = false;
    bool nextEnabled_ = false;
};

} // namespace qv
