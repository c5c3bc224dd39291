#pragma once
// The commands the attempt engine takes and the reply it gives, as plain data: strings, numbers
// and lists, nothing that points into the engine. Each travels as bytes in a small versioned
// encoding, so that the engine can run apart from the window that sends the commands.
//
// The encoding: the line "QVA5", then the fields one after another, each as its byte count in
// decimal, a colon and the bytes. Input that is over EncodedSizeLimit, of another version,
// cut short, with a field out of range or with bytes left over is refused as a whole.

#include "common/BaseEncoding.h"
#include "print/ProtocolIndex.h"
#include "print/ResultsReader.h"
#include "session/AttemptEngine.h"
#include "session/WindowEvents.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv {

inline constexpr std::size_t EncodedSizeLimit = 4 * 1024 * 1024;

struct LoadBaseCommand {
    std::string Path;
    // For an encoded base; none yet: the reply says whether one is needed, after the file's
    // own checks.
    std::optional<std::string> Password;
    bool operator==(const LoadBaseCommand&) const = default;
};
struct BeginCommand {
    qv::Examinee Examinee;
    std::string Date; // the system's short date and long time of the start
    std::string Time;
    bool operator==(const BeginCommand&) const = default;
};
struct ShowQuestionCommand { // a choice from the list
    int Question = 0;
    bool operator==(const ShowQuestionCommand&) const = default;
};
struct TickCommand {
    int Answer = 0;
    bool Chosen = false;
    bool operator==(const TickCommand&) const = default;
};
struct NextCommand {
    bool operator==(const NextCommand&) const = default;
};
struct PreviousCommand {
    bool operator==(const PreviousCommand&) const = default;
};
struct FillAnswersCommand {
    bool operator==(const FillAnswersCommand&) const = default;
};
// One second of the timer: a tick may end the time, and once a minute while the station is idle
// the rows that wait are tried again.
struct ClockTickCommand {
    std::string LongTime;
    bool operator==(const ClockTickCommand&) const = default;
};
struct EndCommand {               // finishes, grades and ends the protocol row
    std::string DecimalSeparator; // the system's, for the percentage
    std::string ThousandsSeparator;
    bool operator==(const EndCommand&) const = default;
};
struct ReviewCommand {
    bool operator==(const ReviewCommand&) const = default;
};
// The teacher gives back the time the station was down before the attempt was resumed; the
// engine measured it.
struct GiveTimeBackCommand {
    std::string Password; // the administrator password as typed; empty when none was asked
    bool operator==(const GiveTimeBackCommand&) const = default;
};
struct SetAsideCommand { // the unfinished attempt is kept for the teacher, not continued
    std::string Password;
    bool operator==(const SetAsideCommand&) const = default;
};
struct StatusCommand { // changes nothing: the state as it stands
    bool operator==(const StatusCommand&) const = default;
};
struct LoadProtocolCommand { // the protocol read at start
    bool operator==(const LoadProtocolCommand&) const = default;
};
// At start: a finished attempt's row is kept, a damaged journal set aside, an empty one removed,
// the waiting rows tried; an unfinished attempt is named.
struct CheckJournalCommand {
    bool operator==(const CheckJournalCommand&) const = default;
};
struct ResumeCommand { // goes on with the unfinished attempt over the base loaded since
    bool operator==(const ResumeCommand&) const = default;
};
struct ExpireCommand { // ends a resumed attempt whose time ran out while the station was down
    bool operator==(const ExpireCommand&) const = default;
};
struct FindUnfinishedCommand {
    bool operator==(const FindUnfinishedCommand&) const = default;
};
struct PrepareBeginCommand { // may an attempt begin with the settings' question count?
    bool operator==(const PrepareBeginCommand&) const = default;
};
struct SaveRowCommand {      // starts saving the ended row and makes the first try
    std::int64_t WaitMs = 0; // how long a lock held by another station is waited for
    bool operator==(const SaveRowCommand&) const = default;
};
struct RetryRowSaveCommand {
    bool operator==(const RetryRowSaveCommand&) const = default;
};
struct GiveUpRowSaveCommand { // the program closes: a waiting row goes pending now
    bool operator==(const GiveUpRowSaveCommand&) const = default;
};
struct FlushPendingCommand {
    bool operator==(const FlushPendingCommand&) const = default;
};
struct WaitingRowsCommand { // the rows that wait, for the protocol's view
    bool operator==(const WaitingRowsCommand&) const = default;
};
struct QuestionListCommand {
    bool operator==(const QuestionListCommand&) const = default;
};
struct WindowEventCommand {
    WindowEvent Event = WindowEvent::Covered;
    bool operator==(const WindowEventCommand&) const = default;
};
struct AbandonCommand { // the window closes as the settings allow: the attempt is not continued
    bool operator==(const AbandonCommand&) const = default;
};
// The names of the bases a station service may load; an engine in the window's process has none.
struct BaseListCommand {
    bool operator==(const BaseListCommand&) const = default;
};
// The station's settings for the window's look and lock-down; the examinee cannot read the file.
struct StationSettingsCommand {
    bool operator==(const StationSettingsCommand&) const = default;
};
// The administrator's commands (quorvalen-stationctl). The service carries them out only for
// root or a member of its administrators' group, as the kernel reports the caller; an account is
// named by its name or number.
struct StationStatusCommand { // every account's attempt
    bool operator==(const StationStatusCommand&) const = default;
};
struct AccountTimeBackCommand { // gives back the downtime the service measured
    std::string Account;
    bool operator==(const AccountTimeBackCommand&) const = default;
};
struct AccountSetAsideCommand { // an attempt that waits for its base is kept, not continued
    std::string Account;
    bool operator==(const AccountSetAsideCommand&) const = default;
};
// The station's exam is over: every attempt still running ends, its row marked not finished.
struct EndExamCommand {
    bool operator==(const EndExamCommand&) const = default;
};
// The administrator's commands on an exam station: each carries the password as typed, and the
// service checks it before doing anything.
struct AdminCheckCommand { // only the check: yes or no
    std::string Password;
    bool operator==(const AdminCheckCommand&) const = default;
};
struct ReadSettingsCommand { // the whole settings file's record, for the settings dialog
    std::string Password;
    bool operator==(const ReadSettingsCommand&) const = default;
};
struct SaveSettingsCommand { // the settings dialog's record, written into the settings file
    std::string Password;
    qv::Settings Settings;
    bool operator==(const SaveSettingsCommand&) const = default;
};
// A base of the service's bases folder, by name, as text for the base viewer; an encoded one is
// deciphered by the service with the base's password.
struct ViewBaseCommand {
    std::string Password;
    std::string Name;
    std::optional<std::string> BasePassword;
    bool operator==(const ViewBaseCommand&) const = default;
};
// A page of the station's protocol for "Просмотр протокола": the newest rows before a position a
// page returned (none: from the newest), whose names hold the filter (UTF-8, any case). The first
// page also carries the rows that still wait for the protocol.
struct ProtocolPageCommand {
    std::string Password;
    std::string NameFilter;
    std::optional<ProtocolPagePosition> Before;
    bool operator==(const ProtocolPageCommand&) const = default;
};
// A page of the results database for "Просмотр протокола" on a station whose settings name it
// for reading: the service reads it off its loop, and answers "still reading" until the page is
// there; the window asks again.
struct ResultsPageCommand {
    std::string Password;
    ResultsFilter Filter;
    std::optional<ResultsPageStart> After;
    bool operator==(const ResultsPageCommand&) const = default;
};

using AttemptCommand =
    std::variant<LoadBaseCommand, BeginCommand, ShowQuestionCommand, TickCommand, NextCommand,
                 PreviousCommand, FillAnswersCommand, ClockTickCommand, EndCommand, ReviewCommand,
                 GiveTimeBackCommand, SetAsideCommand, StatusCommand, LoadProtocolCommand,
                 CheckJournalCommand, ResumeCommand, ExpireCommand, FindUnfinishedCommand,
                 PrepareBeginCommand, SaveRowCommand, RetryRowSaveCommand, GiveUpRowSaveCommand,
                 FlushPendingCommand, WaitingRowsCommand, QuestionListCommand, WindowEventCommand,
                 AbandonCommand, BaseListCommand, StationSettingsCommand, StationStatusCommand,
                 AccountTimeBackCommand, AccountSetAsideCommand, EndExamCommand, AdminCheckCommand,
                 ReadSettingsCommand, SaveSettingsCommand, ViewBaseCommand, ProtocolPageCommand,
                 ResultsPageCommand>;

// The loaded base as the window and the base viewer need it: never its answers.
struct LoadedBaseInfo {
    std::string Path; // made absolute
    std::string Discipline;
    int QuestionCount = 0;
    BaseEncoding Encoding = BaseEncoding::Windows1251; // the file's own, to save it back in
    std::string Warning;                               // a base without a single question, and why
    bool ResultClosed = false; // the result and review of an attempt of the old base ended
    bool operator==(const LoadedBaseInfo&) const = default;
};

// An attempt cut off on this station that was not finished.
struct UnfinishedInfo {
    qv::Examinee Examinee;
    std::string BasePath;
    JournalBaseCheck Base = JournalBaseCheck::Same; // what became of its base file
    bool operator==(const UnfinishedInfo&) const = default;
};

// A journal that names no attempt, kept for the teacher.
struct DamagedJournalInfo {
    std::string JournalFile;
    std::string AsidePath;   // empty when it could not be set aside
    std::string ErrorReason; // why not
    bool operator==(const DamagedJournalInfo&) const = default;
};

// One account's attempt as the administrator's status lists it.
struct AccountAttempt {
    std::string Account; // its name, or its number
    qv::Examinee Examinee;
    std::string Base;                 // the base's file name
    bool Running = false;             // false: cut off, it waits for its base to be loaded
    std::int64_t SecondsLeft = -1;    // -1: the time is not limited
    bool WindowConnected = false;     // a window of the account is connected now
    bool RowBeingSaved = false;       // its finished row waits for the protocol's lock
    std::int64_t DowntimeSeconds = 0; // measured and not yet given back
    bool operator==(const AccountAttempt&) const = default;
};

// What a command did and what the window shows now.
struct AttemptReply {
    bool Accepted = false;        // false: refused, or it changed nothing
    std::string Error;            // the user's text of what went wrong
    bool PasswordRefused = false; // the administrator password was wrong
    bool PasswordNeeded = false;  // the base is encoded: load it again with its password
    AttemptState State = AttemptState::Start;
    ControlStates Controls;
    bool Running = false;       // an attempt runs, its time not yet out
    bool PagesOpen = false;     // a question page is on show: an attempt runs or its review
    bool TimeLimited = false;   // the running attempt's time is limited
    bool ClosingLocked = false; // the settings lock closing while the attempt runs
    bool RowBeingSaved = false; // the finished row waits for the protocol's lock
    std::optional<QuestionPageModel> Page; // the question page, after a command that shows one
    std::string Countdown;                 // the countdown panel
    std::string ClockText;                 // the clock panel, after a tick
    bool CountdownTicked = false;          // the tick counted the countdown down
    bool TimedOut = false;                 // the time ran out on this command
    std::optional<AttemptGrade> Grade;     // after End
    std::optional<FinishedResult> Result;  // after End and after each row-save step
    std::optional<RowSaveStep> RowSave;    // a step of saving the finished row
    std::optional<PendingFlush> Flushed;   // the waiting rows were tried
    std::int64_t RowsWaiting = 0;          // after a flush or a row that went pending
    std::string RowsWaitingStatus;         // the status bar's text about them
    std::int64_t RowsInMemory = 0;         // rows that not even the pending file took
    std::string RowsInMemoryText;          // why the program does not close then
    std::vector<std::string> WaitingRows;  // after WaitingRowsCommand
    std::vector<std::string> ListTexts;    // after QuestionListCommand
    std::vector<std::string> BaseNames;    // after BaseListCommand, in order
    // After StationSettingsCommand. The passwords and the protocol's place never travel: they
    // arrive empty (and the protocol's name as the default).
    std::optional<qv::Settings> StationSettings;
    // After ReadSettingsCommand: every key, the passwords and the protocol's place too.
    std::optional<qv::Settings> EditableSettings;
    std::string BaseText; // after ViewBaseCommand: the base's plain bytes
    int CurrentQuestion = 0;
    std::optional<LoadedBaseInfo> Base;        // after a load
    std::optional<UnfinishedInfo> Unfinished;  // the unfinished attempt on this station
    std::optional<DamagedJournalInfo> Damaged; // a damaged journal found at start
    std::optional<std::int64_t> LostSeconds;   // after a resume of a limited attempt: the time
                                               // the station was down, a minute or more
    std::string SetAsidePath;                  // where a journal set aside now lies
    std::string JournalFile;                   // the station's journal
    std::vector<AccountAttempt> Accounts;      // after StationStatusCommand and EndExamCommand
    std::int64_t ResultsWaiting = 0; // finished attempts that wait for the results database
    std::string ResultsWaitingText;  // how many and why, once a try failed; else empty
    std::optional<ProtocolRowsPage> ProtocolPage; // after ProtocolPageCommand
    bool ResultsReadable = false; // with it: the station's settings name a database to read
    // After ResultsPageCommand: the rows, or none yet while the service is still reading.
    std::optional<std::vector<ResultsRow>> ResultsRows;
    bool EndedByAdministrator = false; // the finished attempt was ended by the station's exam end

    bool operator==(const AttemptReply&) const = default;
};

// An unfinished attempt as its journal names it.
[[nodiscard]] UnfinishedInfo DescribeUnfinished(const JournalBegin& begin);

// Runs one command on the engine.
[[nodiscard]] AttemptReply Execute(AttemptEngine& engine, const AttemptCommand& command);

[[nodiscard]] std::string Encode(const AttemptCommand& command);
[[nodiscard]] std::string Encode(const AttemptReply& reply);
[[nodiscard]] std::optional<AttemptCommand> DecodeCommand(std::string_view bytes);
[[nodiscard]] std::optional<AttemptReply> DecodeReply(std::string_view bytes);

} // namespace qv
