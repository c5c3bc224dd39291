#pragma once
// Rows that could not be written to the protocol yet (no rights, the lock not had in time, a full
// disk, a write of unknown outcome). Each is appended and flushed to a file of the station's user
// ($XDG_DATA_HOME/quorvalen/, named with the host) before the station says that it waits, and is
// written to its protocol by a later flush; no row is ever lost. Should even that file refuse
// it, the row stays in memory and is tried again by the next flush; the program does not exit
// while it does.

#include "common/TimeSource.h"
#include "print/Protocol.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct PendingRow {
    std::filesystem::path Protocol;  // the file the row belongs in (absolute)
    bool MayCreate = true;           // whether a missing protocol may be made for it
    std::string Row;                 // the row's bytes (windows-1251, CR LF after each line)
    std::optional<RowPlace> Unknown; // where a write of unknown outcome put it
    std::string Reason;              // why it waits (windows-1251), for the teacher
    bool operator==(const PendingRow&) const = default;
};

// One entry per line; a torn last line (a crash while adding; its row is still in the attempt
// journal) is skipped, and so is a torn start that the next entry was appended to. Any other line
// that cannot be read is damage.
[[nodiscard]] std::string FormatPendingRow(const PendingRow& row);
[[nodiscard]] std::vector<PendingRow> ParsePendingRows(std::string_view bytes);

struct PendingEntries {
    std::vector<PendingRow> Rows;
    std::size_t Damaged = 0; // lines that could not be read; each is dropped alone
};
[[nodiscard]] PendingEntries ReadPendingEntries(std::string_view bytes);

// A waiting row on its way into the protocol: before the row is written, under the protocol's
// lock, a line naming the row (by a hash of its bytes) and the place it takes is added to the
// pending file and flushed; the entry is removed once the row is written. A station stopped in
// between finds the row at that place at its next flush and does not write it again.
[[nodiscard]] std::string FormatSentMark(std::string_view row, const RowPlace& place);
[[nodiscard]] bool IsSentMark(std::string_view line);
// Gives each row named by a sent mark in bytes the place the mark records.
void ApplySentMarks(std::vector<PendingRow>& rows, std::string_view bytes);

class PendingRows final {
public:
    // The clock's wall time names the copies of damaged files.
    PendingRows(std::filesystem::path file, const TimeSource& clock);

    // Keeps the row: in the file, flushed to disk; true when the file took it. On false the row
    // is held in memory and Error() tells why the file refused it.
    [[nodiscard]] bool Add(PendingRow row);
    // Every row waiting, in the file and in memory.
    [[nodiscard]] std::vector<PendingRow> List() const;
    // Tries to write each row to its protocol and drops those written; returns how many wait.
    // Also keeps room on the disk for rows to come (KeepRoom).
    std::size_t Flush();
    // Rows the file refused, held only by this process: closing it would lose them.
    [[nodiscard]] std::size_t HeldInMemory() const { return inMemory_.size(); }
    // Allocates room for rows to come beyond the file's end, so that a row still finds room on
    // a disk that has filled up meanwhile. Where the file system cannot (NFSv3, SMB), a reserve
    // file of real bytes beside it is made instead and shortened when a row meets a full disk.
    void KeepRoom();
    [[nodiscard]] std::filesystem::path ReserveFile() const;

    [[nodiscard]] const std::filesystem::path& File() const { return file_; }
    [[nodiscard]] int Error() const { return error_; }
    // The copies of damaged files that flushes kept for the teacher since the last call.
    [[nodiscard]] std::vector<std::filesystem::path> TakeSetAside();

private:
    enum class Damage { None, Kept, NotKept };
    // Before a flush rewrites the file without the entries it cannot read, their bytes are kept
    // beside it: a copy of the file, or the file itself renamed when it cannot be read at all.
    [[nodiscard]] Damage KeepDamagedFile();
    [[nodiscard]] bool AppendToFile(const PendingRow& row);
    // Adds the bytes at the file's end and flushes them; the caller holds the pending lock.
    [[nodiscard]] bool AppendLocked(std::string_view bytes);
    [[nodiscard]] bool AppendOnce(std::string_view bytes);
    [[nodiscard]] bool FreeReserve();
    [[nodiscard]] std::vector<PendingRow> ReadFile() const;
    // Tries each row; returns those still waiting and adds those written to written. Rows from
    // the file are marked as sent before they are written (markSent).
    std::vector<PendingRow> WriteRows(const std::vector<PendingRow>& rows,
                                      std::vector<PendingRow>& written, bool markSent);

    std::filesystem::path file_;
    const TimeSource& clock_;
    std::vector<PendingRow> inMemory_;
    std::vector<PendingRow> writtenButListed_; // written, but the file could not be rewritten
    std::vector<std::filesystem::path> setAside_;
    int error_ = 0;
};

} // namespace qv
