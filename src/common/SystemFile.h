#pragma once
// The core's only calls into the operating system for files and process identity. One source file
// per system implements them (SystemFilePosix.cpp here); a port adds a sibling and touches nothing
// else. Tests make these calls fail as a full disk, a refused rename or a short write would.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qv::sys {

struct FileIdentity;

// What a test wants the next file operations to do. Errors are reported through errno.
struct FileFaults {
    std::int64_t WriteLimit = -1; // bytes that writes may still take before ENOSPC; -1: no limit
    bool ShortWrites = false;     // each write takes at most one byte, as a slow pipe or share may
    bool FailCreate = false;    // creating a new file fails with EACCES (a folder we may not write)
    bool FailRename = false;    // rename fails with EACCES
    bool FailSync = false;      // fsync fails with EIO
    bool FailClose = false;     // close reports EIO (the descriptor is released all the same)
    bool FailOpenWrite = false; // opening a file for writing fails with EACCES (no rights)
    bool FailReserve = false;   // reserving room fails with EOPNOTSUPP, as on NFSv3 or SMB
    // Runs between opening a file and locking it, as another program's rename could.
    std::function<void()> BeforeLock = nullptr;
    // Runs once the lock is held, as a holder that stalls (a paused machine) would.
    std::function<void()> WhileLocked = nullptr;
    // Runs after each write has gone through, with its descriptor; a test throws from it to
    // stop the run there, as a kill would.
    std::function<void(int fd)> AfterWrite = nullptr;
    // Runs after each read with the number of bytes it gave, so a test can count what is read.
    std::function<void(std::size_t bytes)> AfterRead = nullptr;
    // Runs after each look at an open file's identity and may change what it says, as a share's
    // server does when the file was cut there while this client still holds its old bytes.
    std::function<void(FileIdentity& identity)> AfterIdentity = nullptr;
};

// Sets the faults for this thread's following calls (the program has one thread).
void SetFileFaults(const FileFaults& faults);
const FileFaults& CurrentFileFaults();

// Sets faults for a scope and clears them on leaving it.
class ScopedFileFaults final {
public:
    explicit ScopedFileFaults(const FileFaults& faults) { SetFileFaults(faults); }
    ~ScopedFileFaults() { SetFileFaults({}); }
    ScopedFileFaults(const ScopedFileFaults&) = delete;
    ScopedFileFaults& operator=(const ScopedFileFaults&) = delete;
};

enum class OpenMode {
    Read,          // an existing file, for reading
    WriteExisting, // an existing file, for reading and writing in place
    CreateNew,     // a file that must not exist yet, for writing
    OpenOrCreate,  // an existing file, or a new empty one, for reading and writing; never truncated
    CreateNewForUpdate, // a file that must not exist yet, for reading and writing
    Append,             // an existing file or a new one, every write going to its end
};

// A file descriptor (close-on-exec), or -1 with errno set. New files get mode & ~umask.
[[nodiscard]] int OpenFile(const std::filesystem::path& path, OpenMode mode,
                           unsigned newMode = 0666);
[[nodiscard]] bool WriteAll(int fd, std::string_view bytes);
[[nodiscard]] bool WriteAllAt(int fd, std::string_view bytes, std::int64_t offset);
// Up to size bytes from offset; fewer only at the end of the file. False on a read error.
[[nodiscard]] bool ReadAt(int fd, std::string& bytes, std::int64_t offset, std::size_t size);
// The same into memory of the caller's, which is not zero-filled first: the count of bytes read,
// or -1 on a read error.
[[nodiscard]] std::int64_t ReadInto(int fd, char* into, std::size_t size, std::int64_t offset);
[[nodiscard]] bool TruncateFile(int fd, std::int64_t size);
// Allocates room for size bytes from the start without changing the file's size (the room stays
// past the end until writes use it). False with errno where the file system cannot.
[[nodiscard]] bool ReserveSpace(int fd, std::int64_t size);
[[nodiscard]] bool SyncFile(int fd);
[[nodiscard]] bool CloseFile(int fd);
// Sets the permission bits whatever the umask was when the file was made.
[[nodiscard]] bool SetFileMode(int fd, unsigned mode);

// An exclusive lock that the system drops when the descriptor is closed or its process dies, so
// no lock is ever judged abandoned by age. It is an open file description lock (F_OFD_SETLK; a
// Windows build takes LockFileEx) on one byte far beyond any data: on a share where byte-range
// locks are mandatory, a lock on the data would make every other station's reading fail.
enum class LockTry { Locked, Busy, Failed };
[[nodiscard]] LockTry TryLockFile(int fd);
// Wait a little between tries of a lock that is held only for moments (a local file).
void PauseBriefly();
[[nodiscard]] bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to);
void RemoveFile(const std::filesystem::path& path);
// Flushes the folder's entry list, so that a rename inside it survives a power cut.
void SyncFolder(const std::filesystem::path& folder);

struct FileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = 0;
    std::int64_t Modified = 0; // seconds since 1970
    unsigned Mode = 0;         // permission bits
    unsigned Group = 0;
    bool operator==(const FileIdentity& other) const {
        return Device == other.Device && Inode == other.Inode;
    }
};
[[nodiscard]] bool IdentityOf(int fd, FileIdentity& identity);
[[nodiscard]] bool IdentityOf(const std::filesystem::path& path, FileIdentity& identity);
// Gives a new file the permission bits and the group of the file it replaces; best effort.
void CopyModeAndGroup(int fd, const FileIdentity& from);

std::string HostName();
long ProcessId();

// A short Russian description of a system error number, in windows-1251 ("нет места на диске").
std::string ErrorReason(int error);

} // namespace qv::sys
