#pragma once
// Reading a protocol of any size without holding it: block reads (pread) from where they are
// needed, an index of where each row starts, rows decoded only when someone looks at them.
//
// The file is never mapped: a protocol lives on a share that other stations append to and a
// teacher may empty, and a mapped file cut under its reader kills the process (SIGBUS). A read
// that finds the file shorter than at opening throws EFileError with a message that says so.

#include "exchange/ProtocolCsv.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// An open protocol file; reads may come from several threads at once.
class ProtocolReader final {
public:
    // Throws EFileError when the file cannot be opened or read.
    explicit ProtocolReader(const std::filesystem::path& path);
    ~ProtocolReader();
    ProtocolReader(const ProtocolReader&) = delete;
    ProtocolReader& operator=(const ProtocolReader&) = delete;

    // Where the rows end: the closing line as the file was at opening (rows appended later are
    // not seen).
    [[nodiscard]] std::int64_t TableEnd() const { return tableEnd_; }
    // Exactly size bytes from offset; throws EFileError when the file is shorter by now.
    [[nodiscard]] std::string Read(std::int64_t offset, std::size_t size) const;

private:
    int fd_ = -1;
    std::int64_t tableEnd_ = 0;
};

// Where each attempt's row starts, newest first: row k runs from Starts[k] to Starts[k-1] (the
// newest to TableEnd). Checks[k] is row k's check as indexed: a protocol emptied and written
// again past the same offsets would otherwise give other bytes as row k. Twelve bytes a row.
struct ProtocolIndex {
    std::vector<std::int64_t> Starts;
    std::vector<std::uint32_t> Checks;
    std::int64_t TableEnd = 0;

    [[nodiscard]] std::size_t RowCount() const { return Starts.size(); }
    [[nodiscard]] std::int64_t RowEnd(std::size_t row) const {
        return row == 0 ? TableEnd : Starts[row - 1];
    }
};

// Builds the index from the end of the table backward, so the newest rows are known first and
// can be shown while the rest is read. A row starts at a line that begins with "<tr"; the first
// such line of the file is the column titles' row and is no attempt.
class ProtocolIndexBuilder final {
public:
    explicit ProtocolIndexBuilder(const ProtocolReader& reader);
    // Only the rows that end at or before scanFrom (a row's start): the older part of the table.
    ProtocolIndexBuilder(const ProtocolReader& reader, std::int64_t scanFrom);

    // Reads about `bytes` more toward the start of the file. Throws EFileError as Read does.
    void Step(std::int64_t bytes);
    [[nodiscard]] bool Done() const { return scanEnd_ == 0; }
    // How much of the table has been read, 0 to 1000.
    [[nodiscard]] int Permille() const;
    [[nodiscard]] const ProtocolIndex& Index() const { return index_; }
    [[nodiscard]] ProtocolIndex TakeIndex() { return std::move(index_); }

private:
    struct FoundRow {
        std::int64_t Start = 0;
        std::uint32_t Check = 0;
    };
    const ProtocolReader& reader_;
    ProtocolIndex index_;
    std::int64_t scanEnd_ = 0;            // everything from here to the table's end is read
    std::optional<FoundRow> earliestRow_; // held back: it may be the column titles' row
    std::string after_; // the first bytes from scanEnd_ on: the check of a row cut by a block
};

// The whole index, read at once (a small protocol, a test).
[[nodiscard]] ProtocolIndex BuildProtocolIndex(const ProtocolReader& reader);

// The bytes of one row as written (a damaged row longer than any real one is cut). Throws
// EFileError when they are no longer the row indexed.
[[nodiscard]] std::string ProtocolRowBytes(const ProtocolReader& reader, const ProtocolIndex& index,
                                           std::size_t row);

enum class ProtocolOrder { Newest, ByGroup, ByDiscipline };

// How the protocol window arranges the rows: the newest first or by a column (the newest first
// within it), and only the rows whose examinee's name holds NameFilter (UTF-8, any case).
struct RowArrangement {
    ProtocolOrder Order = ProtocolOrder::Newest;
    std::string NameFilter;
};

// A text folded for searching and sorting: windows-1251, Russian and Latin letters in lower case.
[[nodiscard]] std::string FoldedText(std::string_view utf8);
// Whether a row's name holds the folded filter (a damaged row matches only an empty one).
[[nodiscard]] bool NameMatches(const std::optional<ProtocolCells>& cells,
                               std::string_view foldedFilter);

// The rows of the index in the arrangement's order. Reads the rows in large blocks; progress
// goes from 0 to 1000. None when stopped. Throws EFileError as Read does.
[[nodiscard]] std::optional<std::vector<std::uint32_t>>
ArrangeRows(const ProtocolReader& reader, const ProtocolIndex& index,
            const RowArrangement& arrangement, std::stop_token stop, std::atomic<int>& progress);

// The protocol as ProtocolToCsv makes it, oldest row first, read in blocks and handed to the
// sink block by block, so memory stays bounded whatever the protocol's size. Bytes holds nothing
// at the end; Written is false when the sink refused a piece. Progress, when given, goes from 0 to
// 1000. Throws qv::Exception when the file
// holds no protocol table, EFileError as Read does.
struct ProtocolCsvStream {
    int RowCount = 0;
    std::vector<int> DamagedLines;
    bool Written = true;
};
[[nodiscard]] ProtocolCsvStream WriteProtocolCsv(const ProtocolReader& reader,
                                                 const ProtocolIndex& index,
                                                 const std::function<bool(std::string_view)>& sink,
                                                 std::atomic<int>* progress = nullptr);

// A page of rows read backward from a byte position, for a reader that may do only bounded work
// per request (the station service answers every examinee on one thread): the newest rows
// before the position whose names hold the filter, in at most about ScanBytes of the file.
struct ProtocolPageLimits {
    std::size_t MaxRows = 100;
    std::size_t MaxBytes = 512 * 1024; // of the rows handed back
    std::int64_t ScanBytes = 1024 * 1024;
};
// Where a page ended: the oldest row it looked at and that row's check, so that the next page
// sees a file emptied and written again past the same offset.
struct ProtocolPagePosition {
    std::int64_t Offset = 0;
    std::uint32_t RowCheck = 0;
    bool operator==(const ProtocolPagePosition&) const = default;
};
struct ProtocolRowsPage {
    std::vector<std::string> Rows; // each row's bytes as written, newest first
    ProtocolPagePosition Next;     // the next page's position
    bool AtStart = false;          // no older row is left
    bool operator==(const ProtocolRowsPage&) const = default;
};
// before: a position an earlier page returned, none for the newest rows. Throws EFileError when
// the row there is no longer the one that page saw (the file cut, emptied or rewritten since) or
// the file cannot be read.
[[nodiscard]] ProtocolRowsPage ReadProtocolPage(const ProtocolReader& reader,
                                                std::optional<ProtocolPagePosition> before,
                                                std::string_view foldedFilter,
                                                const ProtocolPageLimits& limits = {});

// "Файл протокола изменился во время чтения..." (windows-1251).
[[nodiscard]] std::string ProtocolChangedText();

} // namespace qv
