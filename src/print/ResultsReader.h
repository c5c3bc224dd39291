#pragma once
// The teacher's reading of the results database (the reading role): pages of attempts, newest
// first, in the file protocol's columns, picked by group, base, station and a period of end dates.
//
// Pages follow each other by key, not by offset: each starts after the last row of the one
// before (its end time, then its attempt id for rows that ended in the same second), so a page
// costs one index range whatever the table's size and however deep the reading has gone.

#include "exchange/ProtocolCsv.h"
#include "print/ResultsDatabase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace qv {

// Empty texts and unset dates pick everything. Texts are UTF-8 and compared whole.
struct ResultsFilter {
    std::string Group;
    std::string Base; // the base's title as the table shows it
    std::string Station;
    std::optional<std::int64_t> EndedFrom;   // seconds since 1970: ended at or after
    std::optional<std::int64_t> EndedBefore; // seconds since 1970: ended before
    bool operator==(const ResultsFilter&) const = default;
};

// Where a page starts: right after this row in the reading's order.
struct ResultsPageStart {
    std::string EndedAt; // as the server wrote it, to the microsecond
    std::string AttemptId;
    bool operator==(const ResultsPageStart&) const = default;
};

struct ResultsRow {
    ResultsPageStart Key;
    // As the file protocol's row: the date and time of the start on this computer's clock
    // (day.month.year, hours:minutes:seconds), the percentage as the station wrote it.
    ProtocolCells Cells;
    bool operator==(const ResultsRow&) const = default;
};

// Where pages of attempts come from: the database itself, or the station service that reads it
// for a window that holds no database password.
class ResultsPageReader {
public:
    virtual ~ResultsPageReader() = default;
    // Up to limit attempts after start (from the newest without one), or more when the source
    // reads in larger steps; fewer only when no more are picked. None with Reason() set when
    // they could not be read.
    [[nodiscard]] virtual std::optional<std::vector<ResultsRow>>
    Page(const ResultsFilter& filter, const std::optional<ResultsPageStart>& start, int limit) = 0;
    // Why the last Page failed (windows-1251, for the teacher).
    [[nodiscard]] virtual const std::string& Reason() const = 0;
};
// Makes a reader with a connection of its own, for one read at a time.
using ResultsReaderMaker = std::function<std::unique_ptr<ResultsPageReader>()>;

class ResultsReader final : public ResultsPageReader {
public:
    explicit ResultsReader(ResultsSettings settings);
    ~ResultsReader() override;
    ResultsReader(const ResultsReader&) = delete;
    ResultsReader& operator=(const ResultsReader&) = delete;

    // Connects unless connected; false with Reason() set.
    [[nodiscard]] bool Connect();
    // Up to limit attempts after start (from the newest without one); none with
    // Reason() set when the server could not be read.
    [[nodiscard]] std::optional<std::vector<ResultsRow>>
    Page(const ResultsFilter& filter, const std::optional<ResultsPageStart>& start,
         int limit) override;
    // Why the last Connect or Page failed (windows-1251, for the teacher).
    [[nodiscard]] const std::string& Reason() const override { return reason_; }
    [[nodiscard]] const ResultsSettings& ConnectionSettings() const { return settings_; }

private:
    void Disconnect();
    // The titles stored whose text is shown; none with Reason() set when unread.
    [[nodiscard]] std::optional<std::vector<std::string>> TitlesShownAs(const std::string& shown);
    // Whether a read gave rows; otherwise Reason() says why, and a broken link is dropped.
    [[nodiscard]] bool ReadSucceeded(const pg_result* result);

    ResultsSettings settings_;
    pg_conn* connection_ = nullptr;
    std::string reason_;
};

// The CSV table (as ProtocolToCsv makes of the file) of every attempt the filter picks, read a
// page at a time and handed to the sink page by page, so no more than a page is ever held.
struct ResultsCsvOutcome {
    bool Complete = false; // false: the reading or the sink failed (Reason says which)
    int RowCount = 0;
    std::string Reason;
};
[[nodiscard]] ResultsCsvOutcome WriteResultsCsv(ResultsPageReader& reader,
                                                const ResultsFilter& filter,
                                                const std::function<bool(std::string_view)>& sink);

// The protocol page (windows-1251 HTML, as the file's) of these rows: what the print preview
// lays out.
[[nodiscard]] std::string ProtocolPageOfRows(const std::vector<const ProtocolCells*>& rows);

} // namespace qv
