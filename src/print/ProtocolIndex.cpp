#include "print/ProtocolIndex.h"

#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/SystemFile.h"
#include "print/Protocol.h"

#include <algorithm>

namespace qv {
namespace {

// Large enough that a share's round trips do not dominate, small enough to stay responsive.
constexpr std::int64_t BlockSize = 1 << 20;
// No real row comes near this; a damaged one is shown cut.
constexpr std::size_t LongestRow = 64 * 1024;

char LowerCp1251(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDF))
        return static_cast<char>(byte + 0x20);
    if (byte == 0xA8) // Ё
        return static_cast<char>(0xB8);
    return c;
}

bool IsNameEnd(char c) {
    return c == '>' || c == '/' || static_cast<unsigned char>(c) <= 32;
}

// Whether a row's line begins at bytes[i]: "<tr" in any case, after a line end or at the start.
bool RowStartsAt(std::string_view bytes, std::size_t i, bool atFileStart) {
    if (i + 3 >= bytes.size() || bytes[i] != '<' || LowerCp1251(bytes[i + 1]) != 't' ||
        LowerCp1251(bytes[i + 2]) != 'r' || !IsNameEnd(bytes[i + 3]))
        return false;
    return i == 0 ? atFileStart : bytes[i - 1] == '\n' || bytes[i - 1] == '\r';
}

// A row's check: of its bytes as read (a damaged row's first LongestRow). Only this process
// compares it, so the library's hash of the bytes serves.
std::uint32_t RowCheck(std::string_view row) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(row.substr(0, LongestRow)));
}

// A row whose bytes are not the ones indexed: the file was emptied and written again, or the row
// rewritten, since the index was built.
void ExpectIndexedRow(const ProtocolIndex& index, std::size_t row, std::string_view bytes) {
    if (RowCheck(bytes) != index.Checks[row])
        throw EFileError(ProtocolChangedText());
}

std::int64_t TableEndOf(int fd, std::int64_t size) {
    const std::int64_t tailStart = std::max<std::int64_t>(0, size - 64 * 1024);
    std::string tail;
    if (!sys::ReadAt(fd, tail, tailStart, static_cast<std::size_t>(size - tailStart)))
        return -1;
    return PlanAppend(tail, tailStart).Offset;
}

std::string SortKey(const std::optional<ProtocolCells>& cells, ProtocolOrder order) {
    if (!cells)
        return {};
    return FoldedText((*cells)[order == ProtocolOrder::ByGroup ? 1 : 2]);
}

// Calls visit(row, bytes) for every row, newest first, reading runs of neighbouring rows in one
// block. False when stopped.
template <typename Visit>
bool ForEachRow(const ProtocolReader& reader, const ProtocolIndex& index, std::stop_token stop,
                std::atomic<int>& progress, Visit visit) {
    const std::size_t count = index.RowCount();
    std::size_t row = 0;
    while (row < count) {
        if (stop.stop_requested())
            return false;
        const std::int64_t end = index.RowEnd(row);
        std::size_t last = row;
        while (last + 1 < count && end - index.Starts[last + 1] <= BlockSize)
            ++last;
        const std::int64_t start = index.Starts[last];
        const std::int64_t length = std::min<std::int64_t>(end - start, BlockSize);
        const std::string block = reader.Read(start, static_cast<std::size_t>(length));
        for (; row <= last; ++row) {
            const std::int64_t from = index.Starts[row] - start;
            const std::int64_t to = std::min<std::int64_t>(index.RowEnd(row) - start, length);
            const std::string_view bytes = std::string_view(block).substr(
                static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
            ExpectIndexedRow(index, row, bytes);
            visit(row, bytes);
        }
        progress = static_cast<int>(row * 1000 / count);
    }
    return true;
}

} // namespace

ProtocolReader::ProtocolReader(const std::filesystem::path& path) {
    const auto cannotRead = [&] {
        return EFileError(Utf8ToCp1251("Не удается прочитать файл ") + PathText(path) + ". " +
                          sys::ErrorReason(errno));
    };
    fd_ = sys::OpenFile(path, sys::OpenMode::Read);
    if (fd_ < 0)
        throw cannotRead();
    sys::FileIdentity identity;
    if (!sys::IdentityOf(fd_, identity) || (tableEnd_ = TableEndOf(fd_, identity.Size)) < 0) {
        const EFileError error = cannotRead();
        static_cast<void>(sys::CloseFile(fd_));
        throw error;
    }
}

ProtocolReader::~ProtocolReader() {
    static_cast<void>(sys::CloseFile(fd_));
}

std::string ProtocolReader::Read(std::int64_t offset, std::size_t size) const {
    // A share's client may go on giving the old bytes of a file emptied on the server until it
    // asks the server for the file's size again; asking here makes it do so.
    sys::FileIdentity now;
    std::string bytes;
    if (!sys::IdentityOf(fd_, now) || now.Size < offset + static_cast<std::int64_t>(size) ||
        !sys::ReadAt(fd_, bytes, offset, size) || bytes.size() != size)
        throw EFileError(ProtocolChangedText());
    return bytes;
}

ProtocolIndexBuilder::ProtocolIndexBuilder(const ProtocolReader& reader)
    : ProtocolIndexBuilder(reader, reader.TableEnd()) {}

ProtocolIndexBuilder::ProtocolIndexBuilder(const ProtocolReader& reader, std::int64_t scanFrom)
    : reader_(reader), scanEnd_(scanFrom) {
    index_.TableEnd = scanFrom;
}

void ProtocolIndexBuilder::Step(std::int64_t bytes) {
    const std::int64_t stepEnd = std::max<std::int64_t>(0, scanEnd_ - bytes);
    while (scanEnd_ > stepEnd) {
        // One byte before the block tells whether its first byte starts a line; the bytes read
        // before, after it, finish a "<tr" and the check of a row that the block cuts.
        const std::int64_t low = std::max(stepEnd, scanEnd_ - BlockSize);
        const std::int64_t readFrom = std::max<std::int64_t>(0, low - 1);
        std::string read = reader_.Read(readFrom, static_cast<std::size_t>(scanEnd_ - readFrom));
        read += after_;
        // Scanned through a view: through the string itself the loop ran a third slower.
        const std::string_view block = read;
        for (std::int64_t at = scanEnd_ - 1; at >= low; --at) {
            const auto i = static_cast<std::size_t>(at - readFrom);
            if (!RowStartsAt(block, i, at == 0))
                continue;
            const std::int64_t end = earliestRow_ ? earliestRow_->Start : index_.TableEnd;
            const std::uint32_t check =
                RowCheck(block.substr(i, static_cast<std::size_t>(end - at)));
            if (earliestRow_) {
                index_.Starts.push_back(earliestRow_->Start);
                index_.Checks.push_back(earliestRow_->Check);
            }
            earliestRow_ = FoundRow{at, check};
        }
        after_ = block.substr(static_cast<std::size_t>(low - readFrom), LongestRow);
        scanEnd_ = low;
    }
}

int ProtocolIndexBuilder::Permille() const {
    if (index_.TableEnd == 0)
        return 1000;
    return static_cast<int>((index_.TableEnd - scanEnd_) * 1000 / index_.TableEnd);
}

ProtocolIndex BuildProtocolIndex(const ProtocolReader& reader) {
    ProtocolIndexBuilder builder(reader);
    builder.Step(reader.TableEnd());
    return builder.TakeIndex();
}

std::string ProtocolRowBytes(const ProtocolReader& reader, const ProtocolIndex& index,
                             std::size_t row) {
    const std::int64_t length = index.RowEnd(row) - index.Starts[row];
    std::string bytes =
        reader.Read(index.Starts[row], std::min(static_cast<std::size_t>(length), LongestRow));
    ExpectIndexedRow(index, row, bytes);
    return bytes;
}

std::string FoldedText(std::string_view utf8) {
    std::string folded = Utf8ToCp1251(utf8);
    std::transform(folded.begin(), folded.end(), folded.begin(), LowerCp1251);
    return folded;
}

bool NameMatches(const std::optional<ProtocolCells>& cells, std::string_view foldedFilter) {
    if (foldedFilter.empty())
        return true;
    return cells && FoldedText(cells->front()).find(foldedFilter) != std::string::npos;
}

std::optional<std::vector<std::uint32_t>>
ArrangeRows(const ProtocolReader& reader, const ProtocolIndex& index,
            const RowArrangement& arrangement, std::stop_token stop, std::atomic<int>& progress) {
    const std::string filter = FoldedText(arrangement.NameFilter);
    const bool sorted = arrangement.Order != ProtocolOrder::Newest;
    std::vector<std::uint32_t> rows;
    std::vector<std::string> keys; // by row number, only while sorting
    if (sorted)
        keys.resize(index.RowCount());
    const bool finished =
        ForEachRow(reader, index, stop, progress, [&](std::size_t row, std::string_view bytes) {
            if (filter.empty() && !sorted) {
                rows.push_back(static_cast<std::uint32_t>(row));
                return;
            }
            const std::optional<ProtocolCells> cells = ProtocolRowCells(bytes);
            if (!NameMatches(cells, filter))
                return;
            rows.push_back(static_cast<std::uint32_t>(row));
            if (sorted)
                keys[row] = SortKey(cells, arrangement.Order);
        });
    if (!finished)
        return std::nullopt;
    if (sorted)
        std::stable_sort(rows.begin(), rows.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    return rows;
}

namespace {

// Lines in a stretch of the file too long to hold at once (a damaged row).
int LineEndsBetween(const ProtocolReader& reader, std::int64_t from, std::int64_t to) {
    int lines = 0;
    for (std::int64_t at = from; at < to; at += BlockSize)
        lines +=
            LineEndCount(reader.Read(at, static_cast<std::size_t>(std::min(BlockSize, to - at))));
    return lines;
}

// No real protocol's head (its HTML head and the column titles) comes near this.
constexpr std::int64_t LongestHead = 4 * BlockSize;

} // namespace

ProtocolCsvStream WriteProtocolCsv(const ProtocolReader& reader, const ProtocolIndex& index,
                                   const std::function<bool(std::string_view)>& sink,
                                   std::atomic<int>* progress) {
    const std::int64_t rowsStart = index.RowCount() > 0 ? index.Starts.back() : index.TableEnd;
    if (rowsStart > LongestHead)
        throw Exception(Utf8ToCp1251("В файле нет таблицы протокола тестирования."));
    const std::string head = reader.Read(0, static_cast<std::size_t>(rowsStart));
    ProtocolCsv csv = ProtocolToCsv(head);
    int line = 1 + LineEndCount(head);
    ProtocolCsvStream stream;
    // Rows are indexed newest first: walk from the last index entry toward the first, a block of
    // neighbouring rows at a time.
    for (std::size_t row = index.RowCount(); row > 0;) {
        const std::int64_t start = index.Starts[row - 1];
        std::size_t newest = row - 1;
        while (newest > 0 && index.RowEnd(newest - 1) - start <= BlockSize)
            --newest;
        const std::int64_t end = index.RowEnd(newest);
        if (end - start > BlockSize) { // one row longer than any real one: damaged
            static_cast<void>(ProtocolRowBytes(reader, index, newest));
            csv.DamagedLines.push_back(line);
            line += LineEndsBetween(reader, start, end);
        } else {
            const std::string block = reader.Read(start, static_cast<std::size_t>(end - start));
            for (std::size_t k = newest; k < row; ++k)
                ExpectIndexedRow(index, k,
                                 std::string_view(block).substr(
                                     static_cast<std::size_t>(index.Starts[k] - start),
                                     static_cast<std::size_t>(index.RowEnd(k) - index.Starts[k])));
            AppendProtocolCsvRows(block, line, csv);
            line += LineEndCount(block);
        }
        row = newest;
        if (progress)
            *progress = static_cast<int>((index.RowCount() - row) * 1000 / index.RowCount());
        if (!sink(csv.Bytes)) {
            stream.Written = false;
            break;
        }
        csv.Bytes.clear();
    }
    if (stream.Written && !csv.Bytes.empty())
        stream.Written = sink(csv.Bytes);
    stream.RowCount = csv.RowCount;
    stream.DamagedLines = std::move(csv.DamagedLines);
    return stream;
}

namespace {

// The check of the row that starts at offset, its end found as the index finds it: at the next
// line that starts a row, or at the table's end. A real row's end is in the first small read.
std::uint32_t CheckOfRowAt(const ProtocolReader& reader, std::int64_t offset) {
    const std::int64_t left = reader.TableEnd() - offset;
    const std::int64_t enough = std::min<std::int64_t>(left, LongestRow + 4);
    for (std::int64_t size = std::min<std::int64_t>(left, 4096);; size = enough) {
        const std::string ahead = reader.Read(offset, static_cast<std::size_t>(size));
        std::size_t end = 1;
        while (end < ahead.size() && !RowStartsAt(ahead, end, false))
            ++end;
        if (end < ahead.size() || size == enough)
            return RowCheck(std::string_view(ahead).substr(0, end));
    }
}

} // namespace

ProtocolRowsPage ReadProtocolPage(const ProtocolReader& reader,
                                  std::optional<ProtocolPagePosition> before,
                                  std::string_view foldedFilter, const ProtocolPageLimits& limits) {
    const std::int64_t from = before ? before->Offset : reader.TableEnd();
    if (from < 0 || from > reader.TableEnd() ||
        (before && CheckOfRowAt(reader, from) != before->RowCheck))
        throw EFileError(ProtocolChangedText());
    ProtocolIndexBuilder builder(reader, from);
    ProtocolRowsPage page;
    page.Next = before.value_or(ProtocolPagePosition{from, 0});
    std::size_t seen = 0; // rows of the index looked at
    std::size_t bytes = 0;
    std::int64_t scanned = 0;
    constexpr std::int64_t StepBytes = 64 * 1024;
    while (page.Rows.size() < limits.MaxRows && bytes < limits.MaxBytes) {
        const ProtocolIndex& index = builder.Index();
        if (seen < index.RowCount()) {
            std::string row = ProtocolRowBytes(reader, index, seen);
            page.Next = {index.Starts[seen], index.Checks[seen]};
            ++seen;
            scanned += static_cast<std::int64_t>(row.size());
            if (!NameMatches(ProtocolRowCells(row), foldedFilter))
                continue;
            bytes += row.size();
            page.Rows.push_back(std::move(row));
            continue;
        }
        if (builder.Done()) { // what is held back is the column titles' row
            page.AtStart = true;
            page.Next = {};
            break;
        }
        // A page with a filter may find few rows; the next one goes on from here.
        if (scanned >= limits.ScanBytes && seen > 0)
            break;
        if (scanned >= 8 * limits.ScanBytes)
            throw EFileError(Utf8ToCp1251("Файл протокола повреждён: в нём не найдены строки "
                                          "таблицы."));
        builder.Step(StepBytes);
        scanned += StepBytes;
    }
    return page;
}

std::string ProtocolChangedText() {
    return Utf8ToCp1251("Файл протокола изменился во время чтения: его укоротили или очистили. "
                        "Закройте окно протокола и откройте его снова.");
}

} // namespace qv
