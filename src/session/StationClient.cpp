/*
 * Client side of the station service. StationClient keeps one socket descriptor, opened lazily by
 * Connect. Each Send encodes the command, sends it, waits for the reply with the same timeout and
 * decodes it. Any failure closes the descriptor and sets error_, so the next call connects afresh.
 * StationResultsReader gathers results pages over a client of its own, and StationProtocolPages
 * wraps a shared client in a callable for protocol pages.
 */
#include "session/StationClient.h"

#include "common/Cp1251.h"
#include "session/StationService.h"
#include "session/StationSocket.h"

#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

namespace qv {

StationClient::StationClient(std::string socketPath, int timeoutMs)
    : socketPath_(std::move(socketPath)), timeoutMs_(timeoutMs) {}

StationClient::~StationClient() {
    Disconnect();
}

// A descriptor of -1 means not connected, so calling this twice closes nothing a second time.
void StationClient::Disconnect() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool StationClient::Connect() {
    if (fd_ >= 0)
        return true;
    fd_ = ConnectUnixSocket(socketPath_);
    if (fd_ >= 0)
        return true;
    // A failed connect leaves fd_ at -1 and sets a reason naming the socket path, so the caller
    // can return without Fail.
    error_ = Utf8ToCp1251("Служба станции не запущена (нет связи через ") + socketPath_ +
             Utf8ToCp1251("). Тестирование на этой станции невозможно: обратитесь к "
                          "преподавателю.");
    return false;
}

std::optional<AttemptReply> StationClient::Send(const AttemptCommand& command) {
    return SendMessage(Encode(command));
}

std::optional<AttemptReply> StationClient::SendMessage(std::string_view message) {
    if (!Connect())
        return std::nullopt;
    // Qualified to reach the free socket function; inside this member, an unqualified SendMessage
    // would find the member itself.
    if (!qv::SendMessage(fd_, message, timeoutMs_))
        return Fail("Служба станции не принимает команды.");
    std::string bytes;
    switch (ReceiveMessage(fd_, bytes, timeoutMs_)) {
    case ReceiveStatus::Ok:
        break;
    case ReceiveStatus::TimedOut:
        return Fail("Служба станции не ответила вовремя.");
    case ReceiveStatus::Closed:
    case ReceiveStatus::Failed:
        return Fail("Служба станции прервала связь.");
    // An oversized reply and one that cannot be decoded give the same text.
    case ReceiveStatus::TooLong:
        return Fail("Служба станции ответила непонятно.");
    }
    std::optional<AttemptReply> reply = DecodeReply(bytes);
    if (!reply)
        return Fail("Служба станции ответила непонятно.");
    return reply;
}

std::optional<AttemptReply> StationClient::Fail(const char* utf8Reason) {
    // Closing here means the next command starts on a fresh connection rather than one whose
    // exchange broke off midway.
    Disconnect();
    error_ = Utf8ToCp1251(utf8Reason) + Utf8ToCp1251(" Обратитесь к преподавателю.");
    return std::nullopt;
}

StationResultsReader::StationResultsReader(std::string socketPath, std::string adminPassword)
    : client_(std::move(socketPath)), password_(std::move(adminPassword)) {}

// The service answers with pages of its own size; they are gathered up to the limit.
std::optional<std::vector<ResultsRow>>
StationResultsReader::Page(const ResultsFilter& filter,
                           const std::optional<ResultsPageStart>& start, int limit) {
    std::vector<ResultsRow> rows;
    std::optional<ResultsPageStart> after = start;
    // A whole page is always added, so the result can hold more than limit rows. A page shorter
    // than ResultsPageRows means there are no more rows, and the next request continues after the
    // last row's key.
    while (static_cast<int>(rows.size()) < limit) {
        const std::optional<AttemptReply> reply =
            client_.Send(ResultsPageCommand{password_, filter, after});
        if (!reply || !reply->Accepted) {
            reason_ = reply ? reply->Error : client_.Error();
            // An empty error, from the service or the client, is replaced by a generic reason so
            // the window always has text to show.
            if (reason_.empty())
                reason_ = Utf8ToCp1251("Служба станции не прочитала базу результатов.");
            return std::nullopt;
        }
        if (!reply->ResultsRows) { // still reading: the service never waits for the server
            // No rows means the service is still reading, so the same request is repeated after 20
            // ms with the same start.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        const std::vector<ResultsRow>& page = *reply->ResultsRows;
        rows.insert(rows.end(), page.begin(), page.end());
        if (page.size() < static_cast<std::size_t>(ResultsPageRows))
            break;
        after = rows.back().Key;
    }
    return rows;
}

StationProtocolPage StationProtocolPageOf(AttemptReply reply) {
    return {std::move(reply.WaitingRows), std::move(reply.ProtocolPage), std::move(reply.Error),
            reply.ResultsReadable};
}

ProtocolPageSource StationProtocolPages(std::string socketPath, std::string adminPassword) {
    // A shared client lets the returned callable be copied while every copy uses one connection,
    // since StationClient cannot be copied.
    auto client = std::make_shared<StationClient>(std::move(socketPath));
    return [client, password = std::move(adminPassword)](
               const std::string& nameFilter, std::optional<ProtocolPagePosition> before) {
        std::optional<AttemptReply> reply =
            client->Send(ProtocolPageCommand{password, nameFilter, before});
        if (!reply)
            return StationProtocolPage{{}, {}, client->Error(), false};
        return StationProtocolPageOf(std::move(*reply));
    };
}

} // namespace qv
