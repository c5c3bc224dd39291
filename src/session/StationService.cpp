#include "session/StationService.h"

#include "cipher/Blowfish.h"
#include "common/AsciiText.h"
#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/StrictInteger.h"
#include "common/SystemFile.h"
#include "print/Protocol.h"
#include "print/ProtocolIndex.h"
#include "session/AttemptCommands.h"
#include "session/BaseLoader.h"
#include "session/Pages.h"
#include "session/ProtocolSave.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "settings/SettingsSeal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

constexpr std::string_view JournalPrefix = "uid-";
constexpr std::string_view JournalSuffix = ".journal";
constexpr std::size_t MaxConnections = 1024;
constexpr std::size_t MaxConnectionsPerAccount = 16; // no account can crowd out the others
constexpr int TickMs = 1000;
constexpr int RowSaveRetryMs = 50;
constexpr int IdleFlushTicks = 60;

void Log(const std::string& line) {
    std::cerr << "quorvalen-station: " << line << std::endl;
}

// The system's short date and long time of a wall-clock reading, as the window shows them.
std::string LocalText(std::int64_t wallMs, const char* format) {
    const std::time_t seconds = static_cast<std::time_t>(wallMs / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    const std::size_t size = std::strftime(text, sizeof text, format, &local);
    return std::string(text, size);
}

// A base is named by its file name in the bases folder, never by a path.
// The percentage as the station's protocol has always written it.
constexpr std::string_view DecimalSeparator = ",";
constexpr std::string_view ThousandsSeparator = "\xA0";

bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The attempt as it stands, and why a command was refused (or nothing).
AttemptReply StateReply(AttemptEngine& engine, std::string error) {
    AttemptReply reply;
    reply.Error = std::move(error);
    reply.State = engine.State();
    reply.Controls = engine.Controls();
    reply.Page = engine.Page();
    reply.Countdown = engine.CountdownNow();
    return reply;
}

Settings LoadStationSettings(const StationFolders& folders) {
    TBlowfish cipher;
    cipher.SetCipherMode(TCipherMode::CFB);
    Settings settings;
    LoadSettingsFile(settings, folders.SettingsFile(), Utf8ToCp1251(folders.ProtocolRoot.string()),
                     cipher);
    return settings;
}

bool SettingsReadable(const StationFolders& folders) {
    try {
        static_cast<void>(ReadWholeFile(folders.SettingsFile()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The [Results] section of the station's settings (or the reading one); none when the file
// cannot be read.
ResultsSettings StationResultsSettings(const StationFolders& folders,
                                       std::string_view section = "Results") {
    try {
        return ReadResultsSettings(IniFile::Parse(ReadWholeFile(folders.SettingsFile())), section);
    } catch (const std::exception&) {
        return {};
    }
}

// The protocol's rows hold every examinee's result: a station without an administrator password
// shows them to no one.
std::optional<std::string> ResultsClosed(const Settings& settings) {
    if (settings.LockOptions)
        return std::nullopt;
    return Utf8ToCp1251("Просмотр протокола на станции открывается только паролем "
                        "администратора, а он не задан в настройках.");
}

std::string ErrorReply(const char* utf8Text) {
    AttemptReply reply;
    reply.Error = Utf8ToCp1251(utf8Text);
    return Encode(reply);
}

// Why the service refuses a command whatever the attempt, or empty.
// What a client may ask of the service. The start-up journal check, the row's way into the
// protocol, the rows of other examinees and dropping a running attempt belong to the service.
template <class... Kinds> bool IsOneOf(const AttemptCommand& command) {
    return (std::holds_alternative<Kinds>(command) || ...);
}

bool IsAdministratorCommand(const AttemptCommand& command) {
    return IsOneOf<StationStatusCommand, AccountTimeBackCommand, AccountSetAsideCommand,
                   EndExamCommand>(command);
}

AttemptReply RefusedReply(const std::string& utf8Text) {
    AttemptReply reply;
    reply.Error = Utf8ToCp1251(utf8Text);
    return reply;
}

std::string SecondsText(std::int64_t milliseconds) {
    return std::to_string((milliseconds + 999) / 1000) + " с";
}

bool ClientMayAsk(const AttemptCommand& command) {
    return IsOneOf<LoadBaseCommand, BeginCommand, ShowQuestionCommand, TickCommand, NextCommand,
                   PreviousCommand, ClockTickCommand, EndCommand, ReviewCommand,
                   GiveTimeBackCommand, SetAsideCommand, StatusCommand, FindUnfinishedCommand,
                   PrepareBeginCommand, QuestionListCommand, WindowEventCommand, BaseListCommand,
                   StationSettingsCommand>(command);
}

std::string Refusal(const AttemptCommand& command) {
    if (std::holds_alternative<FillAnswersCommand>(command))
        return Utf8ToCp1251("Заполнять правильные ответы на этой станции нельзя.");
    if (!ClientMayAsk(command))
        return Utf8ToCp1251("Это делает только служба станции.");
    if (const auto* load = std::get_if<LoadBaseCommand>(&command);
        load && !IsPlainFileName(load->Path))
        return Utf8ToCp1251("База вопросов выбирается только по имени из папки баз станции.");
    return {};
}

bool IsAdminCommand(const AttemptCommand& command) {
    return IsOneOf<AdminCheckCommand, ReadSettingsCommand, SaveSettingsCommand, ViewBaseCommand,
                   ProtocolPageCommand, ResultsPageCommand>(command);
}

const std::string& TypedAdminPassword(const AttemptCommand& command) {
    return std::visit(
        [](const auto& c) -> const std::string& {
            if constexpr (requires { requires std::is_same_v<decltype(c.Password), std::string>; })
                return c.Password;
            else
                throw std::logic_error("not an administrator's command");
        },
        command);
}

bool IsBaseName(std::string_view name) {
    const std::string extension = std::filesystem::path(name).extension().string();
    return IsPlainFileName(name) &&
           (EqualsIgnoreAsciiCase(extension, ".ask") || EqualsIgnoreAsciiCase(extension, ".csk"));
}

// A folder below the root or the root itself, symbolic links followed as far as they exist.
bool IsWithin(const std::filesystem::path& folder, const std::filesystem::path& root) {
    if (!folder.is_absolute())
        return false;
    std::error_code error;
    const std::filesystem::path inner = std::filesystem::weakly_canonical(folder, error);
    const std::filesystem::path outer = std::filesystem::weakly_canonical(root, error);
    if (error)
        return false;
    const auto [rootEnd, innerAt] =
        std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return rootEnd == outer.end() || (std::next(rootEnd) == outer.end() && rootEnd->empty());
}

} // namespace

struct StationService::Attempt {
    Attempt(const StationFolders& folders, const Settings& station, uid_t uid,
            const TimeSource& time, unsigned seed)
        : account(AccountName(uid)), random(seed), settings(station),
          engine(settings, random, time, AccountJournal(folders, uid),
                 folders.Attempts() / "pending.txt") {
        if (const std::optional<std::string> failure = engine.LoadStartProtocol())
            Log(Cp1251ToUtf8(*failure));
    }

    std::string account;
    // Since when (wall clock) no window of the account is connected while its attempt runs.
    std::optional<std::int64_t> windowGoneMs;
    // What became of the last ended attempt's row, for the window that shows its result.
    std::optional<RowSaveStep> rowStep;
    // The last attempt handed to the results database.
    std::string resultId;
    ClockRandom random;
    Settings settings; // before the engine, which reads them
    AttemptEngine engine;
};

struct StationService::Connection {
    int fd = -1;
    uid_t uid = 0;
    bool administrator = false;
    bool window = false; // it has sent a window's command
    FrameReader reader;
    std::string out;
    bool closeAfterWrite = false;
    std::chrono::steady_clock::time_point partialSince;
    std::chrono::steady_clock::time_point outSince;
};

std::filesystem::path AccountJournal(const StationFolders& folders, uid_t uid) {
    return folders.Attempts() /
           (std::string(JournalPrefix) + std::to_string(uid) + std::string(JournalSuffix));
}

std::optional<uid_t> JournalAccount(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    if (!name.starts_with(JournalPrefix) || !name.ends_with(JournalSuffix))
        return std::nullopt;
    const std::string_view digits = std::string_view(name).substr(
        JournalPrefix.size(), name.size() - JournalPrefix.size() - JournalSuffix.size());
    std::int64_t uid = 0;
    if (!ParseStrictInteger(digits, uid, Sign::Refused) || uid > 0xFFFFFFFE)
        return std::nullopt;
    return static_cast<uid_t>(uid);
}

StationService::StationService(StationFolders folders, const TimeSource& time, unsigned seed)
    : folders_(std::move(folders)), time_(time), seed_(seed),
      pending_(folders_.Attempts() / "pending.txt", time),
      nextTickMs_(time.Now().MonotonicMs + TickMs) {
    static_cast<void>(ReadSettings());
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = ends[0];
        wakeWrite_ = ends[1];
    }
    if (ResultsSettings results = StationResultsSettings(folders_); results.Enabled())
        results_ =
            std::make_unique<ResultsUploader>(std::move(results), folders_.ResultsPending(), time_);
}

StationService::~StationService() {
    for (const auto& [fd, connection] : connections_)
        ::close(fd);
    for (const int fd : {listenFd_, wakeRead_, wakeWrite_})
        if (fd >= 0)
            ::close(fd);
}

bool StationService::PrepareFolders(std::string& error) {
    for (const std::filesystem::path& folder :
         {folders_.State, folders_.Bases(), folders_.Attempts()}) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = folder.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    // The attempts are the service's alone, whatever the folders were made with.
    for (const std::filesystem::path& folder : {folders_.State, folders_.Attempts()}) {
        if (::chmod(folder.c_str(), 0700) != 0) {
            error = folder.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

StationService::Attempt& StationService::AttemptOf(uid_t uid) {
    std::unique_ptr<Attempt>& attempt = attempts_[uid];
    if (!attempt) {
        attempt = std::make_unique<Attempt>(folders_, settings_, uid, time_, seed_ ^ uid);
        attempt->engine.SetMinimumDowntime(minimumOutage_.count());
        if (results_)
            attempt->engine.OnResult = [this, &ended = *attempt](AttemptResult result) {
                SubmitResult(ended, std::move(result));
            };
    }
    return *attempt;
}

std::string StationService::BaseFile(std::string_view name) const {
    return (folders_.Bases() / std::string(name)).string();
}

void StationService::ResumeJournals() {
    std::error_code error;
    std::vector<uid_t> accounts;
    for (const auto& entry : std::filesystem::directory_iterator(folders_.Attempts(), error))
        if (const std::optional<uid_t> uid = JournalAccount(entry.path()))
            accounts.push_back(*uid);
    for (const uid_t uid : accounts)
        ResumeJournal(uid);
    static_cast<void>(pending_.Flush());
}

// As the window did at its start: a finished attempt only needs its row kept, an unfinished
// one goes on, and a damaged journal is kept for the teacher.
void StationService::ResumeJournal(uid_t uid) {
    Attempt& attempt = AttemptOf(uid);
    AttemptEngine& engine = attempt.engine;
    const JournalContents journal = engine.ReadStationJournal();
    if (journal.EndRow)
        engine.KeepFinishedRow(*journal.EndRow);
    else if (journal.Unusable)
        Log("damaged journal set aside: " + engine.SetDamagedJournalAside().Path.string());
    else if (!journal.Begin)
        engine.RemoveJournal();
    else
        ResumeAttempt(attempt, journal);
}

void StationService::ResumeAttempt(Attempt& attempt, const JournalContents& journal) {
    AttemptEngine& engine = attempt.engine;
    const std::filesystem::path base = journal.Begin->BasePath;
    // Only a base of the bases folder is loaded; an encoded one waits for its password.
    const AttemptReply loaded = base.parent_path() == folders_.Bases()
                                    ? Execute(engine, LoadBaseCommand{base.string(), {}})
                                    : AttemptReply{};
    if (!loaded.Accepted) {
        Log("attempt of " + attempt.account + " kept: its base " + base.string() +
            " cannot be loaded");
        return;
    }
    ContinueFromJournal(attempt, journal);
    // No window is connected yet: its absence counts from the service's start.
    if (engine.AttemptRunning())
        attempt.windowGoneMs = time_.Now().WallMs;
}

void StationService::ContinueFromJournal(Attempt& attempt, const JournalContents& journal) {
    AttemptEngine& engine = attempt.engine;
    if (!engine.Resume(journal)) {
        Log("attempt of " + attempt.account + " set aside: its base has changed");
        if (engine.SetJournalAside())
            SubmitSetAside(attempt, journal);
        return;
    }
    Log("attempt of " + attempt.account + " goes on");
    // Its deadline passed while no one could go on with it.
    if (engine.ExpireIfOutOfTime()) {
        engine.MarkNotFinished();
        if (engine.Finish())
            SaveFinishedRow(attempt, false);
    }
}

StationService::Answer StationService::Handle(const StationPeer& peer, std::string_view message) {
    std::optional<AttemptCommand> command = DecodeCommand(message);
    if (!command)
        return {ErrorReply("Служба станции не поняла сообщение: оно повреждено или от другой "
                           "версии программы."),
                true};
    // Whatever fails in one command, the service and every other attempt go on.
    try {
        if (IsAdministratorCommand(*command))
            return {Encode(ServeAdministrator(peer, *command)), false, false};
        // A window's commands carry the typed password, checked whoever runs the window; only
        // the administrator's own commands (quorvalen-stationctl) go by the account.
        const StationPeer window{peer.Uid, false};
        if (IsAdminCommand(*command))
            return {Encode(ServeAdmin(window, *command)), false, false};
        WindowBack(peer.Uid);
        return {Encode(Serve(window, AttemptOf(peer.Uid), std::move(*command))), false, true};
    } catch (const std::exception& error) {
        Log(std::string("command of account ") + std::to_string(peer.Uid) +
            " failed: " + error.what());
        return {ErrorReply("Служба станции не смогла выполнить команду."), true};
    }
}

AttemptReply StationService::Serve(const StationPeer& peer, Attempt& attempt,
                                   AttemptCommand command) {
    AttemptEngine& engine = attempt.engine;
    if (std::string refusal = Refusal(command); !refusal.empty())
        return StateReply(engine, std::move(refusal));
    if (const auto* back = std::get_if<GiveTimeBackCommand>(&command))
        return GiveTimeBack(peer, attempt, back->Password);
    if (const auto* aside = std::get_if<SetAsideCommand>(&command))
        return SetAside(peer, attempt, aside->Password);
    // The service's own clock and folders, never the client's.
    const std::int64_t wallMs = time_.Now().WallMs;
    if (auto* load = std::get_if<LoadBaseCommand>(&command))
        load->Path = BaseFile(load->Path);
    if (auto* begin = std::get_if<BeginCommand>(&command)) {
        if (!engine.AttemptRunning()) {
            if (ReadSettings())
                return StateReply(engine, Utf8ToCp1251("Настройки станции повреждены или "
                                                       "недоступны: тестирование начать нельзя. "
                                                       "Позовите преподавателя."));
            attempt.settings = settings_;
        }
        begin->Date = LocalText(wallMs, "%d.%m.%Y");
        begin->Time = LocalText(wallMs, "%H:%M:%S");
    }
    if (auto* tick = std::get_if<ClockTickCommand>(&command))
        tick->LongTime = LocalText(wallMs, "%H:%M:%S");
    if (auto* end = std::get_if<EndCommand>(&command))
        *end = EndCommand{std::string(DecimalSeparator), std::string(ThousandsSeparator)};
    // An attempt cut off whose base could not be loaded at start (an encoded one) goes on once
    // its base is loaded again; until then no other attempt begins.
    const std::optional<JournalBegin> unfinished = engine.UnfinishedAttempt();
    if (unfinished && std::holds_alternative<BeginCommand>(command))
        return StateReply(engine, Utf8ToCp1251("Незавершённая попытка продолжится, когда будет "
                                               "загружена её база; новую начать нельзя."));
    AttemptReply reply = Execute(engine, command);
    if (unfinished && std::holds_alternative<LoadBaseCommand>(command) && reply.Accepted &&
        engine.BasePath() == std::filesystem::path(unfinished->BasePath)) {
        ContinueFromJournal(attempt, engine.ReadStationJournal());
        reply = StateReply(engine, {});
        reply.Accepted = true;
    }
    if (std::holds_alternative<BeginCommand>(command) && reply.Accepted)
        Log("attempt of " + attempt.account + " begins");
    const bool ended = std::holds_alternative<EndCommand>(command) && reply.Accepted;
    if (ended)
        SaveFinishedRow(attempt, true);
    else if (reply.TimedOut && engine.Finish())
        SaveFinishedRow(attempt, false); // the window's own tick: the examinee is there
    TellAboutTheAttempt(attempt, command, reply);
    return reply;
}

std::optional<std::string> StationService::AdminAllowed(const StationPeer& peer,
                                                        std::string_view typedPassword) {
    if (peer.Administrator)
        return std::nullopt;
    const std::int64_t now = time_.Now().MonotonicMs;
    PasswordTries& tries = passwordTries_[peer.Uid];
    if (now < tries.NotBeforeMs)
        return Utf8ToCp1251("Пароль администратора недавно введён неверно. Следующую попытку "
                            "можно сделать через " +
                            SecondsText(tries.NotBeforeMs - now) + ".");
    // A settings file that cannot be read would read as "no password": the check stays shut.
    if (!SettingsReadable(folders_))
        return Utf8ToCp1251("Файл настроек станции не читается, поэтому пароль администратора "
                            "проверить нельзя. Обратитесь к администратору.");
    const Settings& settings = FreshSettings();
    TBlowfish cipher;
    cipher.SetCipherMode(TCipherMode::CFB);
    if (PasswordOpensSettings(cipher, settings.LockOptions, settings.Password, typedPassword)) {
        passwordTries_.erase(peer.Uid);
        return std::nullopt;
    }
    ++tries.Wrong;
    const std::int64_t delay = std::min<std::int64_t>(
        firstPasswordDelay_ << std::min(tries.Wrong - 1, 6), LongestPasswordDelaySeconds);
    tries.NotBeforeMs = now + delay * 1000;
    Log("wrong administrator password from account " + AccountName(peer.Uid));
    return Utf8ToCp1251("Неверный пароль администратора. Следующую попытку можно сделать через " +
                        SecondsText(delay * 1000) + ".");
}

// The downtime the service measured, given back once. With no administrator password set the
// window's confirmation would let the examinee give it to themselves: then only an administrator
// peer gives it back, and the row notes the downtime.
AttemptReply StationService::GiveTimeBack(const StationPeer& peer, Attempt& attempt,
                                          std::string_view typed) {
    AttemptEngine& engine = attempt.engine;
    const std::optional<std::int64_t> lost = engine.LostAtResume();
    if (!lost || !engine.AttemptRunning())
        return StateReply(engine, Utf8ToCp1251("Простоя, который можно вернуть, у попытки нет."));
    std::optional<std::string> refusal;
    if (!peer.Administrator && !FreshSettings().LockOptions)
        refusal = Utf8ToCp1251("Пароль администратора на станции не задан, поэтому время здесь не "
                               "возвращается; перерыв отмечается в протоколе. Вернуть время может "
                               "администратор: quorvalen-stationctl give-time-back.");
    else
        refusal = AdminAllowed(peer, typed);
    if (refusal) {
        AttemptReply reply = StateReply(engine, std::move(*refusal));
        reply.PasswordRefused = true;
        return reply;
    }
    const bool given = engine.GiveLostTimeBack();
    AttemptReply reply = StateReply(engine, {});
    reply.Accepted = given;
    reply.LostSeconds = lost;
    Log("attempt of " + attempt.account + ": " + std::to_string(*lost) + " s given back");
    return reply;
}

// An attempt cut off that waits for its base is kept for the teacher and not continued.
AttemptReply StationService::SetAside(const StationPeer& peer, Attempt& attempt,
                                      std::string_view typed) {
    AttemptEngine& engine = attempt.engine;
    const std::optional<JournalBegin> unfinished = engine.UnfinishedAttempt();
    if (!unfinished)
        return StateReply(engine, Utf8ToCp1251(engine.AttemptRunning()
                                                   ? "Попытка идёт; отложить можно только "
                                                     "попытку, которая ждёт загрузки своей базы."
                                                   : "Незавершённой попытки нет."));
    if (std::optional<std::string> refusal = AdminAllowed(peer, typed)) {
        AttemptReply reply = StateReply(engine, std::move(*refusal));
        reply.PasswordRefused = true;
        reply.Unfinished = DescribeUnfinished(*unfinished);
        return reply;
    }
    const std::optional<std::filesystem::path> aside = engine.SetJournalAside();
    AttemptReply reply = StateReply(
        engine, aside ? std::string() : Utf8ToCp1251("Журнал попытки не удалось переименовать."));
    reply.Unfinished = DescribeUnfinished(*unfinished);
    reply.Accepted = aside.has_value();
    reply.JournalFile = engine.JournalFile().string();
    if (aside) {
        SubmitSetAside(attempt, ReadJournal(*aside));
        reply.SetAsidePath = aside->string();
        Log("attempt of " + attempt.account + " set aside: " + aside->string());
    }
    return reply;
}

// What only root or a member of the administrators' group may ask.
AttemptReply StationService::ServeAdministrator(const StationPeer& peer,
                                                const AttemptCommand& command) {
    if (!peer.Administrator)
        return RefusedReply("Эту команду служба станции выполняет только для root и членов "
                            "группы администраторов станции.");
    if (std::holds_alternative<StationStatusCommand>(command))
        return StationStatus();
    if (std::holds_alternative<EndExamCommand>(command))
        return EndExam();
    const auto* back = std::get_if<AccountTimeBackCommand>(&command);
    const std::string& account =
        back ? back->Account : std::get<AccountSetAsideCommand>(command).Account;
    std::string refusal;
    Attempt* attempt = FindAttempt(account, refusal);
    if (attempt == nullptr)
        return RefusedReply(refusal);
    return back ? GiveTimeBack(peer, *attempt, {}) : SetAside(peer, *attempt, {});
}

StationService::Attempt* StationService::FindAttempt(const std::string& account,
                                                     std::string& refusal) {
    const std::optional<uid_t> uid = AccountNumber(account);
    if (!uid) {
        refusal = "Учётной записи «" + account + "» на станции нет.";
        return nullptr;
    }
    const auto found = attempts_.find(*uid);
    if (found == attempts_.end()) {
        refusal = "У учётной записи «" + account + "» нет попытки.";
        return nullptr;
    }
    return found->second.get();
}

AccountAttempt StationService::Describe(uid_t uid, const Attempt& attempt) const {
    const AttemptEngine& engine = attempt.engine;
    AccountAttempt described;
    described.Account = attempt.account;
    described.Running = engine.AttemptRunning();
    described.Examinee = engine.CurrentExaminee();
    described.Base = engine.BasePath().filename().string();
    if (described.Running && engine.TimeLimited())
        described.SecondsLeft =
            std::max<std::int64_t>(engine.Deadline() - time_.Now().WallSeconds(), 0);
    if (const std::optional<JournalBegin> unfinished = engine.UnfinishedAttempt()) {
        described.Examinee = unfinished->Examinee;
        described.Base = std::filesystem::path(unfinished->BasePath).filename().string();
    }
    described.WindowConnected = WindowsOf(uid) > 0;
    described.RowBeingSaved = engine.RowBeingSaved();
    described.DowntimeSeconds = engine.LostAtResume().value_or(0);
    return described;
}

// Every account whose attempt runs, waits for its base or waits for the protocol.
AttemptReply StationService::StationStatus() const {
    AttemptReply reply;
    reply.Accepted = true;
    for (const auto& [uid, attempt] : attempts_) {
        const AttemptEngine& engine = attempt->engine;
        if (engine.AttemptRunning() || engine.RowBeingSaved() || engine.UnfinishedAttempt())
            reply.Accounts.push_back(Describe(uid, *attempt));
    }
    reply.RowsWaiting = static_cast<std::int64_t>(pending_.List().size());
    return reply;
}

// The exam is over: every attempt still running ends now and its row is written, marked as not
// finished by the examinee. The reply lists them as they stood.
AttemptReply StationService::EndExam() {
    AttemptReply reply;
    reply.Accepted = true;
    for (const auto& [uid, attempt] : attempts_) {
        if (!attempt->engine.AttemptRunning())
            continue;
        reply.Accounts.push_back(Describe(uid, *attempt));
        EndWithoutExaminee(*attempt);
    }
    Log("exam ended by the administrator: " + std::to_string(reply.Accounts.size()) +
        " attempts ended");
    return reply;
}

void StationService::EndWithoutExaminee(Attempt& attempt) {
    AttemptEngine& engine = attempt.engine;
    engine.MarkNotFinished();
    if (engine.Finish())
        SaveFinishedRow(attempt, false);
}

void StationService::WindowGone(uid_t uid) {
    const auto found = attempts_.find(uid);
    if (found == attempts_.end() || !found->second->engine.AttemptRunning() ||
        found->second->windowGoneMs)
        return;
    found->second->windowGoneMs = time_.Now().WallMs;
}

// The time the window was away is the attempt's downtime, offered back and noted in its row.
void StationService::WindowBack(uid_t uid) {
    const auto found = attempts_.find(uid);
    if (found == attempts_.end())
        return;
    Attempt& attempt = *found->second;
    const std::optional<std::int64_t> gone = std::exchange(attempt.windowGoneMs, std::nullopt);
    if (gone && attempt.engine.AttemptRunning())
        attempt.engine.NoteDowntime((time_.Now().WallMs - *gone) / 1000);
}

// The settings dialog and the base viewer of an exam station: nothing before the password.
AttemptReply StationService::ServeAdmin(const StationPeer& peer, const AttemptCommand& command) {
    AttemptReply reply;
    if (std::optional<std::string> refusal = AdminAllowed(peer, TypedAdminPassword(command))) {
        reply.Error = std::move(*refusal);
        reply.PasswordRefused = true;
        return reply;
    }
    if (const auto* save = std::get_if<SaveSettingsCommand>(&command))
        return SaveStationSettings(save->Settings);
    if (const auto* view = std::get_if<ViewBaseCommand>(&command))
        return ViewBase(*view);
    if (const auto* page = std::get_if<ProtocolPageCommand>(&command))
        return ProtocolPage(*page);
    if (const auto* page = std::get_if<ResultsPageCommand>(&command))
        return ResultsPage(*page);
    if (std::holds_alternative<ReadSettingsCommand>(command))
        reply.EditableSettings = FreshSettings();
    reply.Accepted = true;
    return reply;
}

// The file keeps its keys and format, stays the service's alone (0600), and is replaced in one
// step; the protocol may go only below the protocol root.
AttemptReply StationService::SaveStationSettings(Settings settings) {
    AttemptReply reply;
    const std::filesystem::path folder = Cp1251ToUtf8(settings.ResultFilePath);
    if (!IsWithin(folder, folders_.ProtocolRoot)) {
        reply.Error = Utf8ToCp1251("Папка протокола должна быть внутри папки ") +
                      PathText(folders_.ProtocolRoot) + Utf8ToCp1251(". Настройки не сохранены.");
        return reply;
    }
    TBlowfish cipher;
    cipher.SetCipherMode(TCipherMode::CFB);
    settings.Password2 = MakeLockSeal(cipher, settings.LockOptions, settings.Password);
    const std::filesystem::path file = folders_.SettingsFile();
    std::error_code error;
    if (std::filesystem::exists(file, error) && ::chmod(file.c_str(), 0600) != 0)
        Log(file.string() + ": " + std::strerror(errno));
    const SaveResult saved = SaveSettingsFile(settings, file);
    if (!saved) {
        reply.Error = saved.Error == 0 ? Utf8ToCp1251("Не удается прочитать файл настроек ") +
                                             PathText(file) + "."
                                       : SaveFailureText(file, saved);
        Log("settings not saved: " + Cp1251ToUtf8(reply.Error));
        return reply;
    }
    static_cast<void>(ConfirmProtocolFolder(folder));
    Log("settings saved by the administrator");
    reply.Accepted = true;
    return reply;
}

// The base's plain bytes for the viewer; an encoded base waits for its password. They hold the
// right answers: a station without an administrator password shows them to no one.
AttemptReply StationService::ViewBase(const ViewBaseCommand& command) {
    AttemptReply reply;
    if (!FreshSettings().LockOptions) {
        reply.Error = Utf8ToCp1251("Просмотр баз на станции открывается только паролем "
                                   "администратора, а он не задан в настройках.");
        return reply;
    }
    if (!IsBaseName(command.Name)) {
        reply.Error =
            Utf8ToCp1251("База вопросов выбирается только по имени из папки баз станции.");
        return reply;
    }
    try {
        TBlowfish fcr;
        std::optional<std::string> bytes =
            ReadBaseBytes(BaseFile(command.Name), fcr, [&] { return command.BasePassword; });
        if (!bytes) {
            reply.PasswordNeeded = true;
            return reply;
        }
        const QuestionBase base = ParseBase(DecodeBaseText(*bytes).Text).Base;
        reply.Base.emplace();
        reply.Base->Path = command.Name;
        reply.Base->Discipline = base.Discipline;
        reply.Base->QuestionCount = base.QuestionCount();
        reply.BaseText = std::move(*bytes);
        reply.Accepted = true;
    } catch (const Exception& error) {
        reply.Error = error.UserText();
    }
    return reply;
}

// A bounded piece of the protocol per command: the loop serves every examinee meanwhile.
AttemptReply StationService::ProtocolPage(const ProtocolPageCommand& command) {
    AttemptReply reply;
    const Settings& settings = FreshSettings();
    if (std::optional<std::string> closed = ResultsClosed(settings)) {
        reply.Error = std::move(*closed);
        return reply;
    }
    reply.ResultsReadable = StationResultsSettings(folders_, "ResultsReader").Enabled();
    const std::filesystem::path file = ProtocolPath(settings);
    if (!IsWithin(file.parent_path(), folders_.ProtocolRoot)) {
        reply.Error = Utf8ToCp1251("Папка протокола должна быть внутри папки ") +
                      PathText(folders_.ProtocolRoot) + ".";
        return reply;
    }
    const std::string filter = FoldedText(command.NameFilter);
    if (!command.Before)
        for (const PendingRow& row : pending_.List())
            if (NameMatches(ProtocolRowCells(row.Row), filter))
                reply.WaitingRows.push_back(row.Row);
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) {
        reply.ProtocolPage = ProtocolRowsPage{{}, {}, true};
        reply.Accepted = true;
        return reply;
    }
    try {
        const ProtocolReader reader(file);
        reply.ProtocolPage = ReadProtocolPage(reader, command.Before, filter);
        reply.Accepted = true;
    } catch (const EFileError& error) {
        reply.Error = error.what();
    }
    return reply;
}

// The database is read on a thread of its own: a server away may take the connection's whole
// time limit, and the loop answers "still reading" meanwhile.
AttemptReply StationService::ResultsPage(const ResultsPageCommand& command) {
    AttemptReply reply;
    if (std::optional<std::string> closed = ResultsClosed(FreshSettings())) {
        reply.Error = std::move(*closed);
        return reply;
    }
    const ResultsSettings reading = StationResultsSettings(folders_, "ResultsReader");
    if (!reading.Enabled()) {
        reply.Error = Utf8ToCp1251("В настройках станции не названа база результатов для "
                                   "чтения (раздел [ResultsReader]).");
        return reply;
    }
    if (!resultsReading_)
        resultsReading_ = std::make_unique<ResultsReadingThread>();
    std::optional<ResultsPageAnswer> answer =
        resultsReading_->Take({reading, command.Filter, command.After, ResultsPageRows});
    reply.Accepted = !answer || answer->Rows;
    if (answer && !answer->Rows)
        reply.Error = std::move(answer->Reason);
    else if (answer)
        reply.ResultsRows = std::move(answer->Rows);
    return reply;
}

const Settings& StationService::FreshSettings() {
    static_cast<void>(ReadSettings());
    return settings_;
}

std::optional<std::string> StationService::ReadSettings() {
    std::optional<std::string> fault = StationSettingsFault(folders_.SettingsFile());
    if (fault)
        Log(Cp1251ToUtf8(*fault) + " The last sound settings stay.");
    else
        settings_ = LoadStationSettings(folders_);
    return fault;
}

// The window learns from these replies how the attempt ended, whether it ended it or the
// service did when its time ran out, and what became of the row.
void StationService::TellAboutTheAttempt(const Attempt& attempt, const AttemptCommand& command,
                                         AttemptReply& reply) {
    const AttemptEngine& engine = attempt.engine;
    if (std::holds_alternative<BaseListCommand>(command)) {
        reply.BaseNames = BaseNames();
        reply.Accepted = true;
    }
    // As the file says now; the encoding leaves out the passwords and the protocol's place.
    if (std::holds_alternative<StationSettingsCommand>(command)) {
        reply.StationSettings = FreshSettings();
        reply.Accepted = true;
    }
    if (!IsOneOf<StatusCommand, ClockTickCommand, EndCommand>(command))
        return;
    reply.State = engine.State();
    reply.Running = engine.AttemptRunning();
    reply.Controls = engine.Controls();
    const ResultsStatus results = WaitingResults();
    reply.ResultsWaiting = static_cast<std::int64_t>(results.Waiting);
    reply.ResultsWaitingText = ResultsWaitingText(results);
    if (engine.State() == AttemptState::Finished) {
        reply.Result = engine.LastResult();
        // With a window connected only the administrator's end of the exam marks it so.
        reply.EndedByAdministrator = engine.MarkedNotFinished();
        reply.RowSave = attempt.rowStep;
        if (reply.RowSave && ResultWaits(attempt, results))
            reply.RowSave->PageNote += PageNoteLine(
                Utf8ToCp1251("Результат сохранён на станции и ждёт сервера результатов."));
    }
    // Time the station lost that the teacher may give back.
    if (engine.AttemptRunning() && engine.TimeLimited())
        reply.LostSeconds = engine.LostAtResume();
}

// The bases a client may load: the plain and encoded bases of the bases folder, by name.
std::vector<std::string> StationService::BaseNames() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folders_.Bases(), error)) {
        const std::string extension = entry.path().extension().string();
        const bool base =
            EqualsIgnoreAsciiCase(extension, ".ask") || EqualsIgnoreAsciiCase(extension, ".csk");
        if (base && entry.is_regular_file(error))
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The row is on its way into the protocol; a lock held by another station is waited for by
// the service's loop.
void StationService::SaveFinishedRow(Attempt& attempt, bool rowEnded) {
    attempt.rowStep.reset();
    try {
        if (!rowEnded)
            static_cast<void>(attempt.engine.EndRow(DecimalSeparator, ThousandsSeparator));
        static_cast<void>(attempt.engine.SaveEndedRow(ProtocolLockWait));
        attempt.rowStep = attempt.engine.ContinueRowSave();
        Log("attempt of " + attempt.account + " ended");
    } catch (const std::exception& error) {
        // The end row stays in the journal when it was recorded; the next start keeps it.
        Log("row of " + attempt.account + " not saved: " + Cp1251ToUtf8(error.what()));
    }
}

// The database's copy goes its own way: kept in the waiting store now, written by its thread.
void StationService::SubmitResult(Attempt& attempt, AttemptResult result) {
    result.Station = sys::HostName();
    result.Account = attempt.account;
    // Every attempt the service holds is an exam; practice runs in the window's own process and
    // has no way to the database.
    result.Exam = true;
    attempt.resultId = result.AttemptId;
    std::string reason;
    if (!results_->Submit(result, reason))
        Log("result of " + attempt.account +
            " not kept for the results database: " + Cp1251ToUtf8(reason));
}

// A begun attempt leaves its row in the database even when the teacher sets it aside.
void StationService::SubmitSetAside(Attempt& attempt, const JournalContents& journal) {
    if (!results_)
        return;
    if (std::optional<AttemptResult> record = attempt.engine.SetAsideRecord(journal))
        SubmitResult(attempt, std::move(*record));
}

ResultsStatus StationService::WaitingResults() const {
    return results_ ? results_->Status() : ResultsStatus{};
}

// The examinee's result is kept on the station and the server is known to be away.
bool StationService::ResultWaits(const Attempt& attempt, const ResultsStatus& results) const {
    return results_ && !results.Reason.empty() && !attempt.resultId.empty() &&
           results_->Waits(attempt.resultId);
}

// Once a minute, for the teacher reading the service's log.
void StationService::LogWaitingResults() {
    if (!results_)
        return;
    for (const std::filesystem::path& file : results_->TakeSetAside())
        Log("result for the results database set aside, unreadable or refused: " + file.string());
    const std::string waiting = ResultsWaitingText(results_->Status());
    if (!waiting.empty())
        Log(Cp1251ToUtf8(waiting));
}

void StationService::TickAll() {
    const std::string longTime = LocalText(time_.Now().WallMs, "%H:%M:%S");
    for (const auto& [uid, attempt] : attempts_) {
        AttemptEngine& engine = attempt->engine;
        if (!engine.AttemptRunning())
            continue;
        if (!engine.ClockTick(longTime).TimedOut)
            continue;
        // Its deadline passed with no window: the examinee left it.
        if (WindowsOf(uid) == 0)
            engine.MarkNotFinished();
        if (engine.Finish())
            SaveFinishedRow(*attempt, false);
    }
    if (++idleTicks_ >= IdleFlushTicks && !ContinueRowSaves()) {
        idleTicks_ = 0;
        static_cast<void>(pending_.Flush());
        LogWaitingResults();
    }
    ++ticks_;
}

bool StationService::ContinueRowSaves() {
    bool waiting = false;
    for (const auto& [uid, attempt] : attempts_) {
        if (!attempt->engine.RowBeingSaved())
            continue;
        try {
            attempt->rowStep = attempt->engine.ContinueRowSave();
        } catch (const std::exception& error) {
            Log("row of " + attempt->account + " not saved: " + error.what());
            attempt->engine.GiveUpRowSave();
        }
        waiting = waiting || attempt->engine.RowBeingSaved();
    }
    return waiting;
}

void StationService::Stop() {
    stopping_ = true;
    Wake();
}

void StationService::Wake() {
    // A full pipe wakes the loop all the same.
    if (wakeWrite_ >= 0 && ::write(wakeWrite_, "w", 1) < 0)
        return;
}

void StationService::Run(int listenFd) {
    listenFd_ = listenFd;
    // A socket passed by systemd blocks; accepting must never wait.
    const int flags = ::fcntl(listenFd_, F_GETFL);
    if (flags < 0 || ::fcntl(listenFd_, F_SETFL, flags | O_NONBLOCK) != 0)
        Log(std::string("listening socket: ") + std::strerror(errno));
    std::vector<pollfd> polled;
    while (!stopping_) {
        polled.assign({{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}});
        for (const auto& [fd, connection] : connections_)
            polled.push_back(
                {fd, static_cast<short>(connection->out.empty() ? POLLIN : POLLOUT), 0});
        const std::int64_t untilTick = nextTickMs_ - time_.Now().MonotonicMs;
        int timeout = static_cast<int>(std::clamp<std::int64_t>(untilTick, 0, TickMs));
        if (ContinueRowSaves())
            timeout = std::min(timeout, RowSaveRetryMs);
        if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR)
            Log(std::string("poll: ") + std::strerror(errno));
        char drained[64];
        while (::read(wakeRead_, drained, sizeof drained) > 0) {
        }
        if (time_.Now().MonotonicMs >= nextTickMs_) {
            TickAll();
            nextTickMs_ = time_.Now().MonotonicMs + TickMs;
        }
        for (std::size_t k = 2; k < polled.size(); ++k) {
            const auto found = connections_.find(polled[k].fd);
            if (found == connections_.end() || polled[k].revents == 0)
                continue;
            Connection& connection = *found->second;
            if (polled[k].revents & POLLOUT)
                Write(connection);
            else
                Read(connection);
        }
        // Closed connections go first: a new one may be given the number of one just closed.
        for (auto it = connections_.begin(); it != connections_.end();) {
            const bool done = it->second->fd < 0 || Expired(*it->second);
            if (!done) {
                ++it;
                continue;
            }
            if (it->second->fd >= 0)
                ::close(it->second->fd);
            const uid_t uid = it->second->uid;
            const bool window = it->second->window;
            it = connections_.erase(it);
            if (window && WindowsOf(uid) == 0)
                WindowGone(uid);
            ++closed_;
        }
        if (polled[0].revents & POLLIN)
            Accept();
    }
}

void StationService::Accept() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        const std::optional<uid_t> uid = PeerAccount(fd);
        if (!uid || connections_.size() >= MaxConnections ||
            ConnectionsOf(*uid) >= MaxConnectionsPerAccount) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->uid = *uid;
        connection->administrator = PeerIsAdministrator(fd, administrators_);
        connections_[fd] = std::move(connection);
    }
}

std::size_t StationService::WindowsOf(uid_t uid) const {
    return static_cast<std::size_t>(
        std::count_if(connections_.begin(), connections_.end(), [uid](const auto& entry) {
            return entry.second->uid == uid && entry.second->window && entry.second->fd >= 0;
        }));
}

std::size_t StationService::ConnectionsOf(uid_t uid) const {
    return static_cast<std::size_t>(
        std::count_if(connections_.begin(), connections_.end(),
                      [uid](const auto& entry) { return entry.second->uid == uid; }));
}

// One read per turn, so that no client keeps the others waiting.
void StationService::Read(Connection& connection) {
    char chunk[65536];
    const ssize_t count = ::recv(connection.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (count <= 0 || connection.closeAfterWrite) {
        ::close(connection.fd);
        connection.fd = -1;
        return;
    }
    const bool wasPartial = connection.reader.Partial();
    const FrameReader::Status status =
        connection.reader.Feed(std::string_view(chunk, static_cast<std::size_t>(count)));
    if (!wasPartial)
        connection.partialSince = std::chrono::steady_clock::now();
    const bool hadOutput = !connection.out.empty();
    if (status == FrameReader::Status::TooLong) {
        connection.out += Frame(Handle(connection.uid, "").Reply);
        connection.closeAfterWrite = true;
    }
    while (!connection.closeAfterWrite) {
        const std::optional<std::string> message = connection.reader.Take();
        if (!message)
            break;
        Answer answer = Handle(StationPeer{connection.uid, connection.administrator}, *message);
        connection.out += Frame(answer.Reply);
        connection.closeAfterWrite = answer.Drop;
        connection.window = connection.window || answer.FromWindow;
        connection.partialSince = std::chrono::steady_clock::now();
    }
    if (!hadOutput && !connection.out.empty())
        connection.outSince = std::chrono::steady_clock::now();
    Write(connection);
}

void StationService::Write(Connection& connection) {
    while (!connection.out.empty()) {
        const ssize_t count = ::send(connection.fd, connection.out.data(), connection.out.size(),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (count <= 0) {
            ::close(connection.fd);
            connection.fd = -1;
            return;
        }
        connection.out.erase(0, static_cast<std::size_t>(count));
        connection.outSince = std::chrono::steady_clock::now();
    }
    if (connection.closeAfterWrite) {
        ::close(connection.fd);
        connection.fd = -1;
    }
}

// A client that stops half way through a message, or does not take its reply, is dropped.
bool StationService::Expired(const Connection& connection) const {
    const auto now = std::chrono::steady_clock::now();
    return (connection.reader.Partial() && now - connection.partialSince > StationIoTimeout) ||
           (!connection.out.empty() && now - connection.outSince > StationIoTimeout);
}

} // namespace qv
