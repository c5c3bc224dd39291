#pragma once
// The testing protocol as a table for a spreadsheet: CSV in UTF-8 with a byte-order mark (so that
// spreadsheets in a Russian locale take the right code page), ";" between cells, quotes as
// RFC 4180 has them, one header row and one row per attempt.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct ProtocolCsv {
    std::string Bytes;
    int RowCount = 0;              // attempts written
    std::vector<int> DamagedLines; // protocol lines of rows that could not be read, skipped
};

// The CSV of a protocol file's bytes (windows-1251 HTML). Name and group come back as typed,
// discipline and mark as plain text, a day.month.year date as year-month-day (a date to every
// spreadsheet), the time as written, the percentage as a number with a
// decimal comma. A cell that a spreadsheet would take for a formula gets a leading apostrophe.
// Throws qv::Exception when the bytes hold no protocol table.
[[nodiscard]] ProtocolCsv ProtocolToCsv(std::string_view protocolBytes);

// The attempts among protocol bytes that hold whole rows and no column titles (a run of rows read
// from the middle of a file), appended to csv as ProtocolToCsv writes them; firstLine is the
// protocol line the bytes begin on, for the damaged rows' line numbers.
void AppendProtocolCsvRows(std::string_view rowBytes, int firstLine, ProtocolCsv& csv);

// How many lines the bytes end ("\r\n", "\n" or a lone "\r" each end one).
[[nodiscard]] int LineEndCount(std::string_view bytes);

// One attempt's cells as a reader sees them (UTF-8 plain text, date and time as written): name,
// group, discipline, date, time, percentage, mark.
using ProtocolCells = std::array<std::string, 7>;

// The cells of one attempt's row, its bytes from "<tr" up to the next row; none when the row is
// damaged (cells missing, no percentage).
[[nodiscard]] std::optional<ProtocolCells> ProtocolRowCells(std::string_view rowBytes);

// One CSV line of an attempt's cells, as ProtocolToCsv writes the file's rows.
[[nodiscard]] std::string ProtocolCsvRow(const ProtocolCells& cells);

// A protocol cell's HTML (windows-1251) as the plain UTF-8 text the table shows.
[[nodiscard]] std::string ProtocolPlainText(std::string_view cp1251Html);

// "Строка N протокола повреждена и не выгружена." (windows-1251).
[[nodiscard]] std::string DamagedProtocolRowText(int line);

} // namespace qv
