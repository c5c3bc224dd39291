#include "print/ui/ResultsTableModel.h"

#include "platform/QtText.h"
#include "print/ui/ProtocolTableModel.h"

#include <algorithm>

namespace qv {
namespace {

// A screenful many times over; the next page comes when the view reaches the end.
constexpr int PageRows = 200;

} // namespace

ResultsTableModel::ResultsTableModel(ResultsSettings settings, QObject* parent)
    : QAbstractTableModel(parent), reader_(std::move(settings)) {}

ResultsTableModel::~ResultsTableModel() = default;

bool ResultsTableModel::Show(const ResultsFilter& filter) {
    beginResetModel();
    filter_ = filter;
    rows_.clear();
    allRead_ = false;
    std::optional<std::vector<ResultsRow>> page = NextPage();
    if (page)
        rows_ = std::move(*page);
    endResetModel();
    return page.has_value();
}

std::optional<std::vector<ResultsRow>> ResultsTableModel::NextPage() {
    std::optional<ResultsPageStart> start;
    if (!rows_.empty())
        start = rows_.back().Key;
    std::optional<std::vector<ResultsRow>> page = reader_.Page(filter_, start, PageRows);
    // After a failure nothing more is asked until the teacher shows the rows again.
    allRead_ = !page || page->size() < static_cast<std::size_t>(PageRows);
    if (!page)
        emit ReadFailed(ToQString(reader_.Reason()));
    return page;
}

bool ResultsTableModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !allRead_;
}

void ResultsTableModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    std::optional<std::vector<ResultsRow>> page = NextPage();
    if (!page || page->empty())
        return;
    beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(page->size()) - 1);
    std::move(page->begin(), page->end(), std::back_inserter(rows_));
    endInsertRows();
}

int ResultsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ProtocolCells{}.size());
}

QVariant ResultsTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    return Utf8ToQString(rows_[static_cast<std::size_t>(index.row())]
                             .Cells[static_cast<std::size_t>(index.column())]);
}

QVariant ResultsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const QVariant title = ProtocolColumnTitle(section, orientation, role);
    return title.isValid() ? title : QAbstractTableModel::headerData(section, orientation, role);
}

std::string ResultsTableModel::PageOfRows(std::vector<int> rows) const {
    if (rows.empty())
        for (int row = 0; row < rowCount(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    std::vector<const ProtocolCells*> cells;
    for (const int row : rows)
        cells.push_back(&rows_[static_cast<std::size_t>(row)].Cells);
    return ProtocolPageOfRows(cells);
}

} // namespace qv
