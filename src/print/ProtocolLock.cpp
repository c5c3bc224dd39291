#include "print/ProtocolLock.h"

#include "settings/FilePlaces.h"

#include <cerrno>

namespace qv {
namespace {

// A file the program creates is shared through its folder's group, whatever the umask.
constexpr unsigned SharedFileMode = 0660;
// Replacements between open and lock are rare; after these many the lock counts as busy.
constexpr int MaxReopens = 5;

// The file at the path now, or a newly created one; -1 with errno set.
int OpenOrCreate(const std::filesystem::path& path, bool mayCreate) {
    for (;;) {
        const int fd = sys::OpenFile(path, sys::OpenMode::WriteExisting);
        if (fd >= 0 || errno != ENOENT || !mayCreate)
            return fd;
        if (!IsConfirmedProtocolFolder(path.parent_path())) {
            errno = ENOENT;
            return -1;
        }
        const int created = sys::OpenFile(path, sys::OpenMode::CreateNewForUpdate, SharedFileMode);
        if (created >= 0) {
            [[maybe_unused]] const bool shared = sys::SetFileMode(created, SharedFileMode);
            return created;
        }
        if (errno != EEXIST) // EEXIST: another station created it meanwhile; open that one
            return -1;
    }
}

} // namespace

ProtocolLock::~ProtocolLock() {
    if (fd_ >= 0) [[maybe_unused]]
        const bool closed = sys::CloseFile(fd_);
}

bool ProtocolLock::Close() {
    if (fd_ < 0)
        return true;
    const bool closed = sys::CloseFile(fd_);
    fd_ = -1;
    if (!closed)
        error_ = errno;
    return closed;
}

LockOutcome ProtocolLock::Fail(LockOutcome outcome) {
    error_ = errno;
    if (fd_ >= 0) [[maybe_unused]]
        const bool closed = sys::CloseFile(fd_);
    fd_ = -1;
    return outcome;
}

LockOutcome ProtocolLock::Open(const std::filesystem::path& path, bool mayCreate) {
    for (int attempt = 0; attempt < MaxReopens; ++attempt) {
        const LockOutcome outcome = OpenOnce(path, mayCreate);
        const bool replaced = outcome == LockOutcome::Busy && error_ == 0;
        if (!replaced)
            return outcome;
    }
    return LockOutcome::Busy;
}

// One open and lock. Busy with error_ 0 means the file was replaced meanwhile: open again.
LockOutcome ProtocolLock::OpenOnce(const std::filesystem::path& path, bool mayCreate) {
    error_ = 0;
    fd_ = OpenOrCreate(path, mayCreate);
    if (fd_ < 0) {
        if (errno != ENOENT)
            return Fail(LockOutcome::Failed);
        // The row waits: an unmounted share comes back, and its rows with it.
        return Fail(mayCreate ? LockOutcome::Unconfirmed : LockOutcome::Missing);
    }
    switch (sys::TryLockFile(fd_)) {
    case sys::LockTry::Locked:
        break;
    case sys::LockTry::Busy:
        errno = EAGAIN;
        return Fail(LockOutcome::Busy);
    case sys::LockTry::Failed:
        return Fail(LockOutcome::Failed);
    }
    sys::FileIdentity held;
    sys::FileIdentity atPath;
    if (!sys::IdentityOf(fd_, held))
        return Fail(LockOutcome::Failed);
    if (sys::IdentityOf(path, atPath) && atPath == held)
        return LockOutcome::Locked;
    errno = 0;
    return Fail(LockOutcome::Busy);
}

} // namespace qv
