#pragma once
// The station service's wire: each message is its length as four bytes (most significant first)
// followed by that many bytes of an encoded command or reply. The length is checked against the
// size limit before any of the message is read, so a forged length costs the service nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace qv {

inline constexpr std::size_t FrameHeaderSize = 4;

// The bytes that carry one message: its length, then the message.
[[nodiscard]] std::string Frame(std::string_view message);

// Gathers messages out of the bytes a connection delivers, in whatever pieces they come.
class FrameReader {
public:
    enum class Status { NeedMore, Message, TooLong };

    // Takes the bytes that arrived; TooLong as soon as a header names more than the limit.
    Status Feed(std::string_view bytes);
    // The next whole message, when one has arrived (Feed returned Message).
    [[nodiscard]] std::optional<std::string> Take();
    // Whether part of a message has arrived and the rest is awaited.
    [[nodiscard]] bool Partial() const { return !buffer_.empty(); }

private:
    Status Check() const;
    std::string buffer_;
};

// A listening Unix stream socket at path, which is replaced when a stale one lies there; -1 with
// errno set when it cannot be made.
[[nodiscard]] int ListenUnixSocket(const std::string& path);
// Connects to the socket at path; -1 with errno set when nothing listens there.
[[nodiscard]] int ConnectUnixSocket(const std::string& path);
// The account of the process at the other end of a connected Unix socket, as the kernel
// recorded it when the connection was made.
[[nodiscard]] std::optional<uid_t> PeerAccount(int fd);
// Whether the process at the other end is root or a member of group: its own group or one of
// its supplementary groups, as the kernel recorded them when the connection was made.
[[nodiscard]] bool PeerIsAdministrator(int fd, std::optional<gid_t> group);
// The account's name, or its number when the system knows no name for it.
[[nodiscard]] std::string AccountName(uid_t uid);
// An account or a group named by its name or its number; nullopt when there is no such name.
[[nodiscard]] std::optional<uid_t> AccountNumber(const std::string& nameOrNumber);
[[nodiscard]] std::optional<gid_t> GroupNumber(const std::string& nameOrNumber);

// Blocking send and receive of whole messages, each bounded by timeoutMs.
[[nodiscard]] bool SendMessage(int fd, std::string_view message, int timeoutMs);
enum class ReceiveStatus { Ok, Closed, TooLong, TimedOut, Failed };
[[nodiscard]] ReceiveStatus ReceiveMessage(int fd, std::string& message, int timeoutMs);

} // namespace qv
