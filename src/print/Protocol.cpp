#include "print/Protocol.h"

#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "htmlview/PageText.h"
#include "print/ProtocolLock.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace qv {
namespace {

bool FileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The tail read to find the closing line: ample for the closing line and a few damaged rows,
// and the same whatever the protocol's size. A sound file's closing line is in the first, small
// read already.
constexpr std::int64_t TailSize = 64 * 1024;
constexpr std::int64_t QuickTailSize = 4 * 1024;
// Where a row written just before a crash is looked for: thousands of rows of other stations.
constexpr std::int64_t RecentRowsSize = 1024 * 1024;
// The block by which a protocol is copied to a new place.
constexpr std::size_t CopyBlockSize = 1024 * 1024;
constexpr std::string_view RowStart = "<tr><td>";
constexpr std::string_view LineEnd = "\r\n";

// Whether a closing line stands at i as a whole line: after a line break or at the start of the
// file, and followed by CR LF, a bare LF or the end of the file.
bool IsWholeClosingLine(std::string_view tail, std::size_t i, bool tailIsFileStart) {
    const bool startsLine = i == 0 ? tailIsFileStart : tail[i - 1] == '\n';
    const std::size_t after = i + ProtocolClosingLine.size();
    const std::string_view rest = tail.substr(after);
    return startsLine && (rest.empty() || rest.starts_with('\n') || rest.starts_with("\r\n"));
}

std::optional<std::size_t> FindClosingLine(std::string_view tail, bool tailIsFileStart) {
    std::size_t i = tail.rfind(ProtocolClosingLine);
    while (i != std::string_view::npos) {
        if (IsWholeClosingLine(tail, i, tailIsFileStart))
            return i;
        if (i == 0)
            break;
        i = tail.rfind(ProtocolClosingLine, i - 1);
    }
    return std::nullopt;
}

// The end of the text after dropping what a crash or a cut write leaves at the end of a file
// without a closing line: zeros, an unfinished line, a line holding zeros, a row's first half.
std::size_t EndOfCompleteText(std::string_view tail, bool tailIsFileStart) {
    std::size_t end = tail.size();
    for (;;) {
        while (end > 0 && tail[end - 1] == '\0')
            --end;
        if (end == 0)
            return 0;
        const bool unfinished = tail[end - 1] != '\n';
        const std::size_t contentEnd = unfinished ? end : end - 1;
        const std::size_t lastBreak =
            contentEnd == 0 ? std::string_view::npos : tail.rfind('\n', contentEnd - 1);
        if (lastBreak == std::string_view::npos && !tailIsFileStart)
            return end; // the line starts before the tail: keep it
        const std::size_t lineStart = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
        const std::string_view line = tail.substr(lineStart, end - lineStart);
        const bool damaged = line.find('\0') != std::string_view::npos;
        const bool rowAlone = !unfinished && line.starts_with(RowStart);
        // An unfinished line of another kind is the teacher's text without a last line end.
        const bool cutWrite = unfinished && (line.starts_with("<tr>") || line.starts_with("<td>") ||
                                             ProtocolClosingLine.starts_with(line));
        if (!damaged && !rowAlone && !cutWrite)
            return end;
        end = lineStart;
    }
}

// An open file, closed on leaving the scope.
class ReadOnlyFile final {
public:
    explicit ReadOnlyFile(const std::filesystem::path& path)
        : fd_(sys::OpenFile(path, sys::OpenMode::Read)) {}
    ~ReadOnlyFile() {
        if (fd_ >= 0)
            static_cast<void>(sys::CloseFile(fd_));
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    [[nodiscard]] int Fd() const { return fd_; }

private:
    int fd_;
};

// The tail and where an append goes; the closing line is looked for in a small read first.
bool ReadAppendTail(int fd, std::int64_t size, ProtocolTail& tail, AppendPlan& plan) {
    for (const std::int64_t want : {QuickTailSize, TailSize}) {
        if (!ReadProtocolTail(fd, size, want, tail))
            return false;
        if (want == TailSize || tail.Start == 0 || FindClosingLine(tail.Bytes, false))
            break;
    }
    plan = PlanAppend(tail.Bytes, tail.Start);
    return true;
}

// The protocol's rows to start a new file with: how many bytes of `from` to copy and whether a
// line end must follow them. Nothing when there is no such file or it holds nothing.
std::optional<AppendPlan> StartToCopy(int fromFd) {
    sys::FileIdentity identity;
    ProtocolTail tail;
    AppendPlan plan;
    if (fromFd < 0 || !sys::IdentityOf(fromFd, identity) ||
        !ReadAppendTail(fromFd, identity.Size, tail, plan) || plan.Offset == 0)
        return std::nullopt;
    return plan;
}

// Copies the first `size` bytes by blocks; the memory used does not grow with the protocol.
bool CopyStart(int fromFd, int toFd, std::int64_t size) {
    std::string block;
    for (std::int64_t at = 0; at < size; at += static_cast<std::int64_t>(block.size())) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(size - at, static_cast<std::int64_t>(CopyBlockSize)));
        if (!sys::ReadAt(fromFd, block, at, want) || block.size() != want) {
            errno = errno == 0 ? EIO : errno;
            return false;
        }
        if (!sys::WriteAllAt(toFd, block, at))
            return false;
    }
    return true;
}

AppendResult Result(AppendStatus status, int error = 0, RowPlace place = {}) {
    return {status, error, place};
}

// Whether the row stands at the place an earlier write of unknown outcome put it.
bool RowStandsAt(int fd, const sys::FileIdentity& file, const RowPlace& place,
                 std::string_view row) {
    if (file.Device != place.Device || file.Inode != place.Inode)
        return false;
    std::string there;
    return sys::ReadAt(fd, there, place.Offset, row.size()) && there == row;
}

// What stood from an offset before a write, put back when the write fails.
struct OldTail {
    std::string_view Bytes;
    std::int64_t Offset = 0;
    std::int64_t FileSize = 0;
};

bool Restore(int fd, const OldTail& old) {
    return sys::WriteAllAt(fd, old.Bytes, old.Offset) && sys::TruncateFile(fd, old.FileSize);
}

// Writes the bytes at the offset and cuts the file after them; on failure puts the old tail back.
AppendStatus WriteTail(int fd, std::string_view bytes, std::int64_t offset, const OldTail& old,
                       int& error) {
    const std::int64_t newSize = offset + static_cast<std::int64_t>(bytes.size());
    // A write that reaches past the old end leaves nothing behind it to cut.
    const bool cut = newSize < old.FileSize;
    if (sys::WriteAllAt(fd, bytes, offset) && (!cut || sys::TruncateFile(fd, newSize))) {
        if (sys::SyncFile(fd))
            return AppendStatus::Written;
        error = errno;
        return AppendStatus::Unknown;
    }
    error = errno;
    return Restore(fd, old) ? AppendStatus::Failed : AppendStatus::Unknown;
}

} // namespace

AppendPlan PlanAppend(std::string_view tail, std::int64_t tailStart) {
    const bool tailIsFileStart = tailStart == 0;
    const std::optional<std::size_t> closing = FindClosingLine(tail, tailIsFileStart);
    const std::size_t end = closing ? *closing : EndOfCompleteText(tail, tailIsFileStart);
    const bool lineEnded = end == 0 ? tailIsFileStart : tail[end - 1] == '\n';
    return {tailStart + static_cast<std::int64_t>(end), !lineEnded};
}

AppendResult AppendRow(const AppendRequest& request) {
    ProtocolLock lock;
    switch (lock.Open(request.Path, request.MayCreate)) {
    case LockOutcome::Locked:
        break;
    case LockOutcome::Busy:
        return Result(AppendStatus::Busy);
    case LockOutcome::Missing:
        return Result(AppendStatus::Missing, lock.Error());
    case LockOutcome::Unconfirmed:
        return Result(AppendStatus::Unconfirmed, lock.Error());
    case LockOutcome::Failed:
        return Result(AppendStatus::Failed, lock.Error());
    }
    const int fd = lock.Fd();
    sys::FileIdentity file;
    if (!sys::IdentityOf(fd, file))
        return Result(AppendStatus::Failed, errno);
    // A row already in place is not written again; the tail after it is still made whole.
    const bool alreadyThere =
        request.Unknown && RowStandsAt(fd, file, *request.Unknown, request.Row);
    const std::string_view row = alreadyThere ? std::string_view() : request.Row;

    ProtocolTail tail;
    AppendPlan plan;
    if (!ReadAppendTail(fd, file.Size, tail, plan))
        return Result(AppendStatus::Failed, errno);
    const OldTail old{
        std::string_view(tail.Bytes).substr(static_cast<std::size_t>(plan.Offset - tail.Start)),
        plan.Offset, file.Size};
    // A new file at a new place starts with the old protocol's rows, when there is one.
    const bool newFile = plan.Offset == 0;
    const ReadOnlyFile from(newFile && !request.CopyStartFrom.empty() ? request.CopyStartFrom
                                                                      : std::filesystem::path());
    const std::optional<AppendPlan> copied = newFile ? StartToCopy(from.Fd()) : std::nullopt;
    if (copied)
        plan = *copied;
    std::string bytes = plan.NeedsLineBreak ? std::string(LineEnd) : std::string();
    if (newFile && !copied)
        bytes += request.NewFileStart;
    const RowPlace place = alreadyThere
                               ? *request.Unknown
                               : RowPlace{file.Device, file.Inode,
                                          plan.Offset + static_cast<std::int64_t>(bytes.size())};
    bytes.append(row).append(ProtocolClosingLine).append(LineEnd);
    if (!alreadyThere && request.BeforeWrite && !request.BeforeWrite(place))
        return Result(AppendStatus::Failed, errno);
    if (copied && !CopyStart(from.Fd(), fd, copied->Offset)) {
        const int error = errno;
        return Result(Restore(fd, old) ? AppendStatus::Failed : AppendStatus::Unknown, error);
    }

    int error = 0;
    AppendStatus status = WriteTail(fd, bytes, plan.Offset, old, error);
    if (!lock.Close() && status == AppendStatus::Written) {
        status = AppendStatus::Unknown;
        error = lock.Error();
    }
    return Result(status, error, place);
}

ProtocolLines ProtocolHeaderLines() {
    ProtocolLines lines = StandardHeadLines();
    lines.insert(lines.end(),
                 {
                     R"(<body bgcolor="DDDDDD" text="black" background="file://)" +
                         std::string(BackgroundImageFile) + R"(">)",
                     Utf8ToCp1251(R"(<H1 align="center">Результаты тестирования:</H1>)"),
                     "<TABLE BORDER BORDERCOLOR=Black>",
                     R"(<TR BGCOLOR="#EEEEFF">)",
                     Utf8ToCp1251("<TD><b>Тестируемый(ая)</b></TD>"),
                     Utf8ToCp1251("<TD><b>Группа</b></TD>"),
                     Utf8ToCp1251("<TD><b>Дисциплина</b></TD>"),
                     Utf8ToCp1251("<TD><b>Дата сдачи</b></TD>"),
                     Utf8ToCp1251("<TD><b>Время сдачи</b></TD>"),
                     Utf8ToCp1251("<TD><b>Набрано процентов</b></TD>"),
                     Utf8ToCp1251("<TD><b>Оценка</b></TD>"),
                 });
    return lines;
}

std::filesystem::path ProtocolPath(std::string_view folder, std::string_view name) {
    return std::filesystem::path(Cp1251ToUtf8(folder)) / (Cp1251ToUtf8(name) + ".HTM");
}

std::filesystem::path ProtocolPath(const Settings& settings) {
    return ProtocolPath(settings.ResultFilePath, settings.ResultFileName);
}

ProtocolLines SplitProtocolLines(std::string_view bytes) {
    ProtocolLines lines;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(bytes.substr(start));
            break;
        }
        lines.emplace_back(bytes.substr(start, end - start));
        start = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

bool ReadProtocolTail(int fd, std::int64_t size, std::int64_t maxBytes, ProtocolTail& tail) {
    tail.Start = std::max<std::int64_t>(0, size - maxBytes);
    return sys::ReadAt(fd, tail.Bytes, tail.Start, static_cast<std::size_t>(size - tail.Start));
}

ProtocolLines LoadProtocol(const std::filesystem::path& path) {
    if (!FileExists(path))
        return ProtocolHeaderLines();
    const ReadOnlyFile file(path);
    if (file.Fd() < 0)
        throw EFileError(Utf8ToCp1251("Не удается открыть файл ") + PathText(path) + ".");
    sys::FileIdentity identity;
    ProtocolTail tail;
    if (!sys::IdentityOf(file.Fd(), identity) ||
        !ReadProtocolTail(file.Fd(), identity.Size, QuickTailSize, tail))
        throw EFileError(Utf8ToCp1251("Ошибка чтения файла ") + PathText(path) + ".");
    std::string_view text = tail.Bytes;
    if (tail.Start > 0) // the first line is cut
        text.remove_prefix(std::min(text.size(), text.find('\n') + 1));
    const ProtocolLines lines = SplitProtocolLines(text);
    return lines.empty() ? ProtocolHeaderLines() : lines;
}

bool ProtocolTailHolds(const std::filesystem::path& path, std::string_view bytes) {
    const ReadOnlyFile file(path);
    sys::FileIdentity identity;
    ProtocolTail tail;
    return file.Fd() >= 0 && sys::IdentityOf(file.Fd(), identity) &&
           ReadProtocolTail(file.Fd(), identity.Size, RecentRowsSize, tail) &&
           tail.Bytes.find(bytes) != std::string::npos;
}

void BeginProtocolRow(ProtocolLines& resultPage, std::string_view name, std::string_view group,
                      std::string_view discipline, std::string_view date, std::string_view time) {
    if (resultPage.empty())
        resultPage = ProtocolHeaderLines();
    if (resultPage.back() == ProtocolClosingLine)
        resultPage.pop_back();
    resultPage.push_back("<tr><td>" + EscapeTypedText(name) + "<td>" + EscapeTypedText(group) +
                         "<td>" + std::string(discipline) + "<td>" + std::string(date) + "<td>" +
                         std::string(time));
}

std::string PracticeRowNote() {
    return Utf8ToCp1251("тренировка");
}

std::string NotFinishedRowNote() {
    return Utf8ToCp1251("не завершена тестируемым");
}

std::string MarkCellText(std::string_view mark, std::string_view note) {
    if (note.empty())
        return std::string(mark);
    const std::string bracketed = "(" + std::string(note) + ")";
    return mark.empty() ? bracketed : std::string(mark) + " " + bracketed;
}

std::string EndProtocolRow(ProtocolLines& resultPage, std::string_view percentText,
                           std::string_view markText) {
    if (resultPage.empty() || resultPage.back() == ProtocolClosingLine)
        throw std::logic_error("EndProtocolRow: no row has been begun");
    resultPage.push_back("<td>" + std::string(percentText) + "<td>" + std::string(markText));
    std::string row = PageBytes({resultPage.end()[-2], resultPage.back()});
    resultPage.emplace_back(ProtocolClosingLine);
    return row;
}

std::optional<std::filesystem::path> LocateProtocolFile(const std::filesystem::path& path) {
    if (FileExists(path))
        return path;
    return std::nullopt;
}

std::string ProtocolWithWaitingRows(std::string_view protocol,
                                    const std::vector<std::string>& waitingRows) {
    ProtocolLines lines = SplitProtocolLines(protocol);
    if (lines.empty())
        lines = ProtocolHeaderLines();
    while (!lines.empty() && lines.back() == ProtocolClosingLine)
        lines.pop_back();
    for (const std::string& row : waitingRows) {
        ProtocolLines rowLines = SplitProtocolLines(row);
        if (rowLines.empty())
            continue;
        if (rowLines.front().starts_with("<tr>"))
            rowLines.front().replace(0, 4, R"(<tr bgcolor="#FFE8A0">)");
        rowLines.back() += Utf8ToCp1251("<td><i>ожидает записи в протокол</i>");
        lines.insert(lines.end(), rowLines.begin(), rowLines.end());
    }
    lines.emplace_back(ProtocolClosingLine);
    return PageBytes(lines);
}

std::string ProtocolMissingText() {
    return Utf8ToCp1251(
        "Файл с результатами тестирования еще не создан или путь к файлу указан неверно.");
}

} // namespace qv
