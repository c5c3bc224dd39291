/*
 * Keeps the mark scale being edited as a vector of rows numbered from 1, with a shown count and a
 * selected row. SetCount grows the vector but never shrinks it. StoreSelected checks the typed
 * texts against the row above before writing them into the selected row. TakeScale copies the
 * shown rows that have both cells filled back into a Settings record.
 */
#include "settings/MarkTable.h"

#include <algorithm>
#include <charconv>

namespace qv {

namespace {

// Blanks and control characters at either end do not count as content.
bool IsBlank(std::string_view text) {
    // Each char is compared as unsigned, so bytes above 127, such as windows-1251 letters, count
    // as content. An empty text counts as blank, because all_of holds on no characters.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

} // namespace

std::optional<int> ParseFieldNumber(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Examples: "12a" stops at 'a', so stop differs from end and the text is refused.
    // "99999999999" fails with an out-of-range error. "-5" gives -5, and " 5" fails at the blank.
    if (text.empty() || error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

const MarkRow& MarkTable::Row(int row) const {
    // Rows are numbered from 1. at() throws std::out_of_range for row 0 or for a row past the
    // vector, which can hold more rows than Count().
    return rows_.at(static_cast<size_t>(row - 1));
}

void MarkTable::SetCell(int row, MarkRow cells) {
    rows_.at(static_cast<size_t>(row - 1)) = std::move(cells);
}

void MarkTable::SetCount(int count) {
    // The count is clamped to 0..MaxCount, not MinCount..MaxCount; the counter widget enforces the
    // lower bound itself.
    count_ = std::clamp(count, 0, MaxCount);
    // The vector only ever grows, so rows cut off by a smaller count keep their cells.
    if (rows_.size() < static_cast<size_t>(count_))
        rows_.resize(static_cast<size_t>(count_));
    selected_ = count_;
}

void MarkTable::Select(int row) {
    selected_ = count_ == 0 ? 0 : std::clamp(row, 1, count_);
}

MarkRowCheck MarkTable::StoreSelected(std::string_view proc, std::string_view desc) {
    if (selected_ == 0)
        return MarkRowCheck::NoRow;
    if (IsBlank(proc) || IsBlank(desc))
        return MarkRowCheck::EmptyField;
    // Row 1 has no row above, so only the blank check applies to it. Example: with row 2 holding
    // "33", typing "33" into row 3 gives NotAscending, while "40" is stored.
    if (selected_ >= 2) {
        const std::optional<int> above = ParseFieldNumber(Row(selected_ - 1).Proc);
        if (!above)
            return MarkRowCheck::AboveNotNumber;
        const std::optional<int> typed = ParseFieldNumber(proc);
        if (!typed)
            return MarkRowCheck::PercentNotNumber;
        if (*above >= *typed)
            return MarkRowCheck::NotAscending;
    }
    SetCell(selected_, MarkRow{std::string(desc), std::string(proc)});
    return MarkRowCheck::Stored;
}

void MarkTable::TakeScale(Settings& settings) const {
    settings.MarkDesc.clear();
    settings.MarkProc.clear();
    for (int row = 1; row <= count_; ++row) {
        const MarkRow& cells = Row(row);
        // Rows skipped here, such as a new row that was never stored, shorten the scale, so the
        // saved MarkCount can be below Count().
        if (cells.Desc.empty() || cells.Proc.empty())
            continue;
        settings.MarkDesc.push_back(cells.Desc);
        settings.MarkProc.push_back(cells.Proc);
    }
}

} // namespace qv
