/*
 * Implements the system calls on POSIX with Linux extensions: open file description locks and
 * fallocate. Each call goes through the calling thread's fault settings. Open, the writes,
 * reserve, sync and rename can fail on a flag before any system call is made, while close still
 * closes and only then reports EIO. Writes are cut to the byte budget and shrink it as they go.
 * Open, the reads and writes, reserve and the lock repeat any call that a signal interrupted.
 */
#include "common/SystemFile.h"

#include "common/Cp1251.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::sys {

namespace {

// Kept per thread. SetFileFaults copies the whole set, callbacks included, and a default
// FileFaults clears every flag and callback.
thread_local FileFaults faults;

// Lets a fault return false in one statement, leaving errno as a real failure would.
bool Fail(int error) {
    errno = error;
    return false;
}

} // namespace

void SetFileFaults(const FileFaults& newFaults) {
    faults = newFaults;
}

const FileFaults& CurrentFileFaults() {
    return faults;
}

int OpenFile(const std::filesystem::path& path, OpenMode mode, unsigned newMode) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenMode::Read:
        flags |= O_RDONLY;
        break;
    case OpenMode::WriteExisting:
        flags |= O_RDWR;
        break;
    case OpenMode::CreateNew:
        flags |= O_WRONLY | O_CREAT | O_EXCL;
        break;
    case OpenMode::OpenOrCreate:
        flags |= O_RDWR | O_CREAT;
        break;
    case OpenMode::CreateNewForUpdate:
        flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    case OpenMode::Append:
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        break;
    }
    // Checked after the mode is mapped. FailCreate hits every mode that may create, including
    // Append and OpenOrCreate on a file that exists, and FailOpenWrite hits every mode but Read.
    if (((flags & O_CREAT) != 0 && faults.FailCreate) ||
        (mode != OpenMode::Read && faults.FailOpenWrite)) {
        errno = EACCES;
        return -1;
    }
    int fd = -1;
    do
        fd = ::open(path.c_str(), flags, static_cast<mode_t>(newMode));
    while (fd < 0 && errno == EINTR);
    return fd;
}

namespace {

// How much of a write the faults let through; 0 with errno set when none.
std::size_t AllowedBytes(std::size_t wanted) {
    if (faults.ShortWrites)
        wanted = std::min<std::size_t>(wanted, 1);
    // Example: ShortWrites with WriteLimit 3 and 5 bytes wanted gives 1. WriteLimit 0 gives 0 and
    // ENOSPC, which the write loops return as failure, with the earlier bytes already in the file.
    if (faults.WriteLimit >= 0) {
        wanted = std::min<std::size_t>(wanted, static_cast<std::size_t>(faults.WriteLimit));
        if (wanted == 0)
            errno = ENOSPC;
    }
    return wanted;
}

// Only bytes the system took count, so a limit of 3 and a 5-byte write leave 3 bytes written and
// then a false return.
void CountWritten(ssize_t n) {
    if (faults.WriteLimit >= 0 && n > 0)
        faults.WriteLimit -= n;
}

void AfterWrite(int fd) {
    if (faults.AfterWrite)
        faults.AfterWrite(fd);
}

} // namespace

// A zero-byte write is taken as a full disk. AfterWrite runs once per call after the last byte and
// never after a failure, so a callback that throws leaves the whole buffer written.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t allowed = AllowedBytes(bytes.size());
        if (allowed == 0)
            return false;
        const ssize_t n = ::write(fd, bytes.data(), allowed);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? Fail(ENOSPC) : false;
        CountWritten(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    AfterWrite(fd);
    return true;
}

bool WriteAllAt(int fd, std::string_view bytes, std::int64_t offset) {
    while (!bytes.empty()) {
        const std::size_t allowed = AllowedBytes(bytes.size());
        if (allowed == 0)
            return false;
        // pwrite leaves the descriptor's position alone, so the offset is advanced here by what
        // each call took.
        const ssize_t n = ::pwrite(fd, bytes.data(), allowed, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? Fail(ENOSPC) : false;
        CountWritten(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    AfterWrite(fd);
    return true;
}

// Sizes the string first so ReadInto fills it in place, then cuts it to what was read. On a read
// error the string stays at length size.
bool ReadAt(int fd, std::string& bytes, std::int64_t offset, std::size_t size) {
    bytes.resize(size);
    const std::int64_t done = ReadInto(fd, bytes.data(), size, offset);
    if (done < 0)
        return false;
    bytes.resize(static_cast<std::size_t>(done));
    return true;
}

std::int64_t ReadInto(int fd, char* into, std::size_t size, std::int64_t offset) {
    std::size_t done = 0;
    // Short reads continue from where they stopped, and only a read of 0 (end of file) ends early:
    // size 10 with 4 bytes left gives 4. AfterRead is skipped on error.
    while (done < size) {
        const ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(offset) + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (faults.AfterRead)
        faults.AfterRead(done);
    return static_cast<std::int64_t>(done);
}

bool TruncateFile(int fd, std::int64_t size) {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool ReserveSpace(int fd, std::int64_t size) {
    if (faults.FailReserve)
        return Fail(EOPNOTSUPP);
    int result = 0;
    // FALLOC_FL_KEEP_SIZE allocates blocks from offset 0 without moving the end of file, so
    // readers still see the old size.
    do
        result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool SyncFile(int fd) {
    if (faults.FailSync)
        return Fail(EIO);
    return ::fsync(fd) == 0;
}

bool CloseFile(int fd) {
    // Linux releases the descriptor even when close reports an error: never retry it.
    const bool closed = ::close(fd) == 0;
    // The fault only changes the report, after the real close has run.
    return faults.FailClose ? Fail(EIO) : closed;
}

bool SetFileMode(int fd, unsigned mode) {
    return ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

// BeforeLock runs before the attempt and WhileLocked only after success. EAGAIN or EACCES, meaning
// a conflicting lock, read as Busy, and any other error as Failed.
LockTry TryLockFile(int fd) {
    if (faults.BeforeLock)
        faults.BeforeLock();
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // Offset 2^62. A POSIX record lock may lie past the end of file, so the file need not be that
    // long.
    lock.l_start = static_cast<off_t>(1) << 62;
    lock.l_len = 1;
    int result = -1;
    do
        result = ::fcntl(fd, F_OFD_SETLK, &lock);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return errno == EAGAIN || errno == EACCES ? LockTry::Busy : LockTry::Failed;
    if (faults.WhileLocked)
        faults.WhileLocked();
    return LockTry::Locked;
}

void PauseBriefly() {
    ::usleep(1000);
}

bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (faults.FailRename)
        return Fail(EACCES);
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// Errors, a missing file among them, are ignored.
void RemoveFile(const std::filesystem::path& path) {
    ::unlink(path.c_str());
}

// An empty folder means the current one, as for a bare file name. A folder that cannot be opened
// is skipped, and the fsync result is not checked.
void SyncFolder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

namespace {

FileIdentity FromStat(const struct stat& st) {
    FileIdentity id;
    id.Device = st.st_dev;
    id.Inode = st.st_ino;
    id.Size = st.st_size;
    // Keeps permission, setuid, setgid and sticky bits and drops the file-type bits. Modified
    // keeps whole seconds only.
    id.Mode = st.st_mode & 07777;
    id.Group = st.st_gid;
    id.Modified = st.st_mtim.tv_sec;
    return id;
}

} // namespace

// Only this descriptor form runs AfterIdentity; the path form reports the stat as it is.
bool IdentityOf(int fd, FileIdentity& identity) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    identity = FromStat(st);
    if (faults.AfterIdentity)
        faults.AfterIdentity(identity);
    return true;
}

bool IdentityOf(const std::filesystem::path& path, FileIdentity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    identity = FromStat(st);
    return true;
}

void CopyModeAndGroup(int fd, const FileIdentity& from) {
    // The group first: changing it may clear the setgid bit, which the mode then puts back.
    [[maybe_unused]] const int chowned = ::fchown(fd, static_cast<uid_t>(-1), from.Group);
    // Both results are ignored. The fchown above passes uid -1, so the owner stays unchanged.
    [[maybe_unused]] const int chmoded = ::fchmod(fd, static_cast<mode_t>(from.Mode));
}

// The zeroed buffer and the one byte held back keep the name null-terminated even when it is cut;
// a failure gives "localhost".
std::string HostName() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return "localhost";
    return host;
}

long ProcessId() {
    return static_cast<long>(::getpid());
}

// EACCES and EPERM share one text. Any other number gets a generic phrase followed by its decimal
// value.
std::string ErrorReason(int error) {
    switch (error) {
    case ENOSPC:
        return Utf8ToCp1251("нет места на диске");
    case EDQUOT:
        return Utf8ToCp1251("превышена дисковая квота");
    case EACCES:
    case EPERM:
        return Utf8ToCp1251("нет прав доступа");
    case EROFS:
        return Utf8ToCp1251("диск доступен только для чтения");
    case ENOENT:
        return Utf8ToCp1251("файл или папка не существует");
    case ENOTDIR:
        return Utf8ToCp1251("часть пути не является папкой");
    case EISDIR:
        return Utf8ToCp1251("на месте файла находится папка");
    case EIO:
        return Utf8ToCp1251("ошибка ввода-вывода");
    case EFBIG:
        return Utf8ToCp1251("файл слишком велик");
    default:
        return Utf8ToCp1251("системная ошибка ") + std::to_string(error);
    }
}

} // namespace qv::sys
