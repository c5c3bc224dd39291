#include "print/ResultsReader.h"

#include "common/Cp1251.h"
#include "htmlview/PageText.h"
#include "print/Protocol.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <tuple>

namespace qv {
namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// A parameterised query put together from the filter's parts.
class Query final {
public:
    void Where(const std::string& condition) { text_ += " AND " + condition; }
    // "$N" for the value, which is added to the parameters.
    std::string Value(std::string value) {
        values_.push_back(std::move(value));
        return "$" + std::to_string(values_.size());
    }
    void WhereEquals(const char* column, const std::string& value) {
        if (!value.empty())
            Where(std::string(column) + " = " + Value(value));
    }
    // One value keeps the page one index range.
    void WhereAnyOf(const char* column, const std::vector<std::string>& values) {
        std::string list;
        for (const std::string& value : values)
            list += (list.empty() ? "" : ", ") + Value(value);
        Where(list.empty() ? "false" : std::string(column) + " IN (" + list + ")");
    }
    [[nodiscard]] Result Run(PGconn* connection, const std::string& head,
                             const std::string& tail) const {
        std::vector<const char*> params;
        for (const std::string& value : values_)
            params.push_back(value.c_str());
        const std::string sql = head + text_ + tail;
        return {PQexecParams(connection, sql.c_str(), static_cast<int>(params.size()), nullptr,
                             params.data(), nullptr, nullptr, 0),
                &PQclear};
    }

private:
    std::string text_;
    std::vector<std::string> values_;
};

// The key's columns are named apart from the table's: ORDER BY ended_at would otherwise sort
// by the text, which no index holds, and read the whole table for each page.
constexpr const char* PageHead =
    "SELECT ended_at::text AS page_end, attempt_id::text AS page_id, examinee, group_name, "
    "base_title, "
    "extract(epoch FROM began_at)::bigint, coalesce(score::text, ''), "
    "coalesce(mark, ''), exam, unfinished FROM quorvalen.attempts WHERE ended_at IS NOT NULL";

// Every base title stored, each once: one index probe per title (the base filter's index leads
// with the title), however many attempts each has.
constexpr const char* StoredTitles =
    "WITH RECURSIVE titles(title) AS (SELECT min(base_title) FROM quorvalen.attempts UNION ALL "
    "SELECT (SELECT min(base_title) FROM quorvalen.attempts WHERE base_title > title) FROM titles "
    "WHERE title IS NOT NULL) SELECT title FROM titles WHERE title IS NOT NULL";

// The start's date and time as the station writes them into the file protocol.
std::pair<std::string, std::string> LocalDateAndTime(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&time, &local);
    char date[32];
    char clock[32];
    std::snprintf(date, sizeof date, "%02d.%02d.%04d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900);
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return {date, clock};
}

// The percentage as the station writes it into the file: "83,33", "100,00".
std::string PercentText(std::string text) {
    for (char& c : text)
        if (c == '.')
            c = ',';
    return text;
}

ResultsRow RowAt(const PGresult* result, int row) {
    const auto cell = [&](int column) { return std::string(PQgetvalue(result, row, column)); };
    ResultsRow out;
    out.Key = {cell(0), cell(1)};
    ProtocolCells& cells = out.Cells;
    cells[0] = cell(2);
    cells[1] = cell(3);
    cells[2] = ProtocolPlainText(Utf8ToCp1251(cell(4)));
    std::tie(cells[3], cells[4]) = LocalDateAndTime(std::stoll(cell(5)));
    cells[5] = PercentText(cell(6));
    // The notes the station writes after the mark in the file protocol's row.
    const bool exam = cell(8) == "t";
    const bool unfinished = cell(9) == "t";
    const std::string note =
        exam ? (unfinished ? NotFinishedRowNote() : std::string())
             : PracticeRowNote() + (unfinished ? "; " + NotFinishedRowNote() : std::string());
    cells[6] = ProtocolPlainText(MarkCellText(Utf8ToCp1251(cell(7)), note));
    return out;
}

} // namespace

ResultsReader::ResultsReader(ResultsSettings settings) : settings_(std::move(settings)) {}

ResultsReader::~ResultsReader() {
    Disconnect();
}

void ResultsReader::Disconnect() {
    if (connection_ != nullptr)
        PQfinish(connection_);
    connection_ = nullptr;
}

bool ResultsReader::Connect() {
    if (connection_ != nullptr && PQstatus(connection_) == CONNECTION_OK)
        return true;
    Disconnect();
    connection_ = ConnectToResults(settings_, "quorvalen-protocol", reason_);
    return connection_ != nullptr;
}

std::optional<std::vector<ResultsRow>>
ResultsReader::Page(const ResultsFilter& filter, const std::optional<ResultsPageStart>& start,
                    int limit) {
    if (!Connect())
        return std::nullopt;
    Query query;
    query.WhereEquals("group_name", filter.Group);
    if (!filter.Base.empty()) {
        const std::optional<std::vector<std::string>> titles = TitlesShownAs(filter.Base);
        if (!titles)
            return std::nullopt;
        query.WhereAnyOf("base_title", *titles);
    }
    query.WhereEquals("station", filter.Station);
    if (filter.EndedFrom)
        query.Where("ended_at >= to_timestamp(" + query.Value(std::to_string(*filter.EndedFrom)) +
                    ")");
    if (filter.EndedBefore)
        query.Where("ended_at < to_timestamp(" + query.Value(std::to_string(*filter.EndedBefore)) +
                    ")");
    if (start) {
        // The index's order is (ended_at DESC, attempt_id): after a row come the earlier ends,
        // and of the same end the greater ids.
        const std::string ended = query.Value(start->EndedAt) + "::timestamptz";
        const std::string id = query.Value(start->AttemptId) + "::uuid";
        query.Where("ended_at <= " + ended + " AND (ended_at < " + ended + " OR attempt_id > " +
                    id + ")");
    }
    const Result result = query.Run(connection_, PageHead,
                                    " ORDER BY ended_at DESC, attempt_id LIMIT " +
                                        std::to_string(std::max(limit, 0)));
    if (!ReadSucceeded(result.get()))
        return std::nullopt;
    std::vector<ResultsRow> rows;
    rows.reserve(static_cast<std::size_t>(PQntuples(result.get())));
    for (int row = 0; row < PQntuples(result.get()); ++row)
        rows.push_back(RowAt(result.get(), row));
    return rows;
}

// A base's title is the teacher's HTML; the table shows its text, and the filter is typed from
// that.
std::optional<std::vector<std::string>> ResultsReader::TitlesShownAs(const std::string& shown) {
    const Result result{PQexec(connection_, StoredTitles), &PQclear};
    if (!ReadSucceeded(result.get()))
        return std::nullopt;
    std::vector<std::string> titles;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        std::string title = PQgetvalue(result.get(), row, 0);
        if (ProtocolPlainText(Utf8ToCp1251(title)) == shown)
            titles.push_back(std::move(title));
    }
    return titles;
}

bool ResultsReader::ReadSucceeded(const PGresult* result) {
    if (PQresultStatus(result) == PGRES_TUPLES_OK)
        return true;
    reason_ =
        Utf8ToCp1251("Не удается прочитать базу результатов: ") + ResultsServerMessage(connection_);
    if (PQstatus(connection_) != CONNECTION_OK)
        Disconnect();
    return false;
}

ResultsCsvOutcome WriteResultsCsv(ResultsPageReader& reader, const ResultsFilter& filter,
                                  const std::function<bool(std::string_view)>& sink) {
    constexpr int PageRows = 5000;
    ResultsCsvOutcome outcome;
    // The column titles as the file protocol's export writes them.
    std::string titles = PageBytes(ProtocolHeaderLines());
    titles += std::string(ProtocolClosingLine) + "\r\n";
    if (!sink(ProtocolToCsv(titles).Bytes))
        return outcome;
    std::optional<ResultsPageStart> start;
    for (;;) {
        std::optional<std::vector<ResultsRow>> page = reader.Page(filter, start, PageRows);
        if (!page) {
            outcome.Reason = reader.Reason();
            return outcome;
        }
        std::string bytes;
        for (const ResultsRow& row : *page)
            bytes += ProtocolCsvRow(row.Cells);
        if (!sink(bytes))
            return outcome;
        outcome.RowCount += static_cast<int>(page->size());
        if (page->size() < static_cast<std::size_t>(PageRows))
            break;
        start = page->back().Key;
    }
    outcome.Complete = true;
    return outcome;
}

std::string ProtocolPageOfRows(const std::vector<const ProtocolCells*>& rows) {
    ProtocolLines lines = ProtocolHeaderLines();
    std::string page = PageBytes(lines);
    for (const ProtocolCells* row : rows) {
        const ProtocolCells& cells = *row;
        BeginProtocolRow(lines, Utf8ToCp1251(cells[0]), Utf8ToCp1251(cells[1]),
                         EscapeHtml(Utf8ToCp1251(cells[2])), Utf8ToCp1251(cells[3]),
                         Utf8ToCp1251(cells[4]));
        page += EndProtocolRow(lines, Utf8ToCp1251(cells[5]), EscapeHtml(Utf8ToCp1251(cells[6])));
    }
    return page + std::string(ProtocolClosingLine) + "\r\n";
}

} // namespace qv
