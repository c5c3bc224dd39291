#pragma once
// The protocol as a table model: one row per attempt, the rows that wait on this station first,
// then the file's rows, newest first or as arranged. A file row is read and decoded only when a
// view asks for it, so a protocol of any size costs its index and the rows on screen.

#include "exchange/ProtocolCsv.h"
#include "print/ProtocolIndex.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

// The protocol's column title for a table header; an invalid value for any other section or role.
[[nodiscard]] QVariant ProtocolColumnTitle(int section, Qt::Orientation orientation, int role);
// The rows a printout holds, in the table's order: the given ones, or all rowCount when none.
[[nodiscard]] std::vector<int> PrintedRows(std::vector<int> rows, int rowCount);

// What a table shows of a row's cell in a role: the text (a damaged row's mark when there are no
// cells), and a waiting row's colour, tip and note.
[[nodiscard]] QVariant ProtocolCellData(const std::optional<ProtocolCells>& cells, int column,
                                        int role, bool waiting);

class ProtocolTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ProtocolTableModel(QObject* parent = nullptr);

    // waitingRows: the rows' bytes as they will go into the protocol.
    void SetWaitingRows(const std::vector<std::string>& waitingRows);
    // The file's rows known so far; a later, longer index of the same file adds rows at the end.
    void SetIndex(std::shared_ptr<const ProtocolReader> reader,
                  std::shared_ptr<const ProtocolIndex> index);
    // The file's rows in this order, and the waiting rows whose names hold the filter.
    void Arrange(std::vector<std::uint32_t> order, const std::string& nameFilter);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;

    // The protocol page of the given rows (all when empty), waiting rows marked as waiting; what
    // the print preview lays out. Throws EFileError when the file has changed.
    [[nodiscard]] std::string PageOfRows(std::vector<int> rows) const;
    [[nodiscard]] int WaitingShown() const { return static_cast<int>(waitingShown_.size()); }

signals:
    // The file could not be read any more (cut or emptied under the window); reported once.
    void ReadFailed(const QString& message) const;

private:
    [[nodiscard]] int FileRowsShown() const;
    [[nodiscard]] std::uint32_t FileRow(int shownRow) const;
    [[nodiscard]] const std::optional<ProtocolCells>& FileCells(std::uint32_t row) const;

    std::vector<std::string> waitingBytes_;
    std::vector<std::optional<ProtocolCells>> waitingCells_;
    std::vector<std::size_t> waitingShown_; // which waiting rows pass the filter
    std::shared_ptr<const ProtocolReader> reader_;
    std::shared_ptr<const ProtocolIndex> index_;
    std::optional<std::vector<std::uint32_t>> order_; // none: the index's order
    mutable std::unordered_map<std::uint32_t, std::optional<ProtocolCells>> decoded_;
    mutable bool failed_ = false;
};

} // namespace qv
