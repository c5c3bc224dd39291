#pragma once
// Saving one finished attempt's row into the shared protocol. The window tries it from a timer,
// so that it stays alive while another station holds the lock; when the row cannot be written
// (no rights, the lock not had within the bound, a full disk, an unknown outcome) it goes to the
// station's pending rows, which later flushes write.

#include "common/TimeSource.h"
#include "session/PendingRows.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace qv {

enum class SaveState { Waiting, Written, Pending };

struct SaveTarget {
    std::filesystem::path Path;               // the protocol
    bool MayCreate = true;                    // false: a missing protocol is not made again
    std::string NewFileStart;                 // a new or empty protocol starts with these bytes
    std::filesystem::path CopyStartFrom = {}; // else with this protocol's rows, when it has any
};

// How long a station waits for a lock that another holds: far longer than any write takes,
// short enough that an examinee is not kept waiting for a stalled station.
inline constexpr std::chrono::milliseconds ProtocolLockWait{10'000};

class RowSave final {
public:
    // The bound is counted on the clock's monotonic time.
    RowSave(SaveTarget target, std::string row, PendingRows& pending, const TimeSource& clock,
            std::chrono::milliseconds bound = ProtocolLockWait);

    // One try, never waiting. Waiting: the lock is held by another; try again a little later.
    [[nodiscard]] SaveState Try();
    // Stops waiting (the program is closing): the row goes to the pending rows now.
    void GiveUp();

    [[nodiscard]] SaveState State() const { return state_; }
    // The file written, or the protocol the row waits for.
    [[nodiscard]] const std::filesystem::path& File() const { return target_.Path; }
    // Why the row waits, in windows-1251.
    [[nodiscard]] const std::string& Reason() const { return reason_; }
    // False when even the pending file refused the row (it is then held in memory).
    [[nodiscard]] bool KeptOnDisk() const { return keptOnDisk_; }

private:
    void KeepPending(std::optional<RowPlace> unknown);

    SaveTarget target_;
    std::string row_;
    PendingRows& pending_;
    const TimeSource& clock_;
    std::int64_t untilMs_; // monotonic
    SaveState state_ = SaveState::Waiting;
    std::string reason_;
    bool keptOnDisk_ = true;
};

// What the station says when a row goes pending: the reason, that the row is kept, and that
// the examinee should call the teacher (windows-1251).
[[nodiscard]] std::string RowPendingText(const RowSave& save, const PendingRows& pending);
// The result page's line about a row that waits: where it goes, why, and where it is kept
// (windows-1251 HTML).
[[nodiscard]] std::string RowWaitsPageNote(const RowSave& save, const PendingRows& pending);
// The status bar's text while rows wait on this station (windows-1251).
[[nodiscard]] std::string RowsWaitingStatus(std::size_t count, const PendingRows& pending);
// Why the program does not close while a row is held only in its memory, and what to do.
[[nodiscard]] std::string RowsOnlyInMemoryText(const PendingRows& pending);
// What it says at start while rows wait from earlier.
[[nodiscard]] std::string RowsWaitingText(std::size_t count);
// What it says when the protocol cannot be read at start.
[[nodiscard]] std::string ProtocolUnreadableText(const std::string& reason);
// A practice station whose settings name the exam protocol's folder says once where its rows go
// instead; its rows carry the note in the mark's cell.
[[nodiscard]] std::string PracticeProtocolText(const std::filesystem::path& examFolder,
                                               const std::filesystem::path& practiceFile);

} // namespace qv
