#pragma once
// The protocol of an exam station as a table model. Only the station service can read the file:
// the model asks it for a page at a time (the newest first, the service applying the name
// filter) and for the next page each time the view scrolls to the end of what it has. The rows
// that wait for the protocol come first, as the file's own window shows them.

#include "exchange/ProtocolCsv.h"
#include "print/ProtocolIndex.h"
#include "print/ProtocolPages.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class StationProtocolModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit StationProtocolModel(ProtocolPageSource source, QObject* parent = nullptr);

    // Shows the newest rows whose names hold the filter; false, with ReadFailed sent, on failure.
    bool Show(const std::string& nameFilter);
    [[nodiscard]] bool AllRead() const { return allRead_; }
    // Whether the last first page said the service also reads the results database.
    [[nodiscard]] bool ResultsReadable() const { return resultsReadable_; }
    // The name filter of the rows shown (UTF-8).
    [[nodiscard]] const std::string& NameFilter() const { return filter_; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;
    [[nodiscard]] bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The protocol page of the given rows (all read so far when empty), waiting rows marked.
    [[nodiscard]] std::string PageOfRows(std::vector<int> rows) const;
signals:
    void ReadFailed(const QString& message) const;

private:
    struct Row {
        std::string Bytes;
        std::optional<ProtocolCells> Cells;
        bool Waiting = false;
    };
    // The page before the position; none, with ReadFailed sent, when it failed.
    [[nodiscard]] std::optional<StationProtocolPage>
    Ask(std::optional<ProtocolPagePosition> before);
    void Append(std::vector<std::string>& rows, bool waiting);

    ProtocolPageSource source_;
    std::string filter_;
    std::vector<Row> rows_;
    ProtocolPagePosition next_;
    bool allRead_ = true;
    bool resultsReadable_ = false;
};

} // namespace qv
