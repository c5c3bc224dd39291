#pragma once
// The testing protocol: an HTML file with one table row per finished attempt. The lines read at
// start are kept in memory (ResultPage); each finished attempt's row is appended to the file.
//
// Thirty stations may share one protocol in a shared folder, under several accounts. A row is
// written in place at the file's closing line under a lock that dies with its holder; a row that
// cannot be written waits in the station's pending rows (session/PendingRows.h) and nothing is
// lost.

#include "settings/Settings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

using ProtocolLines = std::vector<std::string>;

inline constexpr std::string_view ProtocolClosingLine = "</table></body></html>";

// The fifteen lines of a protocol without attempts (no closing line yet).
[[nodiscard]] ProtocolLines ProtocolHeaderLines();

// The protocol file: the settings' folder and name with ".HTM" added (windows-1251 settings texts).
[[nodiscard]] std::filesystem::path ProtocolPath(std::string_view folder, std::string_view name);
[[nodiscard]] std::filesystem::path ProtocolPath(const Settings& settings);

// The lines of a protocol file; CR LF, LF and CR each end a line.
[[nodiscard]] ProtocolLines SplitProtocolLines(std::string_view bytes);

// The protocol's last lines, else a new one's (the header lines); a file that exists but is empty
// counts as a new protocol. Only a bounded tail is read, whole lines of it (the whole file when
// it is small), so start-up costs the same whatever the protocol's size. Nothing is written.
// Throws EFileError when an existing file cannot be read.
[[nodiscard]] ProtocolLines LoadProtocol(const std::filesystem::path& path);

// Whether the bytes stand in the protocol's last megabyte, where a row written shortly before a
// crash is; false when the file cannot be read.
[[nodiscard]] bool ProtocolTailHolds(const std::filesystem::path& path, std::string_view bytes);

// Begins this attempt's row: removes the closing line and adds the row's first half (the
// examinee's name and group escaped; the discipline is the teacher's HTML). date and time: the
// system's short date and long time of the start.
void BeginProtocolRow(ProtocolLines& resultPage, std::string_view name, std::string_view group,
                      std::string_view discipline, std::string_view date, std::string_view time);

// Ends the row begun last (the last line of resultPage) with the percentage and mark texts and
// adds the closing line. Returns the row's two lines as they go into the file (CR LF after each).
std::string EndProtocolRow(ProtocolLines& resultPage, std::string_view percentText,
                           std::string_view markText);

// The notes a station writes in brackets after the mark (windows-1251): a practice attempt's, and
// an attempt's that ended without the examinee.
[[nodiscard]] std::string PracticeRowNote();
[[nodiscard]] std::string NotFinishedRowNote();
// The mark's cell: "4", "4 (тренировка)", or "(не завершена тестируемым)" for no mark.
[[nodiscard]] std::string MarkCellText(std::string_view mark, std::string_view note);

// Where an append goes in a protocol whose last bytes are tail (starting at tailStart): at its
// last closing line, taken as a whole line; without one, after the last complete row, dropping
// what a crash can leave behind (zeros, an unfinished line, a row's first half alone). Whatever
// follows the offset is replaced.
struct AppendPlan {
    std::int64_t Offset = 0;
    bool NeedsLineBreak = false; // the byte before Offset ends no line
};
[[nodiscard]] AppendPlan PlanAppend(std::string_view tail, std::int64_t tailStart);

// The last bytes of an open file of the given size, at most maxBytes of them. False with errno
// when the read fails.
struct ProtocolTail {
    std::string Bytes;
    std::int64_t Start = 0; // the offset of Bytes in the file
};
[[nodiscard]] bool ReadProtocolTail(int fd, std::int64_t size, std::int64_t maxBytes,
                                    ProtocolTail& tail);

// The place a row was written to, kept when the outcome of that write is unknown.
struct RowPlace {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Offset = 0;
    bool operator==(const RowPlace&) const = default;
};

struct AppendRequest {
    std::filesystem::path Path;
    std::string Row; // the row's bytes
    // false: a missing file is not made (the share may be unmounted). Even when true, a file is
    // made only in a confirmed protocol folder (IsConfirmedProtocolFolder).
    bool MayCreate = true;
    std::string NewFileStart; // a new or empty file starts with these bytes (the header lines)
    std::optional<RowPlace> Unknown; // an earlier write of this row whose outcome is unknown
    // Called under the lock with the place the row is about to take; false stops the append
    // (nothing written, Failed with errno). Lets a waiting row be recorded as sent first.
    std::function<bool(const RowPlace&)> BeforeWrite = nullptr;
    // When set, a new or empty file starts instead with this protocol's rows (copied by blocks
    // at that moment), as when the teacher points the station at a new protocol in a run.
    std::filesystem::path CopyStartFrom = {};
};

enum class AppendStatus {
    Written,
    Busy,        // another station holds the lock: try again later
    Missing,     // the file is gone and may not be made again
    Unconfirmed, // no file, and the folder is not a confirmed protocol folder (or is missing)
    Failed,      // nothing was written (see Error)
    Unknown,     // the row was written but may not have reached the disk (see Place)
};

struct AppendResult {
    AppendStatus Status = AppendStatus::Failed;
    int Error = 0;
    RowPlace Place; // where the row went, for Written and Unknown
};

// One try at appending the row in place under the lock; never waits. Only the tail is read and
// only the tail is written, so the cost does not depend on the protocol's size, earlier rows are
// never rewritten, and the file keeps its owner and permissions. A row whose earlier write had
// an unknown outcome is written only when it is not already there.
[[nodiscard]] AppendResult AppendRow(const AppendRequest& request);

// The protocol file to view or print: path if a file is there, else none.
[[nodiscard]] std::optional<std::filesystem::path>
LocateProtocolFile(const std::filesystem::path& path);

// The protocol as the teacher views it: the file's bytes (a new protocol's header when empty)
// with the rows this station keeps waiting added after its rows, each marked as waiting.
[[nodiscard]] std::string ProtocolWithWaitingRows(std::string_view protocol,
                                                  const std::vector<std::string>& waitingRows);

// The warning when there is no protocol file to view or print (its caption is "Ошибка").
[[nodiscard]] std::string ProtocolMissingText();

} // namespace qv
