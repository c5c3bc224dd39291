#include "exchange/ProtocolCsv.h"

#include "common/AsciiText.h"
#include "common/Cp1251.h"
#include "common/Errors.h"
#include "htmlview/HtmlTokenizer.h"

#include <array>
#include <cstdio>

namespace qv {
namespace {

constexpr size_t ColumnCount = 7; // name, group, discipline, date, time, percentage, mark
enum Column : size_t { Name, Group, Discipline, Date, Time, Percent, Mark };

struct RawRow {
    int Line = 0;
    std::vector<std::string_view> Cells; // the bytes between the cell tags, as in the file
};

bool IsAsciiLetter(char c) {
    return AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z';
}

bool IsNameEnd(char c) {
    return c == '>' || c == '/' || static_cast<unsigned char>(c) <= 32;
}

// True when a tag of that name (lower case, "/" first for an end tag) starts at pos.
bool TagAt(std::string_view bytes, size_t pos, std::string_view name) {
    const size_t end = pos + 1 + name.size();
    return end < bytes.size() && EqualsIgnoreAsciiCase(bytes.substr(pos + 1, name.size()), name) &&
           IsNameEnd(bytes[end]);
}

// The rows of the protocol table: a row starts at "<tr", a cell at "<td" and runs to the next
// cell, row or table end; whatever else the cell holds (its end tag, markup) stays in it.
class RowScanner final {
public:
    explicit RowScanner(std::string_view bytes) : bytes_(bytes) {}

    [[nodiscard]] std::vector<RawRow> Run() {
        for (size_t pos = bytes_.find('<'); pos != std::string_view::npos;
             pos = bytes_.find('<', pos + 1)) {
            if (TagAt(bytes_, pos, "/table")) {
                EndCell(pos);
                break;
            }
            if (TagAt(bytes_, pos, "tr") || TagAt(bytes_, pos, "/tr")) {
                EndCell(pos);
                if (bytes_[pos + 1] != '/')
                    rows_.push_back({LineAt(pos), {}});
            } else if (TagAt(bytes_, pos, "td") && !rows_.empty()) {
                EndCell(pos);
                const size_t close = bytes_.find('>', pos);
                if (close == std::string_view::npos)
                    break;
                cellStart_ = close + 1;
            }
        }
        EndCell(bytes_.size());
        return std::move(rows_);
    }

private:
    void EndCell(size_t pos) {
        if (cellStart_ != std::string_view::npos && pos >= cellStart_)
            rows_.back().Cells.push_back(bytes_.substr(cellStart_, pos - cellStart_));
        cellStart_ = std::string_view::npos;
    }

    // Line numbers grow as the scan moves on, so the text is counted once.
    int LineAt(size_t pos) {
        for (; counted_ < pos; ++counted_) {
            const char c = bytes_[counted_];
            if (c == '\n' ||
                (c == '\r' && (counted_ + 1 >= bytes_.size() || bytes_[counted_ + 1] != '\n')))
                ++line_;
        }
        return line_;
    }

    std::string_view bytes_;
    std::vector<RawRow> rows_;
    size_t cellStart_ = std::string_view::npos;
    size_t counted_ = 0;
    int line_ = 1;
};

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

// Name and group are written escaped and otherwise as typed, blanks included: only the line end
// after a cell is not theirs.
std::string_view WithoutLineEnds(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

std::string WithoutTags(std::string_view html) {
    std::string text;
    text.reserve(html.size());
    for (size_t i = 0; i < html.size(); ++i) {
        const char next = i + 1 < html.size() ? html[i + 1] : '\0';
        const bool tag = html[i] == '<' && (IsAsciiLetter(next) || next == '/' || next == '!');
        const size_t close = tag ? html.find('>', i) : std::string_view::npos;
        if (close == std::string_view::npos)
            text += html[i];
        else
            i = close;
    }
    return text;
}

std::string PlainText(std::string_view html) {
    return std::string(Trimmed(DecodeHtmlEntitiesToUtf8(WithoutTags(html))));
}

// "66,67", "66.67" or "100": the number with a decimal comma; empty when it is no percentage.
std::string PercentCell(std::string_view text) {
    std::string out;
    bool separator = false;
    for (const char c : Trimmed(text)) {
        if (c >= '0' && c <= '9') {
            out += c;
        } else if ((c == ',' || c == '.') && !separator && !out.empty()) {
            separator = true;
            out += ',';
        } else {
            return {};
        }
    }
    return out.empty() || out.back() == ',' ? std::string() : out;
}

// A day.month.year date ("13.12.2026", "1.2.26", as Russian and many other stations write it)
// becomes 2026-12-13, which every spreadsheet reads as a date whatever its own locale; any other
// text (a date with slashes may put the month or the day first) stays as written.
std::string DateCell(std::string_view text) {
    int parts[3] = {0, 0, 0};
    size_t digits[3] = {0, 0, 0};
    size_t part = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9' && digits[part] < 4) {
            parts[part] = parts[part] * 10 + (c - '0');
            ++digits[part];
        } else if (c == '.' && part < 2 && digits[part] > 0) {
            ++part;
        } else {
            return std::string(text);
        }
    }
    const int day = parts[0];
    const int month = parts[1];
    const int year = digits[2] == 2 ? 2000 + parts[2] : parts[2];
    if (part != 2 || digits[0] > 2 || digits[1] > 2 || (digits[2] != 2 && digits[2] != 4) ||
        day < 1 || day > 31 || month < 1 || month > 12)
        return std::string(text);
    char iso[16];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", year, month, day);
    return iso;
}

// A cell that begins like a formula is kept as text by a leading apostrophe.
std::string Guarded(std::string text) {
    if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos)
        text.insert(0, 1, '\'');
    return text;
}

void AppendCell(std::string& out, std::string_view cell) {
    if (cell.find_first_of(";\"\r\n") == std::string_view::npos) {
        out += cell;
        return;
    }
    out += '"';
    for (const char c : cell) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void AppendCsvRow(std::string& out, const std::array<std::string, ColumnCount>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out += ';';
        AppendCell(out, cells[i]);
    }
    out += "\r\n";
}

// The cells of a row as the scanner found them; none when the row is damaged.
std::optional<ProtocolCells> CellsOf(const std::vector<std::string_view>& raw) {
    if (raw.size() != ColumnCount || PercentCell(raw[Percent]).empty())
        return std::nullopt;
    ProtocolCells cells;
    cells[Name] = DecodeHtmlEntitiesToUtf8(WithoutLineEnds(raw[Name]));
    cells[Group] = DecodeHtmlEntitiesToUtf8(WithoutLineEnds(raw[Group]));
    for (const Column column : {Discipline, Mark})
        cells[column] = PlainText(raw[column]);
    for (const Column column : {Date, Time, Percent})
        cells[column] = Cp1251ToUtf8(Trimmed(raw[column]));
    return cells;
}

// Appends the attempt's CSV row, or notes its line (counted from firstLine) as damaged.
void AppendAttempt(const RawRow& row, int firstLine, ProtocolCsv& csv) {
    const std::optional<ProtocolCells> cells = CellsOf(row.Cells);
    if (!cells) {
        csv.DamagedLines.push_back(firstLine - 1 + row.Line);
        return;
    }
    csv.Bytes += ProtocolCsvRow(*cells);
    ++csv.RowCount;
}

} // namespace

ProtocolCsv ProtocolToCsv(std::string_view protocolBytes) {
    const std::vector<RawRow> rows = RowScanner(protocolBytes).Run();
    if (rows.empty() || rows.front().Cells.size() != ColumnCount)
        throw Exception(Utf8ToCp1251("В файле нет таблицы протокола тестирования."));
    ProtocolCsv csv;
    csv.Bytes = "\xEF\xBB\xBF";
    std::array<std::string, ColumnCount> titles;
    for (size_t i = 0; i < ColumnCount; ++i)
        titles[i] = Guarded(PlainText(rows.front().Cells[i]));
    AppendCsvRow(csv.Bytes, titles);
    for (size_t r = 1; r < rows.size(); ++r)
        AppendAttempt(rows[r], 1, csv);
    return csv;
}

void AppendProtocolCsvRows(std::string_view rowBytes, int firstLine, ProtocolCsv& csv) {
    for (const RawRow& row : RowScanner(rowBytes).Run())
        AppendAttempt(row, firstLine, csv);
}

int LineEndCount(std::string_view bytes) {
    int count = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n' ||
            (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')))
            ++count;
    return count;
}

std::optional<ProtocolCells> ProtocolRowCells(std::string_view rowBytes) {
    const std::vector<RawRow> rows = RowScanner(rowBytes).Run();
    if (rows.size() != 1)
        return std::nullopt;
    return CellsOf(rows.front().Cells);
}

std::string ProtocolCsvRow(const ProtocolCells& cells) {
    std::array<std::string, ColumnCount> out;
    for (size_t i = 0; i < ColumnCount; ++i)
        out[i] = Guarded(cells[i]);
    out[Date] = Guarded(DateCell(cells[Date]));
    out[Percent] = PercentCell(cells[Percent]);
    std::string line;
    AppendCsvRow(line, out);
    return line;
}

std::string ProtocolPlainText(std::string_view cp1251Html) {
    return PlainText(cp1251Html);
}

std::string DamagedProtocolRowText(int line) {
    return Utf8ToCp1251("Строка ") + std::to_string(line) +
           Utf8ToCp1251(" протокола повреждена и не выгружена.");
}

} // namespace qv
