#pragma once
// The mark scale as the settings dialog edits it: a table of rows, each a description and a
// percent, of which the first Count() rows are the scale. Rows that a smaller count hid keep their
// cells, so raising the count again brings them back for the rest of the dialog's life.

#include "settings/Settings.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct MarkRow {
    std::string Desc;
    std::string Proc;
};

// Why a row edit was refused; Stored when it went in.
enum class MarkRowCheck {
    Stored,
    NoRow,            // the table has no rows to store into
    EmptyField,       // percent or description holds nothing but blanks
    NotAscending,     // the row above holds the same or a higher percent
    PercentNotNumber, // the typed percent is no whole number
    AboveNotNumber,   // the percent of the row above is no whole number
};

class MarkTable final {
public:
    // The bounds of the counter. The table itself may hold fewer rows when the settings file
    // had fewer, until the counter is first used.
    static constexpr int MinCount = 2;
    static constexpr int MaxCount = MaxMarkCount;

    [[nodiscard]] int Count() const { return count_; }
    // The selected row, 1 to Count(); 0 while the table has no rows.
    [[nodiscard]] int Selected() const { return selected_; }
    // Row 1 to Count().
    [[nodiscard]] const MarkRow& Row(int row) const;
    void SetCell(int row, MarkRow cells);

    // Shows that many rows (0 to MaxCount) and selects the last.
    void SetCount(int count);
    // Selects a row, clamped to the rows shown.
    void Select(int row);

    // Stores the two edits into the selected row after the checks of the "Сохранить" button:
    // neither may be blank, and from row 2 on the percent must be above the row above's (only
    // that row is compared). The texts go in untrimmed.
    [[nodiscard]] MarkRowCheck StoreSelected(std::string_view proc, std::string_view desc);

    // The scale the table gives: rows 1 to Count() with neither cell empty, in order.
    void TakeScale(Settings& settings) const;

private:
    std::vector<MarkRow> rows_; // every row this table ever showed
    int count_ = 0;
    int selected_ = 0;
};

// Whole numbers as the dialog's fields hold them: decimal digits with an optional minus sign,
// nothing else (no blanks), within the 32-bit range.
[[nodiscard]] std::optional<int> ParseFieldNumber(std::string_view text);

} // namespace qv
