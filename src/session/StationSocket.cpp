/*
 * Frames messages for the station's Unix socket with a fixed-size, most-significant-byte-first
 * length header, and rebuilds them from received bytes under a size limit. It also opens, connects
 * and probes the socket. It names a peer by the credentials the kernel holds for the connection,
 * and decides whether that peer is root or in the administrators' group, trying the kernel's
 * recorded groups before the system group list. SendMessage and ReceiveMessage move one framed
 * message under a single deadline counted from their start, so retries after EINTR or a full
 * buffer never extend it.
 */
#include "session/StationSocket.h"

#include "common/StrictInteger.h"
#include "session/AttemptCommands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

// The caller must already hold at least FrameHeaderSize bytes; with a four-byte header, bytes 00
// 00 01 02 give 258.
std::size_t HeaderLength(std::string_view bytes) {
    std::size_t length = 0;
    for (std::size_t k = 0; k < FrameHeaderSize; ++k)
        length = length << 8 | static_cast<unsigned char>(bytes[k]);
    return length;
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, hence >=; errno is set so callers report this
    // as they would a failed system call.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// What is left of timeoutMs since start; 0 once it is spent.
int MsLeft(std::chrono::steady_clock::time_point start, int timeoutMs) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    // For example, with timeoutMs 10000 and 10250 ms spent this gives 0, so poll returns at once
    // instead of waiting again.
    return spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
}

// Waits until fd is ready for events; false on a timeout or an error.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point start, int timeoutMs) {
    for (;;) {
        pollfd entry{fd, events, 0};
        // Each restart passes only what is left of the whole deadline, so an EINTR never resets
        // it.
        const int ready = ::poll(&entry, 1, MsLeft(start, timeoutMs));
        if (ready > 0)
            return true;
        // errno is read only after a failed poll; 0 means the deadline passed.
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

std::string Frame(std::string_view message) {
    std::string bytes(FrameHeaderSize, '\0');
    for (std::size_t k = 0; k < FrameHeaderSize; ++k)
        bytes[k] = static_cast<char>(message.size() >> (8 * (FrameHeaderSize - 1 - k)) & 0xFF);
    bytes += message;
    return bytes;
}

FrameReader::Status FrameReader::Check() const {
    if (buffer_.size() < FrameHeaderSize)
        return Status::NeedMore;
    const std::size_t length = HeaderLength(buffer_);
    // The length is judged from the header alone, so a huge declared size is refused before any of
    // its body is buffered.
    if (length > EncodedSizeLimit)
        return Status::TooLong;
    // Bytes past the declared body belong to the next message and stay buffered.
    return buffer_.size() - FrameHeaderSize >= length ? Status::Message : Status::NeedMore;
}

FrameReader::Status FrameReader::Feed(std::string_view bytes) {
    // Never more than one message's worth is kept beyond what Check has vetted.
    const Status before = Check();
    // Once a buffered header is refused, later bytes are dropped and each call returns TooLong
    // again.
    if (before == Status::TooLong)
        return before;
    buffer_ += bytes;
    return Check();
}

std::optional<std::string> FrameReader::Take() {
    if (Check() != Status::Message)
        return std::nullopt;
    const std::size_t length = HeaderLength(buffer_);
    std::string message = buffer_.substr(FrameHeaderSize, length);
    // Only this message is erased, so a following message already buffered can be taken without
    // another Feed.
    buffer_.erase(0, FrameHeaderSize + length);
    return message;
}

int ListenUnixSocket(const std::string& path) {
    sockaddr_un address;
    if (!SocketAddress(path, address))
        return -1;
    // A socket left by a service that ended is replaced; one that answers is another service's.
    struct stat info {};
    // lstat does not follow a symbolic link, so only a real socket file at the path is ever probed
    // and unlinked.
    if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
        const int probe = ConnectUnixSocket(path);
        if (probe >= 0) {
            ::close(probe);
            errno = EADDRINUSE;
            return -1;
        }
        ::unlink(path.c_str());
    }
    // The listening socket is non-blocking, so accepting on it never waits.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // At most 64 pending connections queue before the service accepts them.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0) {
        // errno is saved across close so the caller sees why bind or listen failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int ConnectUnixSocket(const std::string& path) {
    sockaddr_un address;
    if (!SocketAddress(path, address))
        return -1;
    // The connecting socket blocks; SendMessage and ReceiveMessage pass MSG_DONTWAIT on each call
    // instead.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::optional<uid_t> PeerAccount(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

namespace {

// The peer's supplementary groups as the kernel recorded them; nullopt on a kernel without them.
std::optional<std::vector<gid_t>> PeerGroups(int fd) {
    // Starts with room for 64 groups; on ERANGE the kernel reports the size it needs, and there is
    // one more try.
    std::vector<gid_t> groups(64);
    for (int round = 0; round < 2; ++round) {
        socklen_t size = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0) {
            groups.resize(size / sizeof(gid_t));
            return groups;
        }
        // Any other error gives nullopt, which the caller answers from the system group list.
        if (errno != ERANGE)
            return std::nullopt;
        groups.resize(size / sizeof(gid_t) + 1);
    }
    return std::nullopt;
}

// The account's groups as the system's group list names them.
std::vector<gid_t> ListedGroups(uid_t uid, gid_t gid) {
    // If an entry does not fit in 16384 bytes the lookup fails and the account is given no groups.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return {};
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    // When the account has more groups than fit, getgrouplist returns -1 and sets count to the
    // number needed, so one resized retry follows.
    if (::getgrouplist(found->pw_name, gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(found->pw_name, gid, groups.data(), &count) < 0)
            return {};
    }
    groups.resize(static_cast<std::size_t>(count));
    return groups;
}

template <class Id> std::optional<Id> Number(const std::string& text) {
    std::int64_t number = 0;
    // Negative text is refused, and the all-ones id, which the system reserves, is kept out by the
    // cap.
    if (!ParseStrictInteger(text, number, Sign::Refused) || number > 0xFFFFFFFE)
        return std::nullopt;
    return static_cast<Id>(number);
}

} // namespace

bool PeerIsAdministrator(int fd, std::optional<gid_t> group) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return false;
    // Root is an administrator whatever the group setting.
    if (credentials.uid == 0)
        return true;
    if (!group)
        return false;
    // The peer's primary group counts as membership.
    if (credentials.gid == *group)
        return true;
    std::optional<std::vector<gid_t>> groups = PeerGroups(fd);
    // The group list is read as the system lists it now, which can differ from what the peer held
    // when it connected.
    if (!groups)
        groups = ListedGroups(credentials.uid, credentials.gid);
    return std::find(groups->begin(), groups->end(), *group) != groups->end();
}

std::optional<uid_t> AccountNumber(const std::string& nameOrNumber) {
    // A string of digits is taken as a number even if an account bears that name.
    if (const std::optional<uid_t> number = Number<uid_t>(nameOrNumber))
        return number;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r(nameOrNumber.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr)
        return std::nullopt;
    return found->pw_uid;
}

std::optional<gid_t> GroupNumber(const std::string& nameOrNumber) {
    if (const std::optional<gid_t> number = Number<gid_t>(nameOrNumber))
        return number;
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrnam_r(nameOrNumber.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr)
        return std::nullopt;
    return found->gr_gid;
}

std::string AccountName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && *found->pw_name != '\0')
        return found->pw_name;
    // An account with no resolvable name is shown by its number, such as "1005".
    return std::to_string(uid);
}

bool SendMessage(int fd, std::string_view message, int timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    const std::string bytes = Frame(message);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // A full buffer waits only within what is left of the deadline; a zero count or any other
        // error ends the send with false.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            WaitFor(fd, POLLOUT, start, timeoutMs))
            continue;
        return false;
    }
    return true;
}

ReceiveStatus ReceiveMessage(int fd, std::string& message, int timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    FrameReader reader;
    char chunk[65536];
    for (;;) {
        // Take is tried before waiting, so a message already complete in earlier chunks is
        // returned without another poll.
        if (std::optional<std::string> whole = reader.Take()) {
            message = std::move(*whole);
            return ReceiveStatus::Ok;
        }
        if (!WaitFor(fd, POLLIN, start, timeoutMs))
            return MsLeft(start, timeoutMs) == 0 ? ReceiveStatus::TimedOut : ReceiveStatus::Failed;
        const ssize_t count = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (count == 0)
            return ReceiveStatus::Closed;
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            // A reset connection is reported as a closed one.
            return errno == ECONNRESET ? ReceiveStatus::Closed : ReceiveStatus::Failed;
        }
        // A header declaring too long a message ends the receive before its body is read.
        if (reader.Feed(std::string_view(chunk, static_cast<std::size_t>(count))) ==
            FrameReader::Status::TooLong)
            return ReceiveStatus::TooLong;
    }
}

} // namespace qv
