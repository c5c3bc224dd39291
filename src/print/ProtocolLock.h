#pragma once
// The shared protocol opened for one append: the descriptor of the file that stands at the path
// now, with the lock held on it. Stations take turns through this lock; the system drops it when
// the descriptor is closed or the holder's process dies, so a crashed station never blocks the
// others and no lock is ever broken by age. Opening never waits: a held lock answers Busy and the
// caller tries again later, so a window stays alive while another station writes.

#include "common/SystemFile.h"

#include <filesystem>

namespace qv {

enum class LockOutcome {
    Locked,
    Busy,        // another station holds the lock
    Missing,     // no file (or no folder), and this save may not create one
    Unconfirmed, // no file, and its folder is not a confirmed protocol folder (or is missing)
    Failed,      // no rights, a folder in the file's place, another system error (see Error)
};

class ProtocolLock final {
public:
    ProtocolLock() = default;
    ~ProtocolLock();
    ProtocolLock(const ProtocolLock&) = delete;
    ProtocolLock& operator=(const ProtocolLock&) = delete;

    // Opens the file (creating it with mode 0660 when mayCreate, it is missing and its folder is a
    // confirmed protocol folder) and locks it.
    // A file replaced or removed between the open and the lock is let go and the path opened
    // again, so the rows land in the file that others see.
    [[nodiscard]] LockOutcome Open(const std::filesystem::path& path, bool mayCreate);
    // Closes the descriptor, which releases the lock. False when close reported an error: what
    // was written may then not have reached the file.
    [[nodiscard]] bool Close();

    [[nodiscard]] int Fd() const { return fd_; }
    [[nodiscard]] int Error() const { return error_; }

private:
    LockOutcome OpenOnce(const std::filesystem::path& path, bool mayCreate);
    LockOutcome Fail(LockOutcome outcome);

    int fd_ = -1;
    int error_ = 0;
};

} // namespace qv
