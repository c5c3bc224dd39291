/*
 * Presents protocol rows in a table, with the waiting rows on top and the file's rows after them.
 * Waiting rows are held in memory as bytes and decoded cells; file rows are reached through the
 * index and an optional order, and are decoded only when shown. SetWaitingRows, SetIndex and
 * Arrange change what is shown and tell the view by a reset or a row insert. data, FileRow and
 * PageOfRows all treat a shown row below WaitingShown as a waiting row. FileCells caches decoded
 * file rows; after one read error it gives every row not yet cached the damaged-row mark.
 */
#include "print/ui/ProtocolTableModel.h"

#include "common/Errors.h"
#include "htmlview/PageText.h"
#include "platform/QtText.h"
#include "print/Protocol.h"

#include <QColor>

#include <algorithm>

namespace qv {
namespace {

constexpr int ColumnCount = 7;
// Rows decoded and kept for the screen; far more than any screen shows.
constexpr std::size_t DecodedKept = 4096;
const QColor WaitingColour(0xFF, 0xE8, 0xA0);

// One shared row whose first cell alone holds the damaged-row mark, built on first use and
// returned by reference wherever a row has no cells.
const std::optional<ProtocolCells>& DamagedRow() {
    static const std::optional<ProtocolCells> damaged = [] {
        ProtocolCells cells;
        cells.front() = "(строка повреждена)";
        return cells;
    }();
    return damaged;
}

} // namespace

ProtocolTableModel::ProtocolTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// A reset, not an insert, because a change in the number of waiting rows moves every file row
// below them; until Arrange filters them, all waiting rows are shown.
void ProtocolTableModel::SetWaitingRows(const std::vector<std::string>& waitingRows) {
    beginResetModel();
    waitingBytes_ = waitingRows;
    waitingCells_.clear();
    waitingShown_.clear();
    for (const std::string& row : waitingRows) {
        // waitingShown_ holds positions into waitingCells_, here simply 0 to n-1 in order.
        waitingShown_.push_back(waitingCells_.size());
        waitingCells_.push_back(ProtocolRowCells(row));
    }
    endResetModel();
}

void ProtocolTableModel::SetIndex(std::shared_ptr<const ProtocolReader> reader,
                                  std::shared_ptr<const ProtocolIndex> index) {
    const int before = rowCount();
    // Example: 2 waiting rows, no order, old index 100 rows, new index 130: added is 30, and rows
    // 102 to 131 are inserted. With an order set, or an index shorter than before, the model
    // resets, drops the order and empties the decode cache.
    const int added = static_cast<int>(index->RowCount()) - FileRowsShown();
    reader_ = std::move(reader);
    if (order_ || added < 0) {
        beginResetModel();
        index_ = std::move(index);
        order_.reset();
        decoded_.clear();
        endResetModel();
        return;
    }
    // beginInsertRows must run while rowCount still reports the old count, so the new index is
    // stored only between begin and end.
    if (added > 0)
        beginInsertRows({}, before, before + added - 1);
    index_ = std::move(index);
    if (added > 0)
        endInsertRows();
}

// Only waiting rows are filtered by name here; the file rows shown are exactly the given order, so
// FileRowsShown becomes its size.
void ProtocolTableModel::Arrange(std::vector<std::uint32_t> order, const std::string& nameFilter) {
    beginResetModel();
    order_ = std::move(order);
    const std::string folded = FoldedText(nameFilter);
    waitingShown_.clear();
    for (std::size_t k = 0; k < waitingCells_.size(); ++k)
        if (NameMatches(waitingCells_[k], folded))
            waitingShown_.push_back(k);
    endResetModel();
}

int ProtocolTableModel::FileRowsShown() const {
    if (order_)
        return static_cast<int>(order_->size());
    return index_ ? static_cast<int>(index_->RowCount()) : 0;
}

// Precondition: shownRow is at least WaitingShown. Example: 3 waiting rows shown, shown row 5
// gives k 2, which is order[2] or, with no order, file row 2.
std::uint32_t ProtocolTableModel::FileRow(int shownRow) const {
    const auto k = static_cast<std::uint32_t>(shownRow - WaitingShown());
    return order_ ? (*order_)[k] : k;
}

int ProtocolTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : WaitingShown() + FileRowsShown();
}

int ProtocolTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// A hit returns the cached cells; a miss reads the row's bytes through reader and index and
// decodes them into the cache. At 4096 entries the whole cache is emptied, not one entry evicted.
const std::optional<ProtocolCells>& ProtocolTableModel::FileCells(std::uint32_t row) const {
    if (const auto found = decoded_.find(row); found != decoded_.end())
        return found->second;
    // After the first failure nothing is read again, so ReadFailed is emitted once and uncached
    // rows show the mark.
    if (failed_)
        return DamagedRow();
    if (decoded_.size() >= DecodedKept)
        decoded_.clear();
    try {
        return decoded_[row] = ProtocolRowCells(ProtocolRowBytes(*reader_, *index_, row));
    } catch (const EFileError& error) {
        failed_ = true;
        emit ReadFailed(ToQString(error.what()));
        return DamagedRow();
    }
}

QVariant ProtocolTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const bool waiting = index.row() < WaitingShown();
    // Roles other than display need no cells, so a file row is not read for colour or tooltip
    // queries.
    if (role != Qt::DisplayRole)
        return ProtocolCellData(std::nullopt, index.column(), role, waiting);
    return ProtocolCellData(
        waiting ? waitingCells_[waitingShown_[static_cast<std::size_t>(index.row())]]
                : FileCells(FileRow(index.row())),
        index.column(), role, waiting);
}

QVariant ProtocolCellData(const std::optional<ProtocolCells>& cells, int column, int role,
                          bool waiting) {
    if (role == Qt::BackgroundRole && waiting)
        return WaitingColour;
    if (role == Qt::ToolTipRole && waiting)
        return QString::fromUtf8("Ожидает записи в протокол");
    if (role != Qt::DisplayRole || column < 0 || column >= ColumnCount)
        return {};
    // No cells, as for a row that failed to decode, shows the damaged-row mark.
    const std::optional<ProtocolCells>& shown = cells ? cells : DamagedRow();
    QString text = Utf8ToQString((*shown)[static_cast<std::size_t>(column)]);
    if (waiting && column == ColumnCount - 1)
        text += QString::fromUtf8(" (ожидает записи в протокол)");
    return text;
}

QVariant ProtocolColumnTitle(int section, Qt::Orientation orientation, int role) {
    static const char* const Titles[ColumnCount] = {
        "Тестируемый(ая)",   "Группа", "Дисциплина", "Дата сдачи", "Время сдачи",
        "Набрано процентов", "Оценка"};
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= ColumnCount)
        return {};
    return QString::fromUtf8(Titles[section]);
}

QVariant ProtocolTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const QVariant title = ProtocolColumnTitle(section, orientation, role);
    return title.isValid() ? title : QAbstractTableModel::headerData(section, orientation, role);
}

// An empty selection means every row from 0 to rowCount - 1; the rest are sorted into table order,
// duplicates kept, e.g. {5, 1, 3} becomes {1, 3, 5}.
std::vector<int> PrintedRows(std::vector<int> rows, int rowCount) {
    if (rows.empty())
        for (int row = 0; row < rowCount; ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// File rows are read again from the file, not taken from the decode cache, and go between the
// header lines and the closing line; waiting rows are gathered apart and merged by
// ProtocolWithWaitingRows.
std::string ProtocolTableModel::PageOfRows(std::vector<int> rows) const {
    rows = PrintedRows(std::move(rows), rowCount());
    std::string fileRows = PageBytes(ProtocolHeaderLines());
    std::vector<std::string> waiting;
    for (const int row : rows) {
        if (row < WaitingShown())
            waiting.push_back(waitingBytes_[waitingShown_[static_cast<std::size_t>(row)]]);
        else
            fileRows += ProtocolRowBytes(*reader_, *index_, FileRow(row));
    }
    fileRows += std::string(ProtocolClosingLine) + "\r\n";
    return ProtocolWithWaitingRows(fileRows, waiting);
}

} // namespace qv
