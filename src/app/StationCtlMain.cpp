// quorvalen-stationctl: the administrator's commands to the station service, from a text console
// or ssh, where no other client of the examinee's X session can read what is typed. The service
// carries them out only for root and the members of its administrators' group, as the kernel
// reports the caller; no password is typed.
//
// Exit codes: 0 done, 1 refused or not done, 2 wrong usage, 3 the service cannot be reached.

#include "common/Cp1251.h"
#include "session/AttemptCommands.h"
#include "session/StationClient.h"
#include "session/StationService.h"

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Exit codes main returns: refused by the service or not done gives NotDone, a bad command line
// gives WrongUsage, and no reply from the service gives NoService.
constexpr int Done = 0;
constexpr int NotDone = 1;
constexpr int WrongUsage = 2;
constexpr int NoService = 3;

// Printed to standard error, never to standard output, when ReadRequest finds no valid command;
// the program then ends with WrongUsage.
constexpr const char* Usage =
    "Использование: quorvalen-stationctl [--socket ПУТЬ] КОМАНДА\n"
    "  status\n"
    "      попытки станции: учётная запись, тестируемый, группа, база, оставшееся время,\n"
    "      подключено ли окно, строки, ожидающие записи в протокол\n"
    "  give-time-back УЧЁТНАЯ_ЗАПИСЬ\n"
    "      вернуть простой, измеренный службой\n"
    "  set-aside УЧЁТНАЯ_ЗАПИСЬ\n"
    "      отложить прерванную попытку, которая ждёт своей базы\n"
    "  end-exam\n"
    "      завершить экзамен: идущие попытки заканчиваются, их строки отмечаются\n"
    "      как не завершённые тестируемым\n"
    "Выполняется только для root и членов группы quorvalen-admin.\n";

// Texts from the service are windows-1251; the console gets them as UTF-8.
std::string Utf8(const std::string& cp1251) {
    return qv::Cp1251ToUtf8(cp1251);
}

// Whole minutes first, then the leftover seconds: 125 gives "2 мин 5 с", 45 gives "45 с" with no
// minutes part, 0 gives "0 с".
std::string Duration(std::int64_t seconds) {
    const std::int64_t minutes = seconds / 60;
    return (minutes > 0 ? std::to_string(minutes) + " мин " : std::string()) +
           std::to_string(seconds % 60) + " с";
}

// One line per attempt; the service's windows-1251 fields are converted before they are joined.
std::string Describe(const qv::AccountAttempt& account) {
    std::string line = Utf8(account.Account) + ": " + Utf8(account.Examinee.ExamineeName) +
                       ", группа " + Utf8(account.Examinee.ExamineeGroup) + ", база " +
                       Utf8(account.Base);
    // The checks run in this order, so an attempt whose row is being saved shows as finished even
    // while it still runs. A negative SecondsLeft on a running attempt means no time limit, and
    // only a value of zero or more is passed to Duration.
    if (account.RowBeingSaved)
        line += ", закончена";
    else if (!account.Running)
        line += ", прервана, ждёт загрузки своей базы";
    else if (account.SecondsLeft < 0)
        line += ", время не ограничено";
    else
        line += ", осталось " + Duration(account.SecondsLeft);
    // Only a running attempt can have a window, so a stopped one gets no window note.
    if (account.Running)
        line += account.WindowConnected ? ", окно подключено" : ", окна нет";
    if (account.DowntimeSeconds > 0)
        line += ", простой " + Duration(account.DowntimeSeconds) + " не возвращён";
    if (account.RowBeingSaved)
        line += ", строка ждёт записи в протокол";
    return line;
}

// An empty station still prints the count of rows waiting, so that count appears on every status
// reply.
int ShowStatus(const qv::AttemptReply& reply) {
    if (reply.Accounts.empty())
        std::cout << "Попыток на станции нет.\n";
    for (const qv::AccountAttempt& account : reply.Accounts)
        std::cout << Describe(account) << "\n";
    std::cout << "Строк, ожидающих записи в протокол: " << reply.RowsWaiting << "\n";
    return Done;
}

// The count is the number of attempts the service returned as ended by this command.
int ShowEndedExam(const qv::AttemptReply& reply) {
    std::cout << "Экзамен завершён. Закончено попыток: " << reply.Accounts.size() << ".\n";
    for (const qv::AccountAttempt& account : reply.Accounts)
        std::cout << Describe(account) << "\n";
    return Done;
}

struct Request {
    std::string socket = qv::DefaultStationSocket;
    std::string verb;
    std::string account;
};

// "--socket" may stand anywhere and takes the next word; a later one wins. A trailing "--socket"
// with no value stays a word, so it fails the verb or word-count check. For example "set-aside
// ivanov --socket /tmp/s" gives verb set-aside, account ivanov, socket /tmp/s, while "status
// extra" has two words where one is needed and is refused.
std::optional<Request> ReadRequest(int argc, char** argv) {
    Request request;
    std::vector<std::string> words;
    for (int k = 1; k < argc; ++k) {
        const std::string word = argv[k];
        if (word == "--socket" && k + 1 < argc)
            request.socket = argv[++k];
        else
            words.push_back(word);
    }
    if (words.empty())
        return std::nullopt;
    request.verb = words[0];
    const bool needsAccount = request.verb == "give-time-back" || request.verb == "set-aside";
    const bool known = needsAccount || request.verb == "status" || request.verb == "end-exam";
    if (!known || words.size() != (needsAccount ? 2u : 1u))
        return std::nullopt;
    if (needsAccount)
        request.account = words[1];
    return request;
}

// ReadRequest has already let through only the four known verbs, so anything not matched here is
// "status".
qv::AttemptCommand CommandOf(const Request& request) {
    if (request.verb == "give-time-back")
        return qv::AccountTimeBackCommand{request.account};
    if (request.verb == "set-aside")
        return qv::AccountSetAsideCommand{request.account};
    if (request.verb == "end-exam")
        return qv::EndExamCommand{};
    return qv::StationStatusCommand{};
}

// A refusal goes to standard error, with the service's own reason when it gave one. Past the
// status and end-exam checks, only the two account verbs remain, so the else branch is set-aside.
// The account is printed as it was typed.
int ShowReply(const Request& request, const qv::AttemptReply& reply) {
    if (!reply.Accepted) {
        std::cerr << "quorvalen-stationctl: "
                  << (reply.Error.empty() ? std::string("служба станции не выполнила команду.")
                                          : Utf8(reply.Error))
                  << "\n";
        return NotDone;
    }
    if (request.verb == "status")
        return ShowStatus(reply);
    if (request.verb == "end-exam")
        return ShowEndedExam(reply);
    if (request.verb == "give-time-back")
        std::cout << "Учётной записи " << request.account << " возвращено "
                  << Duration(reply.LostSeconds.value_or(0)) << ".\n";
    else
        std::cout << "Попытка учётной записи " << request.account
                  << " отложена; её журнал сохранён в " << reply.SetAsidePath << ".\n";
    return Done;
}

} // namespace

// The socket comes from the command line or the default, and one command is sent per run. A
// missing reply means the service could not be reached; the client's error text says why.
int main(int argc, char** argv) {
    const std::optional<Request> request = ReadRequest(argc, argv);
    if (!request) {
        std::cerr << Usage;
        return WrongUsage;
    }
    qv::StationClient client(request->socket);
    const std::optional<qv::AttemptReply> reply = client.Send(CommandOf(*request));
    if (!reply) {
        std::cerr << "quorvalen-stationctl: " << Utf8(client.Error()) << "\n";
        return NoService;
    }
    return ShowReply(*request, *reply);
}
