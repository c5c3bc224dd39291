#pragma once
// A lock beside a shared file, so that the stations of a lab that write one protocol in a shared
// folder take turns. The lock is a file created exclusively and removed on release; its content
// names the holder.
//
// A holder keeps the lock for the moment of one read and one write. A lock whose content stays the
// same for StaleAfter while we wait is taken for abandoned (a station that crashed while holding
// it) and is removed. Staleness is judged by our own clock while we watch, never by file times,
// because the clocks of a file server and of the stations need not agree.

#include <chrono>
#include <filesystem>
#include <string>

namespace qv {

struct LockTiming {
    std::chrono::milliseconds StaleAfter{10'000};
    std::chrono::milliseconds RetryDelay{20};
    std::chrono::milliseconds MaxWait{30'000}; // longer than StaleAfter, so a stale lock is broken
};

enum class LockResult {
    Acquired,
    CannotCreate, // the folder does not exist or does not let us create files
    TimedOut,     // others kept taking the lock for the whole wait
};

class ProtocolLock final {
public:
    explicit ProtocolLock(std::filesystem::path lockPath, LockTiming timing = {});
    ~ProtocolLock();
    ProtocolLock(const ProtocolLock&) = delete;
    ProtocolLock& operator=(const ProtocolLock&) = delete;

    [[nodiscard]] LockResult Acquire();
    // Removes the lock file if it is still ours (a lock broken as stale may belong to another).
    void Release();
    [[nodiscard]] bool Held() const { return held_; }

private:
    std::filesystem::path path_;
    LockTiming timing_;
    std::string token_;
    bool held_ = false;
};

// The lock file of a file: its name with ".lock" added, in the same folder.
[[nodiscard]] std::filesystem::path LockPathFor(const std::filesystem::path& file);

} // namespace qv
