#pragma once
// The window's end of the station service: it sends a command and waits for the reply. Any
// failure (no service, a reply that cannot be read, a service that stopped answering) gives the
// text the window shows the examinee; the window then offers nothing of an attempt.

#include "print/ProtocolPages.h"
#include "print/ResultsReader.h"
#include "session/AttemptCommands.h"

#include <optional>
#include <string>
#include <string_view>

namespace qv {

class StationClient {
public:
    explicit StationClient(std::string socketPath, int timeoutMs = 30'000);
    ~StationClient();
    StationClient(const StationClient&) = delete;
    StationClient& operator=(const StationClient&) = delete;

    // Connects when not connected; false with Error() when the service is absent.
    bool Connect();
    // One command and its reply; nullopt with Error() on any failure, after which the next
    // command connects again.
    [[nodiscard]] std::optional<AttemptReply> Send(const AttemptCommand& command);
    // Any bytes as one message, as a forged client would send them.
    [[nodiscard]] std::optional<AttemptReply> SendMessage(std::string_view message);
    // Why the last call failed (windows-1251).
    [[nodiscard]] const std::string& Error() const { return error_; }
    void Disconnect();

private:
    std::optional<AttemptReply> Fail(const char* utf8Reason);

    std::string socketPath_;
    int timeoutMs_;
    int fd_ = -1;
    std::string error_;
};

// The results database as the station service reads it for "Просмотр протокола": the window
// holds the typed administrator password, never the database's. Runs on a reading thread of the
// window's, over a connection of its own, and asks again while the service says it still reads.
class StationResultsReader final : public ResultsPageReader {
public:
    StationResultsReader(std::string socketPath, std::string adminPassword);

    [[nodiscard]] std::optional<std::vector<ResultsRow>>
    Page(const ResultsFilter& filter, const std::optional<ResultsPageStart>& start,
         int limit) override;
    [[nodiscard]] const std::string& Reason() const override { return reason_; }

private:
    StationClient client_;
    std::string password_;
    std::string reason_;
};

// The page of the protocol in the service's reply to ProtocolPageCommand.
[[nodiscard]] StationProtocolPage StationProtocolPageOf(AttemptReply reply);

// The service's pages of the protocol for the typed administrator password, over a connection
// of their own: for reading off the window's thread.
[[nodiscard]] ProtocolPageSource StationProtocolPages(std::string socketPath,
                                                      std::string adminPassword);

} // namespace qv
