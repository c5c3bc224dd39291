#include "print/ui/StationProtocolModel.h"

#include "htmlview/PageText.h"
#include "platform/QtText.h"
#include "print/Protocol.h"
#include "print/ui/ProtocolTableModel.h"

namespace qv {

StationProtocolModel::StationProtocolModel(ProtocolPageSource source, QObject* parent)
    : QAbstractTableModel(parent), source_(std::move(source)) {}

std::optional<StationProtocolPage>
StationProtocolModel::Ask(std::optional<ProtocolPagePosition> before) {
    StationProtocolPage answer = source_(filter_, before);
    if (!before) // also when the file cannot be read: the database may be
        resultsReadable_ = answer.ResultsReadable;
    if (answer.Page)
        return answer;
    if (!answer.Error.empty())
        emit ReadFailed(ToQString(answer.Error));
    return std::nullopt;
}

void StationProtocolModel::Append(std::vector<std::string>& rows, bool waiting) {
    for (std::string& bytes : rows) {
        std::optional<ProtocolCells> cells = ProtocolRowCells(bytes);
        rows_.push_back({std::move(bytes), std::move(cells), waiting});
    }
}

bool StationProtocolModel::Show(const std::string& nameFilter) {
    beginResetModel();
    filter_ = nameFilter;
    rows_.clear();
    std::optional<StationProtocolPage> first = Ask(std::nullopt);
    // After a failure nothing more is asked until the rows are shown again.
    allRead_ = !first || first->Page->AtStart;
    if (first) {
        Append(first->Waiting, true);
        Append(first->Page->Rows, false);
        next_ = first->Page->Next;
    }
    endResetModel();
    return first.has_value();
}

bool StationProtocolModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !allRead_;
}

void StationProtocolModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    std::optional<StationProtocolPage> page = Ask(next_);
    allRead_ = !page || page->Page->AtStart;
    if (!page || page->Page->Rows.empty()) {
        if (page)
            next_ = page->Page->Next;
        return;
    }
    next_ = page->Page->Next;
    beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(page->Page->Rows.size()) - 1);
    Append(page->Page->Rows, false);
    endInsertRows();
}

int StationProtocolModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StationProtocolModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ProtocolCells{}.size());
}

QVariant StationProtocolModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    return ProtocolCellData(row.Cells, index.column(), role, row.Waiting);
}

QVariant StationProtocolModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    const QVariant title = ProtocolColumnTitle(section, orientation, role);
    return title.isValid() ? title : QAbstractTableModel::headerData(section, orientation, role);
}

std::string StationProtocolModel::PageOfRows(std::vector<int> rows) const {
    rows = PrintedRows(std::move(rows), rowCount());
    std::string fileRows = PageBytes(ProtocolHeaderLines());
    std::vector<std::string> waiting;
    for (const int shown : rows) {
        const Row& row = rows_[static_cast<std::size_t>(shown)];
        if (row.Waiting)
            waiting.push_back(row.Bytes);
        else
            fileRows += row.Bytes;
    }
    fileRows += std::string(ProtocolClosingLine) + "\r\n";
    return ProtocolWithWaitingRows(fileRows, waiting);
}

} // namespace qv
