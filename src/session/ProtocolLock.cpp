#include "session/ProtocolLock.h"

#include "session/ExclusiveFile.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

namespace qv {
namespace {

// A token no other holder has: this process, a per-process random number and a counter.
std::string NewToken() {
    static const unsigned long long nonce = std::random_device{}();
    static std::atomic<unsigned> counter{0};
    return ProcessIdentity() + ":" + std::to_string(nonce) + ":" + std::to_string(++counter);
}

// The lock file's content, or nullopt when it has gone meanwhile.
std::optional<std::string> ReadToken(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Removes the lock file only while it still holds the expected token. Between the read and the
// removal another station could take a just-broken lock; the window is a few microseconds and
// only opens after a holder has crashed.
void RemoveIfToken(const std::filesystem::path& path, const std::string& token) {
    if (ReadToken(path) == token) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

} // namespace

std::filesystem::path LockPathFor(const std::filesystem::path& file) {
    std::filesystem::path lock = file;
    lock += ".lock";
    return lock;
}

ProtocolLock::ProtocolLock(std::filesystem::path lockPath, LockTiming timing)
    : path_(std::move(lockPath)), timing_(timing), token_(NewToken()) {}

ProtocolLock::~ProtocolLock() {
    Release();
}

LockResult ProtocolLock::Acquire() {
    if (held_)
        return LockResult::Acquired;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::optional<std::string> watched; // the other holder's token we are watching
    Clock::time_point watchedSince = start;
    for (;;) {
        switch (CreateFileExclusively(path_, token_)) {
        case ExclusiveCreate::Created:
            held_ = true;
            return LockResult::Acquired;
        case ExclusiveCreate::Failed:
            return LockResult::CannotCreate;
        case ExclusiveCreate::AlreadyExists:
            break;
        }
        // No content to read: released meanwhile, or unreadable (never broken, so we time out).
        const std::optional<std::string> holder = ReadToken(path_);
        const Clock::time_point now = Clock::now();
        if (holder && holder != watched) {
            watched = holder;
            watchedSince = now;
        } else if (holder && now - watchedSince >= timing_.StaleAfter) {
            RemoveIfToken(path_, *holder);
            watched.reset();
            continue;
        }
        if (now - start >= timing_.MaxWait)
            return LockResult::TimedOut;
        std::this_thread::sleep_for(timing_.RetryDelay);
    }
}

void ProtocolLock::Release() {
    if (!held_)
        return;
    held_ = false;
    RemoveIfToken(path_, token_);
}

} // namespace qv
