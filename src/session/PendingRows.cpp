#include "session/PendingRows.h"

#include "common/FileIo.h"
#include "common/RecordFields.h"
#include "common/StrictInteger.h"
#include "common/SystemFile.h"
#include "session/AttemptJournal.h"
#include "session/Pages.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

namespace qv {
namespace {

constexpr std::string_view EntryTag = "row1";
constexpr std::string_view SentTag = "sent1";
// Room kept for rows to come: some hundred rows.
constexpr std::int64_t ReserveBytes = 64 * 1024;
constexpr char FieldSeparator = RecordFieldSeparator;
// The pending file is local and held for moments; a lock not had by then is left for later. The
// wait blocks, so it is counted on the system's steady clock, never on one a test holds still.
constexpr std::chrono::seconds PendingLockWait{2};

// Escapes the bytes that would break a field or a line.
std::string Escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '%' || c == FieldSeparator || c == '\n' || c == '\r' || c == '\0') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Exactly two hex digits: a damaged code must not pass as another byte.
        unsigned char value = 0;
        if (i + 2 >= text.size() ||
            !ParseStrictInteger(text.substr(i + 1, 2), value, Sign::Refused, 16))
            return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

std::optional<PendingRow> ParseEntry(std::string_view line) {
    const std::vector<std::string_view> fields = SplitRecordFields(line);
    if (fields.size() != 8 || fields[0] != EntryTag)
        return std::nullopt;
    const std::optional<std::string> path = Unescape(fields[1]);
    const std::optional<std::string> row = Unescape(fields[6]);
    const std::optional<std::string> reason = Unescape(fields[7]);
    RowPlace place;
    if (!path || !row || !reason || !ParseStrictInteger(fields[3], place.Device) ||
        !ParseStrictInteger(fields[4], place.Inode) ||
        !ParseStrictInteger(fields[5], place.Offset, Sign::Allowed))
        return std::nullopt;
    PendingRow entry{*path, fields[2] == "1", *row, std::nullopt, *reason};
    if (place.Offset >= 0)
        entry.Unknown = place;
    return entry;
}

std::string HashText(std::string_view row) {
    return std::to_string(BaseBytesHash(row));
}

struct SentMark {
    std::string Hash;
    RowPlace Place;
};

std::optional<SentMark> ParseSentMark(std::string_view line) {
    const std::vector<std::string_view> fields = SplitRecordFields(line);
    SentMark mark;
    if (fields.size() != 5 || fields[0] != SentTag ||
        !ParseStrictInteger(fields[2], mark.Place.Device) ||
        !ParseStrictInteger(fields[3], mark.Place.Inode) ||
        !ParseStrictInteger(fields[4], mark.Place.Offset, Sign::Allowed))
        return std::nullopt;
    mark.Hash = fields[1];
    return mark;
}

// Whether text can be the start of an entry or a sent mark that a crash cut short while it was
// added; anything else is damage.
bool TornEntry(std::string_view text) {
    for (const std::string_view tag : {EntryTag, SentTag}) {
        const std::string start = std::string(tag) + FieldSeparator;
        if (text.starts_with(start) || std::string_view(start).starts_with(text))
            return true;
    }
    return false;
}

// Reads one line into the entries: an entry, or a torn start with the next entry appended to it.
// Sent marks are read apart, by ApplySentMarks.
void ReadLine(std::string_view line, PendingEntries& entries) {
    if (ParseSentMark(line))
        return;
    if (std::optional<PendingRow> row = ParseEntry(line)) {
        entries.Rows.push_back(std::move(*row));
        return;
    }
    const std::size_t next = line.rfind(std::string(EntryTag) + FieldSeparator);
    std::optional<PendingRow> appended;
    if (next != std::string_view::npos && next > 0)
        appended = ParseEntry(line.substr(next));
    if (appended)
        entries.Rows.push_back(std::move(*appended));
    if (!appended || !TornEntry(line.substr(0, next)))
        ++entries.Damaged;
}

// The lock that lets one process at a time change the pending file; a file beside it that is
// never removed, so every process locks the same one.
class PendingLock final {
public:
    explicit PendingLock(const std::filesystem::path& file) {
        std::filesystem::path lockPath = file;
        lockPath += ".lock";
        fd_ = sys::OpenFile(lockPath, sys::OpenMode::OpenOrCreate, 0600);
        const auto until = std::chrono::steady_clock::now() + PendingLockWait;
        while (fd_ >= 0 && !held_ && std::chrono::steady_clock::now() < until) {
            const sys::LockTry lock = sys::TryLockFile(fd_);
            held_ = lock == sys::LockTry::Locked;
            if (lock == sys::LockTry::Failed)
                break;
            if (!held_)
                sys::PauseBriefly();
        }
        error_ = held_ ? 0 : (errno != 0 ? errno : EAGAIN);
    }
    ~PendingLock() {
        if (fd_ >= 0) [[maybe_unused]]
            const bool closed = sys::CloseFile(fd_);
    }
    PendingLock(const PendingLock&) = delete;
    PendingLock& operator=(const PendingLock&) = delete;

    [[nodiscard]] bool Held() const { return held_; }
    [[nodiscard]] int Error() const { return error_; }

private:
    int fd_ = -1;
    bool held_ = false;
    int error_ = 0;
};

} // namespace

std::string FormatPendingRow(const PendingRow& row) {
    const RowPlace place = row.Unknown.value_or(RowPlace{0, 0, -1});
    std::string line(EntryTag);
    for (const std::string& field :
         {Escape(row.Protocol.string()), std::string(row.MayCreate ? "1" : "0"),
          std::to_string(place.Device), std::to_string(place.Inode), std::to_string(place.Offset),
          Escape(row.Row), Escape(row.Reason)})
        line.append(1, FieldSeparator).append(field);
    return line + "\n";
}

PendingEntries ReadPendingEntries(std::string_view bytes) {
    PendingEntries entries;
    std::size_t start = 0;
    for (std::size_t end = bytes.find('\n'); end != std::string_view::npos;
         start = end + 1, end = bytes.find('\n', start)) {
        if (end > start)
            ReadLine(bytes.substr(start, end - start), entries);
    }
    if (!TornEntry(bytes.substr(start)))
        ++entries.Damaged;
    return entries;
}

std::vector<PendingRow> ParsePendingRows(std::string_view bytes) {
    return ReadPendingEntries(bytes).Rows;
}

std::string FormatSentMark(std::string_view row, const RowPlace& place) {
    std::string line(SentTag);
    for (const std::string& field : {HashText(row), std::to_string(place.Device),
                                     std::to_string(place.Inode), std::to_string(place.Offset)})
        line.append(1, FieldSeparator).append(field);
    return line + "\n";
}

bool IsSentMark(std::string_view line) {
    return line.starts_with(std::string(SentTag) + FieldSeparator);
}

void ApplySentMarks(std::vector<PendingRow>& rows, std::string_view bytes) {
    std::size_t start = 0;
    for (std::size_t end = bytes.find('\n'); end != std::string_view::npos;
         start = end + 1, end = bytes.find('\n', start)) {
        const std::optional<SentMark> mark = ParseSentMark(bytes.substr(start, end - start));
        if (!mark)
            continue;
        for (PendingRow& row : rows)
            if (HashText(row.Row) == mark->Hash)
                row.Unknown = mark->Place;
    }
}

PendingRows::PendingRows(std::filesystem::path file, const TimeSource& clock)
    : file_(std::move(file)), clock_(clock) {}

std::filesystem::path PendingRows::ReserveFile() const {
    std::filesystem::path reserve = file_;
    reserve += ".reserve";
    return reserve;
}

void PendingRows::KeepRoom() {
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    const int fd = sys::OpenFile(file_, sys::OpenMode::OpenOrCreate, 0600);
    if (fd < 0)
        return;
    sys::FileIdentity file;
    const bool reserved =
        sys::IdentityOf(fd, file) && sys::ReserveSpace(fd, file.Size + ReserveBytes);
    [[maybe_unused]] const bool closed = sys::CloseFile(fd);
    if (reserved)
        return;
    // Real bytes where the file system allocates no room ahead; written once, kept until needed.
    sys::FileIdentity reserve;
    if (sys::IdentityOf(ReserveFile(), reserve) && reserve.Size >= ReserveBytes)
        return;
    const int reserveFd = sys::OpenFile(ReserveFile(), sys::OpenMode::OpenOrCreate, 0600);
    if (reserveFd < 0)
        return;
    const bool written =
        sys::WriteAllAt(reserveFd, std::string(ReserveBytes, '\0'), 0) && sys::SyncFile(reserveFd);
    if (!written) [[maybe_unused]]
        const bool cut = sys::TruncateFile(reserveFd, 0); // a part of it helps no one
    [[maybe_unused]] const bool reserveClosed = sys::CloseFile(reserveFd);
}

// Gives the reserve file's room back to the disk; false when there was none.
bool PendingRows::FreeReserve() {
    sys::FileIdentity reserve;
    if (!sys::IdentityOf(ReserveFile(), reserve) || reserve.Size == 0)
        return false;
    const int fd = sys::OpenFile(ReserveFile(), sys::OpenMode::WriteExisting);
    if (fd < 0)
        return false;
    const bool freed = sys::TruncateFile(fd, 0);
    [[maybe_unused]] const bool closed = sys::CloseFile(fd);
    return freed;
}

bool PendingRows::AppendToFile(const PendingRow& row) {
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    const PendingLock lock(file_);
    if (!lock.Held()) {
        error_ = lock.Error();
        return false;
    }
    return AppendLocked(FormatPendingRow(row));
}

bool PendingRows::AppendLocked(std::string_view bytes) {
    if (AppendOnce(bytes))
        return true;
    // A full disk: the reserve file's room takes the bytes.
    return error_ == ENOSPC && FreeReserve() && AppendOnce(bytes);
}

bool PendingRows::AppendOnce(std::string_view bytes) {
    const int fd = sys::OpenFile(file_, sys::OpenMode::Append, 0600);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    // An entry that is not surely on disk is taken out again, so it is never kept twice (in
    // the file and in memory) and no torn line is left for the next entry to join.
    sys::FileIdentity before;
    const bool sized = sys::IdentityOf(fd, before);
    const bool kept = sized && sys::WriteAll(fd, bytes) && sys::SyncFile(fd);
    error_ = kept ? 0 : errno;
    if (!kept && sized) [[maybe_unused]]
        const bool cut = sys::TruncateFile(fd, before.Size);
    // Once fsync has succeeded the entry is on disk, whatever close reports.
    [[maybe_unused]] const bool closed = sys::CloseFile(fd);
    return kept;
}

bool PendingRows::Add(PendingRow row) {
    if (AppendToFile(row))
        return true;
    inMemory_.push_back(std::move(row));
    return false;
}

std::vector<PendingRow> PendingRows::ReadFile() const {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file_, error))
        return {};
    try {
        const std::string bytes = ReadWholeFile(file_);
        std::vector<PendingRow> rows = ParsePendingRows(bytes);
        ApplySentMarks(rows, bytes);
        return rows;
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<PendingRow> PendingRows::List() const {
    std::vector<PendingRow> rows = ReadFile();
    rows.insert(rows.end(), inMemory_.begin(), inMemory_.end());
    return rows;
}

std::size_t PendingRows::Flush() {
    const PendingLock lock(file_);
    if (!lock.Held())
        return List().size();
    const Damage damage = KeepDamagedFile();
    const int damageError = errno;
    std::vector<PendingRow> inFile = ReadFile();
    std::erase_if(inFile, [this](const PendingRow& row) {
        return std::find(writtenButListed_.begin(), writtenButListed_.end(), row) !=
               writtenButListed_.end();
    });
    if (damage == Damage::None && inFile.empty() && inMemory_.empty() &&
        writtenButListed_.empty()) {
        KeepRoom();
        return 0;
    }
    std::vector<PendingRow> fileWritten;
    const std::vector<PendingRow> fileWaiting = WriteRows(inFile, fileWritten, true);
    std::vector<PendingRow> memoryWritten;
    std::vector<PendingRow> memoryWaiting = WriteRows(inMemory_, memoryWritten, false);

    std::string bytes;
    for (const PendingRow& row : fileWaiting)
        bytes += FormatPendingRow(row);
    for (const PendingRow& row : memoryWaiting)
        bytes += FormatPendingRow(row);
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    // Entries that could not be kept aside stay in the file, unread, rather than be dropped.
    const SaveResult saved =
        damage == Damage::NotKept ? SaveResult{false, damageError} : SaveWholeFile(file_, bytes);
    error_ = saved.Error;
    if (saved) {
        inMemory_.clear();
        writtenButListed_.clear();
        KeepRoom(); // the new file has none yet
        return fileWaiting.size() + memoryWaiting.size();
    }
    // The file keeps its old entries: those written now are remembered so that no later flush
    // writes them twice.
    writtenButListed_.insert(writtenButListed_.end(), fileWritten.begin(), fileWritten.end());
    inMemory_ = std::move(memoryWaiting);
    return inFile.size() - fileWritten.size() + inMemory_.size();
}

PendingRows::Damage PendingRows::KeepDamagedFile() {
    std::error_code error;
    if (!std::filesystem::exists(file_, error))
        return Damage::None;
    const std::int64_t now = clock_.Now().WallSeconds();
    std::filesystem::path aside;
    try {
        const std::string bytes = ReadWholeFile(file_);
        if (ReadPendingEntries(bytes).Damaged == 0)
            return Damage::None;
        aside = DamagedFileName(file_, now);
        if (!SaveWholeFile(aside, bytes))
            return Damage::NotKept;
    } catch (const std::exception&) {
        SetAsideResult renamed = SetDamagedFileAside(file_, now);
        if (!renamed)
            return Damage::NotKept;
        aside = std::move(renamed.Path);
    }
    setAside_.push_back(aside);
    return Damage::Kept;
}

std::vector<std::filesystem::path> PendingRows::TakeSetAside() {
    return std::exchange(setAside_, {});
}

std::vector<PendingRow> PendingRows::WriteRows(const std::vector<PendingRow>& rows,
                                               std::vector<PendingRow>& written, bool markSent) {
    const std::string header = PageBytes(ProtocolHeaderLines());
    std::vector<PendingRow> waiting;
    for (const PendingRow& row : rows) {
        // A row only in memory is lost with the process anyway: it needs no mark.
        auto markAsSent = [&](const RowPlace& place) {
            return AppendLocked(FormatSentMark(row.Row, place));
        };
        const AppendResult result =
            AppendRow({row.Protocol, row.Row, row.MayCreate, header, row.Unknown,
                       markSent ? std::function<bool(const RowPlace&)>(markAsSent) : nullptr});
        if (result.Status == AppendStatus::Written) {
            written.push_back(row);
            continue;
        }
        waiting.push_back(row);
        if (result.Status == AppendStatus::Unknown)
            waiting.back().Unknown = result.Place;
    }
    return waiting;
}

} // namespace qv
